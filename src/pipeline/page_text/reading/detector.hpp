#pragma once
// The text detector pass: the candidate's detector run over the whole page
// and its probability map turned into text boxes in page pixels, in reading
// order. The size guard, the single-output run and the rectangle fit are
// shared with the recogniser pass.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "core/point.hpp"
#include "ml/session.hpp"
#include "pipeline/page_text/base/text_quad.hpp"

namespace kyv::pipeline::page_text {

struct PageTextSessions;

// An image after a size rule, with the factors that map it back: input rows
// over its rows, input cols over its cols (1.0 when nothing was done).
struct ScaledText {
  Array3<std::uint8_t> image;
  double fy = 1.0;
  double fx = 1.0;
};

// The sides scale_to_side gives (rows, cols); a 0 side means the image stays.
std::pair<std::size_t, std::size_t> scaled_sides(std::size_t rows, std::size_t cols, double target, bool by_longer);
// The longer side down to `target`, or the shorter side up to it; both
// sides to multiples of 32.
ScaledText scale_to_side(const Array3<std::uint8_t>& image, double target, bool by_longer);
// The longer side to at most 2000, then the shorter to at least 30.
std::pair<std::size_t, std::size_t> bounded_sides(std::size_t rows, std::size_t cols);
ScaledText bound_image_size(const Array3<std::uint8_t>& image);

// The detector's input rows and cols for an image; none for an empty one.
std::optional<std::pair<std::size_t, std::size_t>> det_input_size(std::size_t rows, std::size_t cols,
                                                                  std::uint64_t limit);

// Pixels that neither the working image of the detector pass nor its
// detector input may pass: far above an A4 page guarded to 2000 px.
inline constexpr std::uint64_t kDetPixelBudget = std::uint64_t{8} << 20;

// The sizes one detector pass works at, worked out before anything is made.
struct DetSizes {
  std::size_t guarded_rows = 0, guarded_cols = 0;
  std::size_t pad = 0;  // black rows added above and below
  std::size_t padded_rows = 0;
  std::size_t input_rows = 0, input_cols = 0;  // 0 when the detector has no size
};
DetSizes det_sizes(std::size_t rows, std::size_t cols, std::uint64_t limit);

// The mean probability inside the quad.
double box_score(const Array2<float>& map, const TextQuad& quad);

struct FirstOutput {
  std::vector<float> data;
  std::vector<std::int64_t> shape;
};
// The first output of the session for one float32 input of that shape.
// Throws std::runtime_error "page-text model declares no input/output name",
// and for an output that is not float32 or does not hold its shape's values.
FirstOutput run_first_output(ml::Session& session, const std::vector<float>& data,
                             const std::vector<std::int64_t>& shape);

struct MiniBox {
  TextQuad quad;  // top-left, top-right, bottom-right, bottom-left
  float short_side = 0.0f;
};
// The minimum-area rectangle of the points; none for two points or fewer.
std::optional<MiniBox> mini_box(const std::vector<Point>& points);

// The page's text boxes (the image in blue, green, red order), in reading
// order and page pixels. Throws std::runtime_error for a detector without
// names and "page-text det unexpected shape" for an output of another rank.
// A page whose working sizes pass kDetPixelBudget finds no boxes and says so
// on standard error.
std::vector<TextQuad> detect_text(const config::PageTextOptions& options,
                                  const config::PageTextDiagnostics& diagnostics, const PageTextSessions& sessions,
                                  const Array3<std::uint8_t>& image);

}  // namespace kyv::pipeline::page_text
