#pragma once
// Strokes of ink cut out of the page image inside one connector candidate
// box: the ink window round the box (long horizontal runs cleared), its
// pieces stitched across small breaks, cut at the system frame's hairline
// seams and between the cores of a wide blob, each read by its waist.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "staff/connectors/stroke_records.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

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
