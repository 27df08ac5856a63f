/*
 * Builds point lists and ink masks from literals, and prints points readably when an expectation
 * fails.
 */
#pragma once
// Small drawing helpers shared by the geometry tests.
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"

namespace kyv {
// Must sit in the namespace of Point, or GoogleTest's lookup would miss it.
inline void PrintTo(const Point& p, std::ostream* os) { *os << "(" << p.x << ", " << p.y << ")"; }
}  // namespace kyv

namespace kyv::geometry::testing {

// One string per row; '#' is ink (255), anything else background.
inline kyv::Array2<std::uint8_t> mask_from_rows(std::initializer_list<std::string> rows) {
  const std::size_t r = rows.size();
  // The first row sets the width: longer rows are cut to it, shorter ones stay background on the
  // right, and no rows give a 0 by 0 mask.
  const std::size_t c = r ? rows.begin()->size() : 0;
  kyv::Array2<std::uint8_t> m(r, c, 0);
  std::size_t y = 0;
  for (const std::string& row : rows) {
    for (std::size_t x = 0; x < row.size() && x < c; ++x) m.at(y, x) = row[x] == '#' ? 255 : 0;
    ++y;
  }
  return m;
}

inline void fill_rect(kyv::Array2<std::uint8_t>& m, std::size_t x0, std::size_t y0, std::size_t w, std::size_t h,
                      std::uint8_t v = 255) {
  // Parts beyond the mask are clipped, so a rectangle may overhang the right or bottom edge.
  for (std::size_t y = y0; y < y0 + h && y < m.rows; ++y)
    for (std::size_t x = x0; x < x0 + w && x < m.cols; ++x) m.at(y, x) = v;
}

inline std::vector<kyv::Point> pts(std::initializer_list<std::pair<float, float>> xy) {
  std::vector<kyv::Point> out;
  for (auto [x, y] : xy) out.push_back({x, y});
  return out;
}

}  // namespace kyv::geometry::testing
