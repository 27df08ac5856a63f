#pragma once
// The records the connector reading cuts from the page: a two-valued ink
// window, a piece of ink in it, and a stroke read from a piece as a possible
// connector. Plain values, below the units that make and read them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "staff/base/records.hpp"

namespace kyv::staff {

// One stroke read as a possible connector, page pixels (ends exclusive).
struct ConnectorStroke {
  float x0 = 0.0f, x1 = 0.0f;
  float y0 = 0.0f, y1 = 0.0f;
  ConnectorKind kind = ConnectorKind::none;
  float waist = 0.0f;    // staff units; negative when the middle stands left of the body
  bool clipped = false;  // too close to the sheet's left edge to be read; kind none then
  bool hooked = false;   // a bracket bar traced with a hook at each end

  float height() const { return y1 - y0; }
  float width() const { return x1 - x0; }
  float mid_x() const { return (x0 + x1) / 2.0f; }
};

// A two-valued cut of the page: ink 1, paper 0, row-major.
struct InkWindow {
  std::size_t x0 = 0, y0 = 0;  // top-left corner on the page
  std::size_t cols = 0, rows = 0;
  std::vector<std::uint8_t> ink;

  bool empty() const { return cols == 0 || rows == 0; }
  std::uint8_t at(std::size_t r, std::size_t c) const { return ink[r * cols + c]; }
};

// One piece of ink of a window, in window coordinates (ends exclusive); its
// mask is window-sized and holds the piece's own pixels only.
struct StrokePiece {
  std::size_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  std::vector<std::uint8_t> mask;

  bool empty() const { return x1 <= x0 || y1 <= y0; }
  std::size_t height() const { return y1 - y0; }
  std::size_t width() const { return x1 - x0; }
};

}  // namespace kyv::staff
