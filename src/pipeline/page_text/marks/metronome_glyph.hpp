#pragma once
// The note glyph of a metronome mark, read from the page image left of the
// mark's sign: a filled head is a quarter (an eighth with a stem and a flag),
// an open head a half, either of them dotted.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"
#include "pipeline/page_text/marks/tempo_marks.hpp"

namespace kyv::pipeline::page_text {

// Pixel indices of the page image; x1 and y1 exclusive.
struct GlyphWindow {
  std::size_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool operator==(const GlyphWindow&) const = default;
};

struct GlyphCrop {
  std::size_t rows = 0, cols = 0;
  std::vector<std::uint8_t> grey;  // row-major
  std::vector<std::uint8_t> ink;   // 1 where grey <= tempo.ink_gray
};

// Crop coordinates; x1 and y1 exclusive.
struct InkBlob {
  std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  std::int32_t area = 0;
  double cx = 0.0, cy = 0.0;
  bool operator==(const InkBlob&) const = default;
};

struct MetronomeGlyph {
  std::string beat_unit;  // "eighth", "quarter" or "half"
  bool dot = false;
  bool operator==(const MetronomeGlyph&) const = default;
};

std::optional<MetronomeGlyph> read_metronome_glyph(const Array3<std::uint8_t>& image,
                                                   const Array2<std::uint8_t>* notehead_mask,
                                                   const Array2<std::uint8_t>* stem_mask, const TempoMark& mark,
                                                   const std::optional<StaffGeom>& staff, double unit);

// The window left of the mark's sign, always inside the image; none when it
// would be narrower or lower than 4 px.
std::optional<GlyphWindow> glyph_window(const TempoMark& mark, std::size_t rows, std::size_t cols,
                                        const std::optional<StaffGeom>& staff, double unit);
std::optional<GlyphCrop> crop_glyph_window(const Array3<std::uint8_t>& image, const GlyphWindow& window);
// The luma of an RGB pixel; the first channel for fewer than three.
std::uint8_t grey_level(const std::uint8_t* pixel, std::size_t channels);
std::optional<std::vector<std::uint8_t>> mask_window(const Array2<std::uint8_t>& mask, const GlyphWindow& window);
// Otsu's level of the bytes; 128 when they hold fewer than two levels.
std::uint8_t crop_otsu_threshold(const std::vector<std::uint8_t>& grey);
// 4-connected blobs in scan order; none when the bytes are fewer than rows × cols.
std::vector<InkBlob> ink_blobs(const std::vector<std::uint8_t>& binary, std::size_t rows, std::size_t cols);
std::vector<std::uint8_t> open_3x3(const std::vector<std::uint8_t>& binary, std::size_t rows, std::size_t cols);
// Head-sized blobs, the rightmost first.
std::vector<InkBlob> head_blobs(const std::vector<std::uint8_t>& binary, std::size_t rows, std::size_t cols,
                                double unit);
double head_fill(const GlyphCrop& crop, const InkBlob& head);
bool has_stem(const std::vector<std::uint8_t>& binary, std::size_t rows, std::size_t cols, const InkBlob& head,
              double unit);
bool has_flag(const GlyphCrop& crop, const InkBlob& head, double unit);
bool has_dot(const GlyphCrop& crop, const InkBlob& head, double unit);

}  // namespace kyv::pipeline::page_text
