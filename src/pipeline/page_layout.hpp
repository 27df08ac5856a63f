#pragma once
// The printed page's look, measured on the detected staves before Step 11:
// page size, staff space, margins and the distances between systems and
// staves in millimetres, and the width of every measure in tenths.
// Coordinates of the work image are brought back to the source page first.
#include <cstdint>
#include <optional>
#include <vector>

#include "musicxml/records.hpp"
#include "staff/records.hpp"

namespace kyv::pipeline {

// What the layout reads of a page's geometry. A work-image point lies on the
// source page at x / scale_x + crop_x + trim_left, y / scale_y + crop_y + trim_top
// (a scale of 0 counts as 1). On a tilted page turned level before its staves
// were read again, that holds for the work image before the turn only: a point
// of the turned page is off by up to half its width times the sine of the
// angle in rows at the sides, and half its height times it in columns at the
// top and bottom. The frame does not carry the turn.
struct PageFrame {
  std::uint32_t width = 0, height = 0;  // source page pixels: the trimmed image plus the trim
  std::uint32_t trim_left = 0, trim_top = 0, trim_right = 0, trim_bottom = 0;
  std::uint32_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;  // the box kept for work
  double scale_x = 1.0, scale_y = 1.0;                                    // work pixels per source pixel
  std::uint32_t work_width = 0, work_height = 0;
  double dpi = 0.0;
  bool dpi_given = false;
  bool operator==(const PageFrame&) const = default;
};

// A work point on the source page, and in points of 1/72 inch (none without
// a resolution above 0).
double page_x(const PageFrame& frame, double x);
double page_y(const PageFrame& frame, double y);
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
