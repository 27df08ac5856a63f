#pragma once
// The printed page's look, measured on the detected staves before Step 11:
// page size, staff space, margins and the distances between systems and
// staves in millimetres, and the width of every measure in tenths.
// Coordinates of the work image are brought back to the source page first,
// as the page squared up when it was turned level.
#include <cstdint>
#include <optional>
#include <vector>

#include "musicxml/base/records.hpp"
#include "staff/base/records.hpp"

namespace kyv::image::flatten {
struct Turn;
}

namespace kyv::pipeline {

// What the layout reads of a page's geometry. A point of the work image before
// any turn lies on the source page at x / scale_x + origin_x + crop_x +
// trim_left, y / scale_y + origin_y + crop_y + trim_top (a scale of 0
// counts as 1; the origin is 0 but for a picture cut tight round its
// staves, which was cut to its ink with a margin and set on paper).
//
// A tilted page is turned level (image::flatten::level) on the prepared page
// at its full size, crop_width by crop_height, before it is fitted to the work
// size again. Its frame carries the turn: lines that climbed turn_slope rows a
// column on that page lie level on the work image, turned about the crop's
// centre (cx, cy) = ((crop_width - 1) / 2, (crop_height - 1) / 2). A work
// point (x, y) then comes from the prepared page at
//   u = x / scale_x - cx, v = y / scale_y - cy, a = atan(turn_slope),
//   (cx + u cos a - v sin a, cy + u sin a + v cos a),
// to which the origin, the crop and the trim are added. A slope of 0 is no
// turn.
struct PageFrame {
  std::uint32_t width = 0, height = 0;  // source page pixels: the trimmed image plus the trim
  std::uint32_t trim_left = 0, trim_top = 0, trim_right = 0, trim_bottom = 0;
  std::uint32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;  // the box kept for work
  double scale_x = 1.0, scale_y = 1.0;                                    // work pixels per source pixel
  double origin_x = 0.0, origin_y = 0.0;  // the prepared picture's origin from the crop's
  std::uint32_t work_width = 0, work_height = 0;
  double dpi = 0.0;
  bool dpi_given = false;
  double turn_slope = 0.0;  // rows a column; 0 or not a number: not turned
  bool operator==(const PageFrame&) const = default;
};

// Whether the frame's work image was turned.
bool turned(const PageFrame& frame);
// The frame's turn, about the crop's centre.
image::flatten::Turn turn_of(const PageFrame& frame);

// The point of the source page that a work point stands for, the turn undone:
// where a note or a box corner of the work image is printed on the picture.
struct PagePoint {
  double x = 0, y = 0;
};
PagePoint page_point(const PageFrame& frame, double x, double y);
// The same through the frame's turn made once, for a caller mapping many points.
PagePoint page_point(const PageFrame& frame, const image::flatten::Turn& turn, double x, double y);

// A work coordinate on the source page, as if the page had been printed
// level: the page squared up, which the layout measures (margins, distances
// and widths keep the printed page's proportions on a turned page too).
// Where a point of the picture is wanted, page_point.
double page_x(const PageFrame& frame, double x);
double page_y(const PageFrame& frame, double y);
// A page value in points of 1/72 inch (none without a resolution above 0).
std::optional<double> pdf_of(const PageFrame& frame, double page_value);

// Invalid without a positive resolution.
musicxml::MeasuredPageLayout measure_page_layout(const PageFrame& frame, const std::vector<staff::MultiStaff>& systems);

// Per system the widths of its measures between printed bar lines, in tenths;
// empty for the whole page when one system has no five-line staff with
// printed bar lines.
std::vector<std::vector<double>> measure_widths_by_system(const std::vector<staff::MultiStaff>& systems,
                                                          const PageFrame& frame,
                                                          const musicxml::MeasuredPageLayout& layout);

}  // namespace kyv::pipeline
