/*
 * Turns staves of a page into decoder canvases, each staff scaled to fit on white. The entry
 * points gather the page into one PageStaves and pass a flat staff index through canvas_of to
 * prepare_one_staff_bgr, which works in a fixed order: limits, scaling, cleaning, erasing,
 * straightening, cutting to size and placing. Three coordinate systems meet there: page pixels,
 * the page scaled by k, and the inner crop, whose origin in the scaled page is origin_x, origin_y.
 * When many staves are prepared, the lanes share the PageStaves and only read it.
 */
#include "step10/crops/crop_preparation.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/rounding.hpp"
#include "image/staff_canvas.hpp"
#include "geometry/staff_dewarping.hpp"
#include "image/convert.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"
#include "step10/crops/crop_filters.hpp"
#include "step10/crops/crop_limits.hpp"
#include "step10/crops/perc_staff.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {
namespace {

using staff::Staff;
using staff::StaffKind;
using Color = Array3<std::uint8_t>;

// Rows kept white under a staff that is not a braced pair.
constexpr std::int32_t kReserveRows = 128;
// Margins round the scaled staff box: the crop that is erased and
// straightened, and the wider window that is cleaned so that the filters see
// the page beyond it.
constexpr std::int32_t kInnerMarginX = 10;
constexpr std::int32_t kInnerMarginY = 50;
// The outer margins come to 90 columns and 130 rows, so cleaning sees 80 pixels more on each side
// than the inner crop keeps, unless the page ends first.
constexpr std::int32_t kOuterMarginX = kInnerMarginX + 80;
constexpr std::int32_t kOuterMarginY = kInnerMarginY + 80;
// Straightening.
constexpr std::size_t kDewarpMinRows = 12;
constexpr std::size_t kDewarpMinCols = 20;
constexpr std::int32_t kDewarpFirst = 2;
constexpr std::int32_t kDewarpColumnStep = 80;
// Sets the band step, not an exact count: 305 rows give a step of 50 and bands at 2, 52 and so on
// to 302, which makes seven.
constexpr std::int32_t kDewarpBandsPerCrop = 6;
// Control points nearer than this to a border are dropped. The column at x = 2 therefore never
// gives a point, though its sample can still set the reference height.
constexpr std::int32_t kDewarpEdge = 10;

Point corner(std::int32_t x, std::int32_t y) { return {static_cast<float>(x), static_cast<float>(y)}; }

// The page's staves and their ranges, shared by every staff of one entry call.
struct PageStaves {
  Color bgr;
  std::vector<staff::StaffRange> ranges;
  // Points into the caller's systems, which must outlive this object and keep their staves in
  // place. The position in this list is the staff index used by the entry points: systems in
  // order, then staves within each.
  std::vector<const Staff*> staves;
  bool parallel = false;

  PageStaves(const Color& page, const std::vector<staff::MultiStaff>& systems)
      : bgr(image::rgb_to_bgr(page)), ranges(staff::staff_ranges_of_page(systems)), parallel(par::kyv_threads() > 1) {
    if (page.channels != 3)
      throw std::invalid_argument("A page for the staff crops has three channels, not " +
                                  std::to_string(page.channels) + ".");
    for (const staff::MultiStaff& system : systems)
      for (const Staff& s : system.staves) staves.push_back(&s);
  }
};

Color canvas_of(const PageStaves& page, std::size_t index, const config::Step10Options& options,
                const config::Step10Diagnostics& diagnostics, const config::StaffPrepOptions& staff_prep,
                std::vector<text_erase::Dot>* dots) {
  // The index is not checked here; callers compare it with staff_count or loop over the list's own
  // size.
  return detail::prepare_one_staff_bgr(page.bgr, *page.staves[index], page.ranges, page.staves, page.parallel, options,
                                       diagnostics, staff_prep, dots);
}

}  // namespace

std::size_t staff_count(const std::vector<staff::MultiStaff>& systems) {
  std::size_t n = 0;
  for (const staff::MultiStaff& s : systems) n += s.staves.size();
  return n;
}

