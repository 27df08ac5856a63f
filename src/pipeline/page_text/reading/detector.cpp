/*
 * Finds the text boxes of a page: the image is brought within size bounds, padded if it is a flat
 * strip, resized, normalised and run through the network, and the probability map is cut into
 * contours, boxes and a reading order. det_sizes works out the sizes first as plain numbers, so an
 * oversized page is turned away before its pixels are copied; the pixel work must then reach the
 * same sizes. Coordinates pass from map to padded image to page. Corners run top left, top right,
 * bottom right, bottom left from mini_box onward, a ring the area and score sums rely on.
 */
#include "pipeline/page_text/reading/detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <stdexcept>

#include "geometry/contour_tracing.hpp"
#include "geometry/min_area_box.hpp"
#include "geometry/polygon.hpp"
#include "ml/tensor.hpp"
#include "pipeline/page_text/reading/candidates.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/page_text/reading/resize.hpp"
#include "pipeline/page_text/reading/sessions.hpp"

namespace kyv::pipeline::page_text {
namespace {

// 32 times the nearest whole number of 32nds, halves to even.
std::size_t side_of_32(double v) {
  // The cut to a whole number comes before the rounding. 48 is 1.5 units and 80 is 2.5, and both
  // give 64; 16 is half a unit and gives 0, so callers must be ready for a side of nothing.
  const double units = std::nearbyint(std::trunc(v) / 32.0);
  return units <= 0 ? 0 : static_cast<std::size_t>(units) * 32;
}

// a * b past the budget, without overflowing.
bool past_budget(std::size_t a, std::size_t b) {
  // The division loses nothing for whole numbers: a * b passes the budget just when b passes the
  // budget divided by a, rounded down. The test of a also keeps zero out of the divisor.
  return a != 0 && static_cast<std::uint64_t>(b) > kDetPixelBudget / static_cast<std::uint64_t>(a);
}

QuadPoint quad_point(const Point& p) { return {static_cast<double>(p.x), static_cast<double>(p.y)}; }

double distance(const QuadPoint& a, const QuadPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Detector boxes in the padded image's pixels, their corners in any order.
std::array<QuadPoint, 4> ordered_corners(std::array<QuadPoint, 4> c) {
  // Sorting by x puts the left pair first. Corners (10,5), (50,8), (48,20), (9,18) sort to (9,18),
  // (10,5), (48,20), (50,8); both pairs are then swapped, giving (10,5), (50,8), (48,20), (9,18).
  std::sort(c.begin(), c.end(),
            [](const QuadPoint& a, const QuadPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::array<QuadPoint, 4> out;
  // Of each pair the smaller y is the top corner; on equal y the earlier one.
  const bool left_swapped = c[1].y < c[0].y;
  out[0] = left_swapped ? c[1] : c[0];
  out[3] = left_swapped ? c[0] : c[1];
  const bool right_swapped = c[3].y < c[2].y;
  out[1] = right_swapped ? c[3] : c[2];
  out[2] = right_swapped ? c[2] : c[3];
  return out;
}

// The grown box of the detector's post-process; the box itself when its
// perimeter is nothing or no rectangle fits its corners.
std::vector<Point> unclipped(const TextQuad& b, double unclip_ratio) {
  std::vector<Point> corners;
  for (const QuadPoint& p : b.corners) corners.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
  double twice_area = 0.0, perimeter = 0.0;
  for (std::size_t i = 0; i < 4; ++i) {
    const QuadPoint& p = b.corners[i];
    const QuadPoint& q = b.corners[(i + 1) % 4];
    twice_area += p.x * q.y - q.x * p.y;
    perimeter += distance(p, q);
  }
  if (perimeter <= 1e-6) return corners;
  // The margin is area times ratio over perimeter, added on each of the four sides. A box of 100
  // by 20 with ratio 1.4 gives 2000 * 1.4 / 240 = 11.67, so it grows to about 123.3 by 43.3. The
  // area sum needs the corners in ring order; the perimeter test above keeps the division from
  // zero.
  const double delta = std::abs(twice_area) / 2.0 * unclip_ratio / perimeter;
  const geometry::BoxFit r = geometry::min_area_box(corners);
  if (!r.ok) return corners;
  const auto grown = geometry::box_corners(r.cx, r.cy, static_cast<float>(r.width + 2.0 * delta),
                                           static_cast<float>(r.height + 2.0 * delta), r.angle);
  return {grown.begin(), grown.end()};
}

// The longer side down to the target or the shorter up to it; none when the
// rule leaves the image as it is.
std::optional<Array3<std::uint8_t>> resized_to_side(const Array3<std::uint8_t>& image, double target, bool by_longer) {
  const auto [rows, cols] = scaled_sides(image.rows, image.cols, target, by_longer);
  // A side that rounds to nothing calls the resize off: 20 by 3000 taken down to 2000 would leave
  // 13 rows, which side_of_32 makes 0, so the image stays at its full size.
  if (rows == 0 || cols == 0) return std::nullopt;
  return resize_u8_linear(image, rows, cols);
}

// Planes in channel order: ImageNet's mean and deviation of each colour, or
// the symmetric scale to -1 .. 1.
void normalise_into(const Array3<std::uint8_t>& in, std::int32_t imagenet_norm, std::vector<float>& planes) {
  // ImageNet's constants in blue, green, red order, so the input must have its channels in that
  // order. A fourth channel would be stepped over, but fewer than three would make the loops read
  // the wrong bytes.
  constexpr float kMean[3] = {0.406f, 0.456f, 0.485f};
  constexpr float kDeviation[3] = {0.225f, 0.224f, 0.229f};
  const std::size_t plane = in.rows * in.cols, k = in.channels;
  planes.assign(3 * plane, 0.0f);
  for (std::size_t c = 0; c < 3; ++c) {
    float* out = planes.data() + c * plane;
    if (imagenet_norm != 0)
      for (std::size_t i = 0; i < plane; ++i)
        out[i] = (static_cast<float>(in.data[i * k + c]) / 255.0f - kMean[c]) / kDeviation[c];
    else
      for (std::size_t i = 0; i < plane; ++i) out[i] = (static_cast<float>(in.data[i * k + c]) / 255.0f - 0.5f) * 2.0f;
  }
}

}  // namespace

// Both sides are rounded to 32nds even when no scaling is called for: 1000 becomes 992. They are
// rounded apart, so the proportions shift a little: 3000 by 2000 with a longer side of 2000 gives
// 1984 by 1344. An empty image gives sides of 0.
std::pair<std::size_t, std::size_t> scaled_sides(std::size_t rows, std::size_t cols, double target, bool by_longer) {
  double f = 1.0;
  if (by_longer) {
    const double longer = static_cast<double>(std::max(rows, cols));
    if (target < longer) f = target / longer;
  } else {
    const double shorter = static_cast<double>(std::min(rows, cols));
    if (shorter < target) f = target / shorter;
  }
  return {side_of_32(f * static_cast<double>(rows)), side_of_32(f * static_cast<double>(cols))};
}

ScaledText scale_to_side(const Array3<std::uint8_t>& image, double target, bool by_longer) {
  std::optional<Array3<std::uint8_t>> resized = resized_to_side(image, target, by_longer);
  if (!resized) return {image, 1.0, 1.0};
  ScaledText out{std::move(*resized), 1.0, 1.0};
  // Taken from the rounded sides and not from the scale asked for, so each axis has its own
  // factor. Multiplying a coordinate of the resized image by it gives one in the original: 3000 /
  // 1984 for y, 2000 / 1344 for x.
  out.fy = static_cast<double>(image.rows) / static_cast<double>(out.image.rows);
  out.fx = static_cast<double>(image.cols) / static_cast<double>(out.image.cols);
  return out;
}

// Works out in numbers what bound_image_size does to pixels, and the two must change together:
// detect_text takes the pad and the padded rows from here and copies the other's pixels into that
// space. The zero tests match the cases where resized_to_side gives nothing. 25 by 400 becomes 32
// by 480.
std::pair<std::size_t, std::size_t> bounded_sides(std::size_t rows, std::size_t cols) {
  if (std::max(rows, cols) >= 2001) {
    const auto s = scaled_sides(rows, cols, 2000.0, true);
    if (s.first != 0 && s.second != 0) std::tie(rows, cols) = s;
  }
  if (std::min(rows, cols) < 30) {
    const auto s = scaled_sides(rows, cols, 30.0, false);
    if (s.first != 0 && s.second != 0) std::tie(rows, cols) = s;
  }
  return {rows, cols};
}

ScaledText bound_image_size(const Array3<std::uint8_t>& image) {
  std::optional<Array3<std::uint8_t>> first, second;
  if (std::max(image.rows, image.cols) >= 2001) first = resized_to_side(image, 2000.0, true);
  const Array3<std::uint8_t>& after_first = first ? *first : image;
  if (std::min(after_first.rows, after_first.cols) < 30) second = resized_to_side(after_first, 30.0, false);
  ScaledText out;
  if (second)
    out.image = std::move(*second);
  else if (first)
    out.image = std::move(*first);
  else
    out.image = image;
  // The factors span both resizes at once, from the final image straight back to the one passed
  // in. The test keeps an empty image from dividing by zero.
  if (out.image.rows != 0 && out.image.cols != 0) {
    out.fy = static_cast<double>(image.rows) / static_cast<double>(out.image.rows);
    out.fx = static_cast<double>(image.cols) / static_cast<double>(out.image.cols);
  }
  return out;
}

std::optional<std::pair<std::size_t, std::size_t>> det_input_size(std::size_t rows, std::size_t cols,
                                                                  std::uint64_t limit) {
  if (rows == 0 || cols == 0) return std::nullopt;
  const double shorter = static_cast<double>(std::min(rows, cols));
  const double longer = static_cast<double>(std::max(rows, cols));
  double s = shorter <= 63 ? 64.0 / shorter : 1.0;
  // The limit is applied last and wins over the least side of 64. 40 by 900 is first to grow by
  // 1.6, but 1440 passes a limit of 960, so the factor becomes 960 / 900 and the input is 32 by
  // 960. A limit of 0 means none.
  if (limit != 0 && s * longer > static_cast<double>(limit)) s = static_cast<double>(limit) / longer;
  std::size_t r = side_of_32(s * static_cast<double>(rows)), c = side_of_32(s * static_cast<double>(cols));
  return std::pair{r == 0 ? std::size_t{32} : r, c == 0 ? std::size_t{32} : c};
}

DetSizes det_sizes(std::size_t rows, std::size_t cols, std::uint64_t limit) {
  DetSizes s;
  std::tie(s.guarded_rows, s.guarded_cols) = bounded_sides(rows, cols);
  const double gr = static_cast<double>(s.guarded_rows), gc = static_cast<double>(s.guarded_cols);
  // Low or very wide images get rows above and below until they are about a quarter as high as
  // wide. 64 by 800 has a ratio of 12.5, so m is 100, the pad is (200 - 64) / 2 = 68 and the
  // height becomes 200. Testing the rows first keeps a height of 0 out of the division.
  if (s.guarded_rows < 31 || gc / gr > 8.0) {
    const std::size_t m = std::max<std::size_t>(30, s.guarded_cols / 8);
    const std::size_t twice = 2 * m;
    s.pad = (twice > s.guarded_rows ? twice - s.guarded_rows : s.guarded_rows - twice) / 2;
  }
  s.padded_rows = s.guarded_rows + 2 * s.pad;
  if (const auto in = det_input_size(s.padded_rows, s.guarded_cols, limit)) std::tie(s.input_rows, s.input_cols) = *in;
  return s;
}

double box_score(const Array2<float>& map, const TextQuad& quad) {
  const std::optional<MapRect> rect = quad_rect_on_map(map, quad);
  if (!rect) return 0.0;
  const auto [x0, y0, x1, y1] = *rect;
  const std::int64_t w = x1 - x0 + 1, h = y1 - y0 + 1;

  std::array<float, 4> px{}, py{};
  for (std::size_t i = 0; i < 4; ++i) {
    px[i] = static_cast<float>(quad.corners[i].x - static_cast<double>(x0));
    py[i] = static_cast<float>(quad.corners[i].y - static_cast<double>(y0));
  }
  // A mask and not a running sum, because the inside fill and the edge points below overlap and a
  // pixel must count once in the mean.
  Array2<std::uint8_t> in(static_cast<std::size_t>(h), static_cast<std::size_t>(w), 0);
  const float eps = std::ldexp(1.0f, -23);
  std::vector<std::int64_t> crossings;
  for (std::int64_t r = 0; r < h; ++r) {
    const float fr = static_cast<float>(r);
    crossings.clear();
    for (std::size_t i = 0; i < 4; ++i) {
      const std::size_t j = (i + 1) % 4;
      // An edge counts when exactly one end lies strictly below the row, so a corner sitting on
      // the row is not counted twice and the crossings come in pairs. Level edges are skipped
      // here, and the edge points below cover them.
      if ((py[i] > fr) == (py[j] > fr)) continue;
      const float x = px[i] + (fr - py[i]) * (px[j] - px[i]) / (py[j] - py[i] + eps);
      const double up = std::ceil(static_cast<double>(x));
      // Brought into 0 to w before the cast, since casting a double that does not fit is
      // undefined; the negated test sends a NaN to 0 as well. Crossings 3 and 7 then fill columns
      // 3 to 6.
      crossings.push_back(!(up > 0) ? 0 : static_cast<std::int64_t>(std::min(up, static_cast<double>(w))));
    }
    std::sort(crossings.begin(), crossings.end());
    for (std::size_t k = 0; k + 1 < crossings.size(); k += 2)
      for (std::int64_t c = crossings[k]; c < crossings[k + 1] && c < w; ++c)
        in.at(static_cast<std::size_t>(r), static_cast<std::size_t>(c)) = 1;
  }
  // The whole-number points on the edges between the corners cut to whole numbers.
  for (std::size_t i = 0; i < 4; ++i) {
    const std::size_t j = (i + 1) % 4;
    const auto ax = static_cast<std::int64_t>(std::trunc(px[i])), ay = static_cast<std::int64_t>(std::trunc(py[i]));
    const auto bx = static_cast<std::int64_t>(std::trunc(px[j])), by = static_cast<std::int64_t>(std::trunc(py[j]));
    const std::int64_t dx = bx - ax, dy = by - ay;
    // The greatest common divisor is the number of whole-number steps along the edge: from (0,0)
    // to (6,4) it is 2, which marks (0,0), (3,2) and (6,4). The least value of 1 covers an edge
    // whose ends fall on one pixel, where the divisor would be 0.
    const std::int64_t g = std::max<std::int64_t>(1, std::gcd(std::abs(dx), std::abs(dy)));
    for (std::int64_t k = 0; k <= g; ++k) {
      const std::int64_t x = ax + k * (dx / g), y = ay + k * (dy / g);
      if (x >= 0 && x < w && y >= 0 && y < h) in.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x)) = 1;
    }
  }
  double sum = 0.0;
  std::size_t n = 0;
  for (std::int64_t r = 0; r < h; ++r)
    for (std::int64_t c = 0; c < w; ++c) {
      if (in.at(static_cast<std::size_t>(r), static_cast<std::size_t>(c)) == 0) continue;
      sum += map.at(static_cast<std::size_t>(y0 + r), static_cast<std::size_t>(x0 + c));
      ++n;
    }
  return n == 0 ? 0.0 : sum / static_cast<double>(n);
}

FirstOutput run_first_output(ml::Session& session, const std::vector<float>& data,
                             const std::vector<std::int64_t>& shape) {
  const std::vector<std::string>& inputs = session.input_names();
  const std::vector<std::string>& outputs = session.output_names();
  if (inputs.empty() || outputs.empty()) throw std::runtime_error("page-text model declares no input/output name");
  // A page's planes are read in place, not copied again.
  const std::vector<ml::Tensor> answered = session.run({ml::f32_view(inputs.front(), shape, data)}, {outputs.front()});
  const ml::Tensor& first = answered.at(0);
  if (first.dtype != ml::DType::f32)
    throw std::runtime_error("page-text model output `" + first.name + "` is not float32.");
  const std::optional<std::uint64_t> count = ml::element_count(first.shape);
  const auto bytes = first.content();
  // The byte count must match the shape exactly, so that detect_text can index the values by the
  // shape's sides. Dividing the bytes, not multiplying the count, avoids an overflow on a huge
  // shape.
  if (!count || bytes.size() / sizeof(float) != *count || bytes.size() % sizeof(float) != 0)
    throw std::runtime_error("page-text model output `" + first.name + "` does not hold the values its shape gives.");
  FirstOutput out;
  out.shape = first.shape;
  out.data = ml::values_of<float>(first);
  return out;
}

std::optional<MiniBox> mini_box(const std::vector<Point>& points) {
  if (points.size() <= 2) return std::nullopt;
  const geometry::BoxFit r = geometry::min_area_box(points);
  if (!r.ok) return std::nullopt;
  const auto corners = geometry::box_corners(r.cx, r.cy, r.width, r.height, r.angle);
  std::array<QuadPoint, 4> c;
  for (std::size_t i = 0; i < 4; ++i) c[i] = quad_point(corners[i]);
  std::stable_sort(c.begin(), c.end(), [](const QuadPoint& a, const QuadPoint& b) { return a.x < b.x; });
  MiniBox box;
  // Of each pair the larger y is the bottom corner; on equal y the second of
  // the left pair and the fourth of the right pair are the top ones.
  const bool first_lower = c[0].y >= c[1].y;
  box.quad.corners[0] = first_lower ? c[1] : c[0];
  box.quad.corners[3] = first_lower ? c[0] : c[1];
  const bool third_lower = c[2].y >= c[3].y;
  box.quad.corners[1] = third_lower ? c[3] : c[2];
  box.quad.corners[2] = third_lower ? c[2] : c[3];
  // In map pixels and from the fitted sizes; detect_text wants at least 3 before the box is grown
  // and 5 after.
  box.short_side = std::min(r.width, r.height);
  return box;
}

std::vector<TextQuad> detect_text(const config::PageTextOptions& options,
                                  const config::PageTextDiagnostics& diagnostics, const PageTextSessions& sessions,
                                  const Array3<std::uint8_t>& image) {
  if (image.rows == 0 || image.cols == 0) return {};
  if (!sessions.det) throw std::runtime_error("page-text det: the session set holds no text detector.");
  const std::uint64_t limit = det_limit(options);
  const DetSizes sizes = det_sizes(image.rows, image.cols, limit);
  // All three working sizes are tested before the resize and pad buffers are made. Going past the
  // budget is no error: the page gets no boxes and a note on stderr.
  if (past_budget(sizes.guarded_rows, sizes.guarded_cols) || past_budget(sizes.padded_rows, sizes.guarded_cols) ||
      past_budget(sizes.input_rows, sizes.input_cols)) {
    std::fprintf(stderr,
                 "page-text det: a page of %zux%zu would be worked at %zux%zu with a detector input of %zux%zu, past "
                 "the budget of %llu pixels, so no text is looked for on it\n",
                 image.rows, image.cols, sizes.padded_rows, sizes.guarded_cols, sizes.input_rows, sizes.input_cols,
                 static_cast<unsigned long long>(kDetPixelBudget));
    return {};
  }
  if (sizes.input_rows == 0) return {};

  // Guard and pad; the page itself is only read.
  ScaledText guarded;
  const bool guard = sizes.guarded_rows != image.rows || sizes.guarded_cols != image.cols;
  if (guard) guarded = bound_image_size(image);
  const Array3<std::uint8_t>& g = guard ? guarded.image : image;
  const double fy = guard ? guarded.fy : 1.0, fx = guard ? guarded.fx : 1.0;
  Array3<std::uint8_t> padded;
  if (sizes.pad != 0) {
    padded = Array3<std::uint8_t>(sizes.padded_rows, g.cols, g.channels, 0);
    std::copy(g.data.begin(), g.data.end(),
              padded.data.begin() + static_cast<std::ptrdiff_t>(sizes.pad * g.cols * g.channels));
  }
  const Array3<std::uint8_t>& p = sizes.pad != 0 ? padded : g;
  const std::size_t h0 = sizes.input_rows, w0 = sizes.input_cols;
  Array3<std::uint8_t> resized;
  const bool resize = h0 != p.rows || w0 != p.cols;
  if (resize) resized = resize_u8_linear(p, h0, w0);
  const Array3<std::uint8_t>& in = resize ? resized : p;

  if (diagnostics.debug) {
    if (limit != 0)
      std::fprintf(stderr, "page-text det: page %zux%zu preprocess %zux%zu det_in %zux%zu (limit %zu)\n", image.rows,
                   image.cols, p.rows, p.cols, h0, w0, static_cast<std::size_t>(limit));
    else
      std::fprintf(stderr, "page-text det: page %zux%zu preprocess %zux%zu det_in %zux%zu (limit none)\n", image.rows,
                   image.cols, p.rows, p.cols, h0, w0);
  }

  // The tuning comes from the row held with the loaded sessions, so it fits the detector that is
  // about to run; from the options just det_norm can alter it.
  const DetParams params = det_params(options, sessions.candidate);
  std::vector<float> planes;
  normalise_into(in, params.imagenet_norm, planes);

  const FirstOutput out =
      run_first_output(*sessions.det, planes, {1, 3, static_cast<std::int64_t>(h0), static_cast<std::int64_t>(w0)});
  std::int64_t hm = 0, wm = 0;
  // The last two sides are the map's rows and columns whatever the rank. Leading sides are not
  // required to be 1: the copy below takes the first rows * columns values, which is the first
  // map.
  switch (out.shape.size()) {
    case 2:
      hm = out.shape[0], wm = out.shape[1];
      break;
    case 3:
      hm = out.shape[1], wm = out.shape[2];
      break;
    case 4:
      hm = out.shape[2], wm = out.shape[3];
      break;
    default:
      throw std::runtime_error("page-text det unexpected shape");
  }
  if (hm < 0 || wm < 0 || static_cast<std::uint64_t>(hm) * static_cast<std::uint64_t>(wm) > out.data.size())
    throw std::runtime_error("page-text det unexpected shape");
  if (hm == 0 || wm == 0) return {};
  Array2<float> map(static_cast<std::size_t>(hm), static_cast<std::size_t>(wm), kUninitialised);
  std::copy_n(out.data.begin(), map.data.size(), map.data.begin());

  // Binarised and dilated toward the right and down.
  Array2<std::uint8_t> mask(map.rows, map.cols, 0);
  const auto set = [&](std::size_t r, std::size_t c) { return map.at(r, c) > params.det_thresh; };
  for (std::size_t r = 0; r < map.rows; ++r)
    for (std::size_t c = 0; c < map.cols; ++c) {
      // A lone text pixel at row 5, column 5 marks (4,4), (4,5), (5,4) and (5,5). The edge tests
      // come first in each condition, so nothing past the last row or column is read.
      const bool right = c + 1 < map.cols, below = r + 1 < map.rows;
      if (set(r, c) || (right && set(r, c + 1)) || (below && set(r + 1, c)) || (right && below && set(r + 1, c + 1)))
        mask.at(r, c) = 255;
    }

  const geometry::Contours contours =
      geometry::find_contours(mask, geometry::RetrievalMode::kFlat, geometry::ApproxMethod::kTurnsOnly);
  // Contours past the cap are dropped in the order they were found, whatever their score, so a
  // page with more of them can lose text.
  const std::size_t examined =
      static_cast<std::size_t>(std::min<std::uint64_t>(params.max_candidates, contours.size()));
  const double pcols = static_cast<double>(p.cols), prows = static_cast<double>(p.rows);
  std::vector<std::array<QuadPoint, 4>> found;
  for (std::size_t i = 0; i < examined; ++i) {
    const std::optional<MiniBox> b = mini_box(contours[i]);
    if (!b || b->short_side < 3.0f) continue;
    // Scored before growing, on the box that fits the map's own text; the grown box would take in
    // faint margin and pull the mean down. A mean equal to the threshold is kept.
    if (params.box_thresh > box_score(map, b->quad)) continue;
    const std::optional<MiniBox> b2 = mini_box(unclipped(b->quad, params.unclip_ratio));
    if (!b2 || b2->short_side < 5.0f) continue;
    std::array<QuadPoint, 4> q;
    for (std::size_t j = 0; j < 4; ++j) {
      const QuadPoint& c = b2->quad.corners[j];
      q[j] = {std::clamp(std::round(c.x / static_cast<double>(wm) * pcols), 0.0, pcols),
              std::clamp(std::round(c.y / static_cast<double>(hm) * prows), 0.0, prows)};
    }
    found.push_back(q);
  }

  std::vector<TextQuad> boxes;
  for (const auto& q : found) {
    TextQuad box;
    box.corners = ordered_corners(q);
    for (QuadPoint& c : box.corners) {
      c.x = std::trunc(std::clamp(c.x, 0.0, pcols - 1.0));
      c.y = std::trunc(std::clamp(c.y, 0.0, prows - 1.0));
    }
    // Measured after the corners were cut to whole pixels, along the top and left sides: a length
    // of 3.9 is dropped and one of 4.0 kept.
    if (std::trunc(distance(box.corners[0], box.corners[1])) < 4 ||
        std::trunc(distance(box.corners[0], box.corners[3])) < 4)
      continue;
    boxes.push_back(box);
  }
  std::sort(boxes.begin(), boxes.end(), [](const TextQuad& a, const TextQuad& b) {
    const QuadPoint &p = a.corners[0], &q = b.corners[0];
    return p.y < q.y || (p.y == q.y && p.x < q.x);
  });
  // Boxes of one printed row, their tops within 10 px, read left to right.
  for (std::size_t i = 1; i < boxes.size(); ++i)
    for (std::size_t j = i; j >= 1; --j) {
      // Moves a box left past neighbours while it starts further left and their tops differ by
      // less than 10. The comparison is with the next box in line, not the whole row: tops
      // (300,100), (200,108), (40,115) become (200,108), (300,100), (40,115), since 115 is 15 away
      // from 100.
      const QuadPoint &p = boxes[j].corners[0], &q = boxes[j - 1].corners[0];
      if (!(std::abs(p.y - q.y) < 10 && p.x < q.x)) break;
      std::swap(boxes[j], boxes[j - 1]);
    }
  const double pad = static_cast<double>(sizes.pad);
  for (TextQuad& box : boxes)
    for (QuadPoint& c : box.corners) {
      // The pad is counted in guarded pixels, so it must come off before the scale is applied:
      // with a pad of 68 and fy 1.5, a y of 100 becomes 48. A corner in the upper padding would
      // turn negative and is held at 0.
      c.x = std::clamp(fx * c.x, 0.0, static_cast<double>(image.cols));
      c.y = std::clamp(fy * (c.y - pad), 0.0, static_cast<double>(image.rows));
    }
  return boxes;
}

}  // namespace kyv::pipeline::page_text
