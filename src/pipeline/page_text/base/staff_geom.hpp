#pragma once
// One staff of a page as page text measures against it.
namespace kyv::pipeline::page_text {

// All in pixels of the prepared page.
struct StaffGeom {
  double top = 0.0;     // the highest first-line position
  double bottom = 0.0;  // the lowest last-line position
  double left = 0.0;    // the smallest sample x
  double right = 0.0;   // the largest sample x
  double unit = 0.0;    // line spacing, the median over the samples
  bool operator==(const StaffGeom&) const = default;
};

}  // namespace kyv::pipeline::page_text