Array2<std::uint8_t> bgr_to_gray(const Array3<std::uint8_t>& image) {
  if (image.channels != 3)
    throw std::invalid_argument("bgr_to_gray takes an image of three channels, not " + std::to_string(image.channels) +
                                ".");
  Array2<std::uint8_t> out(image.rows, image.cols);
  for (std::size_t i = 0; i < out.data.size(); ++i) {
    const std::uint8_t* px = image.data.data() + 3 * i;
    // The weights follow the blue, green, red order of the samples and add up to 1: the pixel 10,
    // 20, 30 gives 1.14 + 11.74 + 8.97 = 21.85, stored as 22.
    const double v = std::round(0.114 * px[0] + 0.587 * px[1] + 0.299 * px[2]);
    out.data[i] = static_cast<std::uint8_t>(std::min(v, 255.0));
  }
  return out;
}

void prepare_staffs_for_decoder_streaming(const Array3<std::uint8_t>& page,
                                          const std::vector<staff::MultiStaff>& systems, const PreparedStaffSink& sink,
                                          const config::Step10Options& options,
                                          const config::Step10Diagnostics& diagnostics,
                                          const config::StaffPrepOptions& staff_prep) {
  if (systems.empty()) throw std::runtime_error("prepare_staffs_for_decoder: no multi-staffs");
  const PageStaves staves(page, systems);
  const std::size_t n = staves.staves.size();
  const auto threads = static_cast<std::size_t>(par::kyv_threads());
  // The sink is called from inside the parallel loop, so it must bear calls from several threads
  // at once and in any order. The index in PreparedStaff tells which staff a canvas belongs to.
  par::for_each_index_limited(n, std::min(threads, n), [&](std::size_t i) {
    sink(PreparedStaff{i, canvas_of(staves, i, options, diagnostics, staff_prep, nullptr)});
  });
}

std::vector<Array3<std::uint8_t>> prepare_staffs_for_decoder(const Array3<std::uint8_t>& page,
                                                             const std::vector<staff::MultiStaff>& systems,
                                                             const config::Step10Options& options,
                                                             const config::Step10Diagnostics& diagnostics,
                                                             const config::StaffPrepOptions& staff_prep) {
  // Sized before the loop and not resized during it, so each task can store into its own slot
  // without a lock, and the output keeps staff order however the tasks finish.
  std::vector<std::optional<Color>> slots(staff_count(systems));
  prepare_staffs_for_decoder_streaming(
      page, systems, [&](PreparedStaff p) { slots[p.index] = std::move(p.canvas); }, options, diagnostics, staff_prep);
  std::vector<Color> out;
  out.reserve(slots.size());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // An empty slot means that the sink was not called for that staff; throwing keeps later
    // canvases from moving up to a wrong index.
    if (!slots[i]) throw std::runtime_error("prepare_staffs_for_decoder: staff " + std::to_string(i) + " missing");
    out.push_back(std::move(*slots[i]));
  }
  return out;
}

Array3<std::uint8_t> prepare_one_staff(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                       std::size_t index, const config::Step10Options& options,
                                       const config::Step10Diagnostics& diagnostics,
                                       const config::StaffPrepOptions& staff_prep) {
  if (index >= staff_count(systems)) throw std::runtime_error("prepare_one_staff: no such staff");
  // All staves are gathered even for a single one, because its neighbours bound the pads and
  // decide the overhang.
  const PageStaves staves(page, systems);
  return canvas_of(staves, index, options, diagnostics, staff_prep, nullptr);
}

PairCrop prepare_pair_without_dots(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                   std::size_t index, const config::Step10Options& options,
                                   const config::Step10Diagnostics& diagnostics,
                                   const config::StaffPrepOptions& staff_prep) {
  if (index >= staff_count(systems)) throw std::runtime_error("prepare_pair_without_dots: no such staff");
  const PageStaves staves(page, systems);
  PairCrop out;
  // The dots come back in page pixels. The list stays empty unless the staff is a grand staff and
  // not a one-line staff, since only that branch looks for them.
  out.canvas = canvas_of(staves, index, options, diagnostics, staff_prep, &out.dots);
  return out;
}

