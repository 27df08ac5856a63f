#pragma once
// Hand-made crops and page lines for the text-role tests.
#include <cstdint>
#include <string>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text::fixtures {

// A crop under `staff`, centred at (x, y); w 0 is a box without width.
inline StaffToken crop_at(std::uint64_t staff, double x, double y, std::string text, double w = 0, double conf = 0.9,
                          double h = 0) {
  StaffToken t;
  t.staff = staff;
  t.x = x;
  t.y = y;
  t.w = w;
  t.h = h;
  t.text = std::move(text);
  t.conf = conf;
  return t;
}

// A page line whose box runs from x0 to x1 and half_height above and below y.
inline OtherLine line_box(std::string text, double x0, double x1, double y, double half_height = 10, double conf = 0.9,
                          Role role = Role::unknown) {
  OtherLine l;
  l.text = std::move(text);
  l.x0 = x0;
  l.x1 = x1;
  l.x = (x0 + x1) / 2;
  l.y = y;
  l.y0 = y - half_height;
  l.y1 = y + half_height;
  l.conf = conf;
  l.role = role;
  return l;
}

}  // namespace kyv::pipeline::page_text::fixtures
