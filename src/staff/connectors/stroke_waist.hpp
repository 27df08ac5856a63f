#pragma once
// A stroke piece read by its left-edge profile: how far the near-leftmost
// left edge of its middle band stands left of the near-rightmost left edge of
// its body, in staff units. A brace's cusp points left; a bracket's bar runs
// straight. A tall stroke is first straightened against its own lean.
#include "staff/connectors/stroke_records.hpp"

namespace kyv::staff {

// True with the reading in out (page coordinates, not hooked); false for a
// piece of fewer than four inked rows, and out is then left as it was.
bool read_waist(const InkWindow& window, const StrokePiece& piece, ConnectorStroke& out, bool lean, float u);

}  // namespace kyv::staff