namespace detail {

// Accepts the corners in either order, rounds them and clamps them to the last row and column.
// crop_box treats the far ends as exclusive: for 100 columns a corner at x = 150 gives x1 = 99, so
// the copy ends with column 98.
Box box_from_corners(std::size_t rows, std::size_t cols, Point a, Point b) {
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  const auto max_x = static_cast<std::int32_t>(std::max<std::int64_t>(std::min<std::int64_t>(cols, kMost) - 1, 0));
  const auto max_y = static_cast<std::int32_t>(std::max<std::int64_t>(std::min<std::int64_t>(rows, kMost) - 1, 0));
  auto clamp_x = [&](float v) { return std::clamp(round_i32(v), 0, max_x); };
  auto clamp_y = [&](float v) { return std::clamp(round_i32(v), 0, max_y); };
  Box box{clamp_x(std::min(a.x, b.x)), clamp_y(std::min(a.y, b.y)), clamp_x(std::max(a.x, b.x)),
          clamp_y(std::max(a.y, b.y))};
  box.x1 = std::max(box.x1, box.x0);
  box.y1 = std::max(box.y1, box.y0);
  return box;
}

CroppedImage crop_box(const Array3<std::uint8_t>& image, Point a, Point b) {
  const Box box = box_from_corners(image.rows, image.cols, a, b);
  CroppedImage out;
  out.x = box.x0;
  out.y = box.y0;
  const auto h = static_cast<std::size_t>(box.y1 - box.y0), w = static_cast<std::size_t>(box.x1 - box.x0);
  // A box without area still yields an image of at least one pixel, black and with three channels,
  // so later steps need not handle an empty crop. The origin is already set and stays valid.
  if (h == 0 || w == 0 || image.empty()) {
    out.image = Color(std::max<std::size_t>(h, 1), std::max<std::size_t>(w, 1), 3, 0);
    return out;
  }
  out.image = Color(h, w, image.channels);
  const std::size_t row_bytes = w * image.channels;
  for (std::size_t y = 0; y < h; ++y)
    std::copy_n(&image.at(static_cast<std::size_t>(box.y0) + y, static_cast<std::size_t>(box.x0), 0), row_bytes,
                out.image.row(y));
  return out;
}

std::pair<std::size_t, std::size_t> scaled_size(std::size_t rows, std::size_t cols, float k) {
  auto side = [&](std::size_t n) {
    // The lower bound of 1 keeps a strong reduction from producing a side of 0: 3 rows at k = 0.1
    // would be 0.3 and become 1.
    const float v = std::max(static_cast<float>(n) * k, 1.0f);
    return static_cast<std::size_t>(kyv::pixel_index(v));
  };
  return {side(rows), side(cols)};
}

namespace {

// One tap pair of the bilinear rule along one axis.
struct Tap {
  std::size_t lo, hi;
  double frac;
};

// `from` and `to` are the full lengths and `first` only shifts the position, so a window gets the
// same taps as the matching part of a whole resize.
std::vector<Tap> taps(std::size_t from, std::size_t to, std::size_t first, std::size_t count) {
  const float ratio = static_cast<float>(from) / static_cast<float>(to);
  const auto last = static_cast<std::int64_t>(from) - 1;
  std::vector<Tap> t(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Lines up pixel centres rather than corners. From 4 to 2 pixels, output 0 sits at 0.5 x 2 -
    // 0.5 = 0.5 and mixes pixels 0 and 1 evenly. From 2 to 4 it sits at -0.25, where both taps
    // clamp to pixel 0 and the edge is repeated.
    const double pos = (static_cast<double>(first + i) + 0.5) * static_cast<double>(ratio) - 0.5;
    const double base = std::floor(pos);
    const auto lo = static_cast<std::int64_t>(base);
    t[i] = {static_cast<std::size_t>(std::clamp<std::int64_t>(lo, 0, last)),
            static_cast<std::size_t>(std::clamp<std::int64_t>(lo + 1, 0, last)), pos - base};
  }
  return t;
}

// Rows and columns [first_row, first_row + rows) x [first_col, first_col + cols)
// of the image resampled to total_rows x total_cols.
Color resample(const Color& image, std::size_t total_rows, std::size_t total_cols, std::size_t first_row,
               std::size_t first_col, std::size_t rows, std::size_t cols) {
  if (image.empty() || rows == 0 || cols == 0) return Color(rows, cols, image.channels);
  // The buffer can start uninitialised because the loops below write every sample of every row.
  Color out(rows, cols, image.channels, kUninitialised);
  const std::vector<Tap> ty = taps(image.rows, total_rows, first_row, rows);
  const std::vector<Tap> tx = taps(image.cols, total_cols, first_col, cols);
  const std::size_t ch = image.channels;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::uint8_t* top = image.row(ty[i].lo);
    const std::uint8_t* bottom = image.row(ty[i].hi);
    const double fy = ty[i].frac;
    std::uint8_t* o = out.row(i);
    for (std::size_t j = 0; j < cols; ++j) {
      const double fx = tx[j].frac;
      const std::size_t a = tx[j].lo * ch, b = tx[j].hi * ch;
      for (std::size_t k = 0; k < ch; ++k) {
        const double upper = (1.0 - fx) * top[a + k] + fx * top[b + k];
        const double lower = (1.0 - fx) * bottom[a + k] + fx * bottom[b + k];
        // Both passes stay in double and the value is rounded once, here, so no error from
        // rounding the horizontal pass is carried into the vertical one.
        o[j * ch + k] = round_u8((1.0 - fy) * upper + fy * lower);
      }
    }
  }
  return out;
}

}  // namespace

