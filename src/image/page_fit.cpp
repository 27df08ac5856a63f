#include "image/page_fit.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace kyv::image {

namespace {

constexpr std::uint8_t kInk = 128;
// Columns read for the staff period: about this many across the picture.
constexpr std::size_t kPeriodColumns = 400;
// The least count of line-and-space pairs at the period that tells it.
constexpr std::size_t kLeastPairs = 40;

std::size_t scaled(std::size_t n, double scale) {
  return std::max<std::size_t>(1, static_cast<std::size_t>(std::lround(static_cast<double>(n) * scale)));
}

}  // namespace

std::optional<double> staff_period(const Gray& grey) {
  if (grey.empty()) return std::nullopt;
  const std::size_t step = std::max<std::size_t>(1, grey.cols / kPeriodColumns);
  // a staff's line and space, no longer than a quarter of the picture
  std::vector<std::size_t> count(grey.rows / 4 + 1, 0);
  for (std::size_t c = step / 2; c < grey.cols; c += step) {
    std::size_t r = 0;
    while (r < grey.rows && grey.at(r, c) >= kInk) ++r;  // the paper above the first ink
    while (r < grey.rows) {
      const std::size_t dark_from = r;
      while (r < grey.rows && grey.at(r, c) < kInk) ++r;
      const std::size_t light_from = r;
      while (r < grey.rows && grey.at(r, c) >= kInk) ++r;
      if (r >= grey.rows) break;  // the light run reaches the edge: no line below it
      const std::size_t dark = light_from - dark_from, light = r - light_from;
      // a staff line is thinner than the space under it
      if (dark < light && dark + light < count.size()) ++count[dark + light];
    }
  }
  const auto best = std::max_element(count.begin(), count.end());
  if (*best < kLeastPairs) return std::nullopt;
  return static_cast<double>(best - count.begin());
}

std::optional<PaperFit> tight_fit(const Gray& grey) {
  const std::optional<double> period = staff_period(grey);
  if (!period) return std::nullopt;
  const auto W = static_cast<std::uint32_t>(grey.cols), H = static_cast<std::uint32_t>(grey.rows);
  const double window = static_cast<double>(calc_target_image_size(W, H).first) / W;
  // A picture no taller than a system is one system's, cut with little or
  // no paper round it: segmentation loses what stands at an edge (a clef's
  // top, a stem's end), so it is set on paper too.
  const bool one_system = static_cast<double>(grey.rows) <= kSystemPeriods * *period;
  if (!(*period * window > kLargestStaffPeriod) && !one_system) return std::nullopt;

  PaperFit fit;
  std::size_t top = grey.rows, bottom = 0, left = grey.cols, right = 0;
  for (std::size_t r = 0; r < grey.rows; ++r) {
    const std::uint8_t* row = grey.row(r);
    for (std::size_t c = 0; c < grey.cols; ++c)
      if (row[c] < kInk) top = std::min(top, r), bottom = r, left = std::min(left, c), right = std::max(right, c);
  }
  fit.box_x = left, fit.box_y = top;
  fit.box_width = right - left + 1, fit.box_height = bottom - top + 1;
  // A system carries no page to measure the window by: it is taken as cut
  // from a scanned page (A4 at 300 dpi), so that it stands at the size that
  // page reads at whatever paper the picture had round it, and no smaller
  // than the smallest staves a page reads.
  const double scan = static_cast<double>(calc_target_image_size(kScanWidth, kScanHeight).first) / kScanWidth;
  fit.scale = *period * scan > kLargestStaffPeriod ? kTightStaffPeriod / *period
                                                   : std::max(scan, kSmallestStaffPeriod / *period);
  fit.margin = static_cast<std::size_t>(std::lround(kTightMargin / fit.scale));
  // a page of the window's mean pixel count, as wide as a portrait page of
  // that area, and no smaller than the cut picture
  const double area = (kMinPagePixels + kMaxPagePixels) / 2;
  fit.width = std::max(scaled(fit.box_width + 2 * fit.margin, fit.scale),
                       static_cast<std::size_t>(std::lround(std::sqrt(area / std::sqrt(2.0)))));
  fit.height = std::max(scaled(fit.box_height + 2 * fit.margin, fit.scale),
                        static_cast<std::size_t>(std::lround(area / static_cast<double>(fit.width))));
  return fit;
}

Color cut_to_ink(const Color& picture, const PaperFit& fit) {
  if (fit.box_x + fit.box_width > picture.cols || fit.box_y + fit.box_height > picture.rows)
    throw std::invalid_argument("An ink box was found on a larger picture than the one it is cut from.");
  Color out(fit.box_height + 2 * fit.margin, fit.box_width + 2 * fit.margin, picture.channels, 255);
  const std::size_t n = fit.box_width * picture.channels;
  for (std::size_t r = 0; r < fit.box_height; ++r)
    std::copy_n(picture.row(fit.box_y + r) + fit.box_x * picture.channels, n,
                out.row(fit.margin + r) + fit.margin * picture.channels);
  return out;
}

ScaledImage fit_page(const Color& picture, const std::optional<PaperFit>& fit) {
  if (!fit) return resize_image_with_scale(picture);
  ScaledImage out;
  const std::size_t w = scaled(picture.cols, fit->scale), h = scaled(picture.rows, fit->scale);
  const Color ink = resize_bicubic(picture, w, h);
  out.image = Color(std::max(fit->height, h), std::max(fit->width, w), 3, 255);
  for (std::size_t r = 0; r < h; ++r) std::copy_n(ink.row(r), w * 3, out.image.row(r));
  out.scale_x = static_cast<double>(w) / static_cast<double>(picture.cols);
  out.scale_y = static_cast<double>(h) / static_cast<double>(picture.rows);
  return out;
}

}  // namespace kyv::image
