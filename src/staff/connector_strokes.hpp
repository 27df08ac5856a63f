#pragma once
// Strokes of ink cut out of the page image inside one connector candidate
// box: the ink window round the box (long horizontal runs cleared), its
// pieces stitched across small breaks, cut at the system frame's hairline
// seams and between the cores of a wide blob, each read by its waist.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "staff/records.hpp"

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

// The ink of a page rectangle (float bounds, rounded halves away from zero and
// held to the page), with every horizontal ink run longer than
// horizontal_run_units × u set to paper. Empty for a rectangle off the page
// or a page of fewer than three channels.
InkWindow open_ink_window(const Array3<std::uint8_t>& page, float left, float right, float top, float bottom, float u);

// The strokes inside one candidate box, in reading order; nothing for a
// non-positive unit, an unreadable page or a window without ink. Throws
// std::length_error for a window with more components than 32-bit labels hold.
std::vector<ConnectorStroke> read_box_strokes(const Array3<std::uint8_t>& page, const RotatedBoundingBox& box,
                                              bool any_render, bool row_gap, bool lean, float u);

// The pixels of a piece in window rows [first, end) as a piece of their own
// with its tight bounds; empty when none lies there.
StrokePiece piece_rows(const InkWindow& window, const StrokePiece& piece, std::size_t first, std::size_t end);

}  // namespace kyv::staff