Array3<std::uint8_t> resize_bilinear(const Array3<std::uint8_t>& image, std::size_t rows, std::size_t cols) {
  return resample(image, rows, cols, 0, 0, rows, cols);
}

// Gives the pixels of `window` as if the whole page had been scaled by k and then cut, without
// building the scaled page. The window's start must not be negative, as it is cast to an unsigned
// index; box_from_corners ensures that.
Array3<std::uint8_t> resized_window(const Array3<std::uint8_t>& image, float k, const Box& window) {
  const auto [total_rows, total_cols] = scaled_size(image.rows, image.cols, k);
  const auto extent = [](std::size_t total, std::int32_t start, std::int32_t end) -> std::int64_t {
    return std::min<std::int64_t>(static_cast<std::int64_t>(total), end) - start;
  };
  const std::int64_t rows = extent(total_rows, window.y0, window.y1);
  const std::int64_t cols = extent(total_cols, window.x0, window.x1);
  // A window that starts at or past the scaled page's end gives a black image of at least one row
  // and one column.
  if (rows <= 0 || cols <= 0)
    return Color(static_cast<std::size_t>(std::max<std::int64_t>(rows, 1)),
                 static_cast<std::size_t>(std::max<std::int64_t>(cols, 1)), image.channels, 0);
  return resample(image, total_rows, total_cols, static_cast<std::size_t>(window.y0),
                  static_cast<std::size_t>(window.x0), static_cast<std::size_t>(rows), static_cast<std::size_t>(cols));
}

// Carries the end heights out level to x = 0 and x = width, so the control points span the full
// width: (82, 58) to (402, 63) gains (0, 58) and (width, 63).
std::vector<Point> extend_to_edges(std::vector<Point> polyline, float width) {
  if (polyline.empty()) return polyline;
  const float first = polyline.front().y, last = polyline.back().y;
  polyline.insert(polyline.begin(), Point{0.0f, first});
  polyline.push_back(Point{width, last});
  return polyline;
}

// Bends the crop so that the staff's sampled line becomes level. The staff must already be in the
// crop's own coordinates. Each band repeats the line's shape at another height as source points
// and pairs it with a flat line as destination. The crop comes back unchanged when it is too
// small, has no samples or gives no usable band.
Array3<std::uint8_t> dewarp_staff_crop(const Array3<std::uint8_t>& crop, const Staff& staff) {
  if (crop.rows < kDewarpMinRows || crop.cols < kDewarpMinCols || staff.samples.empty()) return crop;
  const auto rows = static_cast<std::int32_t>(crop.rows), cols = static_cast<std::int32_t>(crop.cols);
  // At least 2, because crops under 12 rows have already returned; a step of 0 would keep the loop
  // below from ending.
  const std::int32_t band_step = rows / kDewarpBandsPerCrop;
  std::optional<float> reference;
  std::vector<Point> source, destination;
  bool any_band = false;
  for (std::int32_t band = kDewarpFirst; band + 2 < rows; band += band_step) {
    std::vector<Point> points;
    for (std::int32_t x = kDewarpFirst; x < cols; x += kDewarpColumnStep) {
      const staff::StaffPoint* p = staff.get_at(static_cast<float>(x));
      if (!p || p->ys.empty()) continue;
      // Follows the third line where a sample has more than two, otherwise the first one.
      const float line = p->ys.size() > 2 ? p->ys[2] : p->ys[0];
      // Taken once, from the first usable sample of the first band, and kept for all bands, so
      // each band follows the same shape.
      if (!reference) reference = line;
      // With the reference at 140, a line at 146.7 and the band at 52, the offset 6.7 is cut to 6
      // and the point lies at row 58.
      const std::int32_t y = trunc_i32(line - *reference) + band;
      if (x >= kDewarpEdge && x <= cols - kDewarpEdge && y >= kDewarpEdge && y <= rows - kDewarpEdge)
        points.push_back(corner(x, y));
    }
    // Three points need columns 82, 162 and 242 at the least, so a crop narrower than 252 columns
    // is never bent.
    if (points.size() < 3) continue;
    double sum = 0.0;
    for (const Point& p : points) sum += p.y;
    // The band is levelled at its mean height, cut to a whole row: 58, 60 and 63 average 60.33 and
    // give 60.
    const auto level = static_cast<float>(trunc_i32(sum / static_cast<double>(points.size())));
    std::vector<Point> level_points = points;
    for (Point& p : level_points) p.y = level;
    const auto w = static_cast<float>(cols);
    // Source and destination are matched by position, so both lists must grow by the same number
    // of points in the same order.
    for (const Point& p : extend_to_edges(std::move(points), w)) source.push_back(p);
    for (const Point& p : extend_to_edges(std::move(level_points), w)) destination.push_back(p);
    any_band = true;
  }
  if (!any_band) return crop;
  // The crop's top and bottom edges stay where they are.
  const auto w = static_cast<float>(cols), h = static_cast<float>(rows);
  // Identical source and destination points pin the four corners.
  for (const Point& p : {Point{0.0f, 0.0f}, Point{w, 0.0f}, Point{0.0f, h}, Point{w, h}}) {
    source.push_back(p);
    destination.push_back(p);
  }
  const auto warp = geometry::StaffDewarping::from_points(std::move(source), std::move(destination));
  return warp ? warp->dewarp_image_bgr(crop, 255) : crop;
}

