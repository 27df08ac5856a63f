#pragma once
// A lyric box cut into word crops: its ink thresholded, hyphens and extender
// stubs taken out, the rest cut into runs of columns at blank gaps, runs that
// belong together joined, and one image per run with its page position and
// whether a hyphen follows it. Also the crop of a whole box and the split of
// a reading into words with estimated positions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/reading/hyphens.hpp"
#include "pipeline/page_text/base/text_quad.hpp"

namespace kyv::pipeline::page_text {

struct WordCropOptions {
  bool hyphen_in_gap = false;
  bool hyphen_wide = false;
  bool hyphen_at_edge = false;
  bool extender_stub = false;
  bool hyphen_on_bar_line = false;
  bool narrow_run_chain = false;
  std::optional<std::int32_t> look_end;   // the tail look
  std::optional<LookWindow> look_window;  // the centred look
};

struct WordCrop {
  double x = 0.0;      // page column of the run's centre
  double width = 0.0;  // pixels
  Array3<std::uint8_t> image;
  bool hyphen = false;
};

// The page in blue, green, red order; u the staff unit of the box's staff.
std::vector<WordCrop> word_crops(const Array3<std::uint8_t>& page, const TextQuad& box, const WordCropOptions& options,
                                 double u);
// For the language probe: hyphen_in_gap as given, hyphen_at_edge on, the rest off.
std::vector<WordCrop> word_crops_for_probe(const Array3<std::uint8_t>& page, const TextQuad& box, bool hyphen_in_gap,
                                           double u);

// The box's rectangle widened by 2 px, clamped to the page; 0 x 0 x 3 when empty.
Array3<std::uint8_t> crop_box(const Array3<std::uint8_t>& page, const TextQuad& box);
// The same for a page line, reaching right to take in a full stop or comma
// the detector's box stopped short of ("Anon." read "Anon"): a small blob of
// ink on the lower half of the line's height that starts within kStopShare
// of that height past the box, is no wider, and has as much blank after it.
inline constexpr double kStopShare = 0.3;
Array3<std::uint8_t> crop_line_box(const Array3<std::uint8_t>& page, const TextQuad& box);

struct ReadWord {
  std::string text;
  double x = 0.0;
  double width = 0.0;
  bool operator==(const ReadWord&) const = default;
};
// The reading split at spaces and underscores, each word placed by its share
// of the code points.
std::vector<ReadWord> words_of_reading(std::string_view text, double x, double width);

}  // namespace kyv::pipeline::page_text
