#pragma once
// The fit of a prepared page for segmentation. A page is scaled into the
// pixel-count window, which sets its staves at the size segmentation reads
// on a page of paper. A picture cut tight round one system (a photograph of
// one line of music) would be enlarged by the window until its staves stand
// two or three times larger than any page prints them, and segmentation
// then finds none: such a picture is cut to its ink, given a page's margin
// of paper, and set on a white page at the scale that gives its staves a
// page's size. So is any picture no taller than one system, at the scale
// the window gives the scanned page it was cut from, so that the same
// system reads alike whatever paper was left round it, and as on its page.
#include <cstddef>
#include <cstdint>
#include <optional>

#include "image/bicubic.hpp"
#include "image/convert.hpp"

namespace kyv::image {

// The staff period of the window: staves whose line-to-line distance in the
// fitted page exceeds the largest are set at the middle one; the margin of
// paper round them is a page's.
inline constexpr double kLargestStaffPeriod = 24.0;  // pixels of the fitted page
inline constexpr double kTightStaffPeriod = 12.0;    // pixels of the fitted page
inline constexpr double kTightMargin = 60.0;         // pixels of the fitted page
inline constexpr double kSmallestStaffPeriod = 9.0;  // pixels of the fitted page
// The page a picture of one system is taken as cut from: A4 at 300 dpi.
inline constexpr std::uint32_t kScanWidth = 2480, kScanHeight = 3508;
// A picture at most this many staff periods high holds one system at most.
inline constexpr double kSystemPeriods = 60.0;

// The most frequent height, in pixels, of a dark run (grey below 128) and
// the light run under it, down every few columns: the distance from one
// staff line to the next. None when too few such pairs are found to tell.
std::optional<double> staff_period(const Gray& grey);

// A picture set on paper: the box of its ink (in the picture's pixels) is
// cut out with `margin` pixels of paper round it (cut_to_ink), and that is
// scaled by `scale` onto a white page of width x height pixels.
struct PaperFit {
  std::size_t box_x = 0, box_y = 0, box_width = 0, box_height = 0;
  std::size_t margin = 0;
  double scale = 1.0;
  std::size_t width = 0, height = 0;
};

// The fit of a picture (grey, paper light) whose staff period in the window
// exceeds kLargestStaffPeriod, or of a picture no taller than kSystemPeriods
// staff periods (one system; set on paper at the window's scale of a
// kScanWidth by kScanHeight page, its staves no less than
// kSmallestStaffPeriod apart); none for any other.
std::optional<PaperFit> tight_fit(const Gray& grey);

// The fit's box of the picture with its margin of white paper.
Color cut_to_ink(const Color& picture, const PaperFit& fit);

// The picture through the window (resize_image_with_scale), or, with a fit,
// the picture cut to its ink (cut_to_ink, or an image of its size) scaled
// onto the top left of the fit's white page; the scales are the picture's.
ScaledImage fit_page(const Color& picture, const std::optional<PaperFit>& fit);

}  // namespace kyv::image