// Undoes the mapping (p - origin) x k used for the staff: with k = 0.5 and ox = 100, a dot at crop
// x 30 returns to page x 160. k must not be zero.
void dots_to_page(std::vector<text_erase::Dot>& dots, float k, float ox, float oy) {
  for (text_erase::Dot& d : dots) {
    d.x = d.x / k + ox;
    d.head_x = d.head_x / k + ox;
    d.y = d.y / k + oy;
  }
}

Array3<std::uint8_t> prepare_one_staff_bgr(const Array3<std::uint8_t>& page, const Staff& staff,
                                           const std::vector<staff::StaffRange>& ranges,
                                           const std::vector<const Staff*>& staves, bool parallel,
                                           const config::Step10Options& options,
                                           const config::Step10Diagnostics& diagnostics,
                                           const config::StaffPrepOptions& staff_prep,
                                           std::vector<text_erase::Dot>* dots) {
  if (dots) dots->clear();
  CropLimits limits;
  float erase_y = 0.0f;
  staff_crop_limits(page, staff, ranges, staves, limits, &erase_y, options, diagnostics);

  // The staff's size on the canvas and the scale that takes it there.
  const bool fused = staff.grand_staff;
  const bool one_line = staff.kind == StaffKind::one_line;
  const std::int32_t reserve = fused ? 0 : kReserveRows;
  // Kept at 1 or more because k is divided by this height.
  const std::int64_t h = std::max<std::int64_t>(static_cast<std::int64_t>(limits.y1) - limits.y0, 1);
  const std::int64_t w = std::max<std::int64_t>(static_cast<std::int64_t>(limits.x1) - limits.x0, 1);
  const auto [fit_w, fit_h] = image::get_decoder_canvas_size(static_cast<std::size_t>(h), static_cast<std::size_t>(w),
                                                             0, static_cast<std::size_t>(reserve));
  // One scale, taken from the height, serves both directions; the last resize brings the width to
  // exactly fit_w.
  const float k = static_cast<float>(std::max<std::size_t>(fit_h, 1)) / static_cast<float>(h);

  const std::int32_t left = round_i32(k * static_cast<float>(limits.x0));
  const std::int32_t top = round_i32(k * static_cast<float>(limits.y0));
  const std::int32_t right = round_i32(k * static_cast<float>(limits.x1));
  const std::int32_t bottom = round_i32(k * static_cast<float>(limits.y1));

  // The window that is scaled and cleaned.
  const auto [scaled_rows, scaled_cols] = scaled_size(page.rows, page.cols, k);
  const Box window = box_from_corners(scaled_rows, scaled_cols, corner(left - kOuterMarginX, top - kOuterMarginY),
                                      corner(right + kOuterMarginX, bottom + kOuterMarginY));
  const CropDenoiseThresholds& denoise = crop_denoise_thresholds();
  // Scaling comes before cleaning, so the filters' window sizes count in canvas-scale pixels, and
  // only this staff's surroundings are filtered.
  const Color cleaned =
      clean_staff_crop(resized_window(page, k, window), parallel, static_cast<std::int64_t>(staff_prep.nlmeans_search),
                       denoise.measured != 0 ? std::optional<float>(denoise.noise_floor) : std::nullopt);

  // The crop that is erased and straightened, with its origin in the scaled page.
  CroppedImage inner = crop_box(cleaned, corner(left - kInnerMarginX - window.x0, top - kInnerMarginY - window.y0),
                                corner(right + kInnerMarginX - window.x0, bottom + kInnerMarginY - window.y0));
  Color& m = inner.image;
  const std::int32_t origin_x = window.x0 + inner.x, origin_y = window.y0 + inner.y;

  if (erase_y > 0.0f) {
    // Turns the erase line from page rows into rows of the inner crop and clamps it to the crop:
    // erase_y 300 at k = 0.5 with origin_y 100 whitens the first 50 rows.
    const std::int64_t n = std::clamp<std::int64_t>(static_cast<std::int64_t>(round_i32(erase_y * k)) - origin_y, 0,
                                                    static_cast<std::int64_t>(m.rows));
    std::fill(m.data.begin(),
              m.data.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(n) * m.cols * m.channels),
              std::uint8_t{255});
  }

  const float ox = static_cast<float>(origin_x) / k, oy = static_cast<float>(origin_y) / k;
  // From here the staff shares the pixel coordinates of m, which erasing and straightening rely
  // on.
  const Staff mapped = staff.transform_coordinates([&](Point p) { return Point{(p.x - ox) * k, (p.y - oy) * k}; });

  if (fused && !one_line) {
    const text_erase::Counts counts = text_erase::erase_text(m, mapped);
    if (diagnostics.text_erase_debug)
      std::fprintf(stderr, "text_erase min_y=%.2f unit=%.2f fused=%s candidates=%zu glyphs=%zu pixels=%zu\n",
                   staff.min_y, staff.unit, fused ? "true" : "false", static_cast<std::size_t>(counts.candidates),
                   static_cast<std::size_t>(counts.glyphs), static_cast<std::size_t>(counts.pixels));
    // Dots are erased only when the caller asks for them; otherwise they stay in the picture.
    if (dots) {
      *dots = text_erase::erase_dots(m, mapped, text_erase::lower_heads(mapped));
      dots_to_page(*dots, k, ox, oy);
    }
  }
  if (one_line) perc_clef_box(m, mapped, diagnostics.perc_debug, options.perc_clef_margin);

  // Straightening works on the crop with its margins, so pixels that move in over the staff box's
  // edge come from the page where it has them. The margins are cut away afterwards.
  const Color straight = dewarp_staff_crop(m, mapped);
  CroppedImage staff_crop =
      crop_box(straight, corner(left - origin_x, top - origin_y), corner(right - origin_x, bottom - origin_y));
  // `mapped` still counts rows from the inner crop's top, so the row at which staff_crop begins is
  // passed along.
  if (one_line) perc_prepare_staff(staff_crop.image, mapped, options.perc_line_thickness, staff_crop.y);
  // Rounded edges and clamping at the page border can leave the cut slightly off the planned size;
  // this resize makes it exactly fit_h x fit_w.
  const Color scaled =
      resize_bilinear(image::remove_black_contours_at_edges_of_image(staff_crop.image, staff.unit), fit_h, fit_w);

  Color canvas(kCanvasRows, kCanvasCols, 3, 255);
  const std::size_t room = kCanvasRows - static_cast<std::size_t>(reserve);
  // Centres the staff in the rows above the reserve: with room for 900 rows and a height of 700 it
  // starts at row 100. A taller staff starts at row 0.
  const std::size_t first_row = fit_h <= room ? (room - fit_h) / 2 : 0;
  const std::size_t rows = std::min(scaled.rows, kCanvasRows - first_row);
  const std::size_t cols = std::min(scaled.cols, kCanvasCols);
  // Rows are copied from the left edge; whatever the staff does not cover stays white.
  for (std::size_t y = 0; y < rows; ++y) std::copy_n(scaled.row(y), cols * 3, canvas.row(first_row + y));
  return canvas;
}

}  // namespace detail
}  // namespace kyv::step10
