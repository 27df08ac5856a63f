#pragma once
// Small builders for the staff tests: staff samples, staves, boxes and drawn
// masks and pages.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff::testing {

// A sample of lines top, top + gap, ... (count lines).
inline StaffPoint lines_at(float x, float top, float gap, int count = 5, float angle = 0.0f) {
  std::vector<double> ys;
  for (int i = 0; i < count; ++i) ys.push_back(top + gap * i);
  return *StaffPoint::create_f64(x, ys, angle);
}

// A five-line staff sampled at the given xs.
inline Staff staff_at(std::initializer_list<float> xs, float top, float gap) {
  std::vector<StaffPoint> points;
  for (float x : xs) points.push_back(lines_at(x, top, gap));
  return Staff(std::move(points));
}

// A staff whose samples, 10 px apart, have the given line gaps.
inline Staff staff_of_units(std::initializer_list<float> units) {
  std::vector<StaffPoint> points;
  float x = 0;
  for (float u : units) points.push_back(lines_at(x += 10, 100, u));
  return Staff(std::move(points));
}

inline RotatedBoundingBox box(float cx, float cy, float w, float h, float angle = 0.0f) {
  return RotatedBoundingBox::create(Point{cx, cy}, {w, h}, angle);
}

// An upright box by its centre x, top and bottom.
inline RotatedBoundingBox spanning(float cx, float top, float bottom, float width = 4.0f) {
  return box(cx, (top + bottom) / 2.0f, width, bottom - top);
}

inline BoundingEllipse ellipse(float cx, float cy, float w, float h, float angle = 0.0f) {
  return BoundingEllipse::create(Point{cx, cy}, {w, h}, angle);
}

inline BoundingBox upright(float x, float y, float w, float h) {
  BoundingBox b;
  b.x = x;
  b.y = y;
  b.width = w;
  b.height = h;
  return b;
}

inline Note note_at(float cx, float cy) {
  Note n;
  n.head = box(cx, cy, 10.0f, 8.0f);
  return n;
}

// The staff count of each system.
inline std::vector<std::size_t> staff_counts(const std::vector<MultiStaff>& systems) {
  std::vector<std::size_t> counts;
  for (const MultiStaff& s : systems) counts.push_back(s.staves.size());
  return counts;
}

// Sets the pixels of [x0, x1) × [y0, y1) to 255.
inline void fill(Array2<std::uint8_t>& mask, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) mask.at(y, x) = 255;
}

// A white colour page.
inline Array3<std::uint8_t> white_page(std::size_t rows, std::size_t cols) {
  return Array3<std::uint8_t>(rows, cols, 3, 255);
}

// Paints [x0, x1) × [y0, y1) black.
inline void ink(Array3<std::uint8_t>& page, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      for (std::size_t k = 0; k < page.channels; ++k) page.at(y, x, k) = 0;
}

}  // namespace kyv::staff::testing
