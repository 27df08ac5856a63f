#pragma once
// Ledger lines read from the page around a staff: how deep a stack of them
// hangs under a staff, how high one stands over it, and how far the ledger
// ink of the staff above reaches into a staff's sign window. The staff crop
// limits ask these to place a crop's bottom and the overhang it erases.
//
// The ledger walk itself is not built yet: until it is, every reader answers
// that no ledger line was found, which leaves a crop at its base limits.
#include <cstdint>

#include "core/array.hpp"
#include "staff/records.hpp"

namespace kyv::step10 {

struct LedgerDepth {
  float bottom = 0.0f;     // the crop's new bottom row
  std::int32_t rungs = 0;  // ledger lines counted under the staff
};

struct LedgerHeight {
  std::int32_t rungs = 0;  // ledger lines counted over the staff's top line
  float row = 0.0f;        // the row of the highest ledger ink
};

struct SignWindowLedgers {
  float row = 0.0f;          // the row down to which the overhang is erased
  std::int32_t rungs = 0;    // ledger lines of the staff above counted
  float reach_units = 0.0f;  // how far under the staff above they reach
};

// The bottom of a staff's crop grown to take in a deep stack of ledger lines
// under it, from `base` but never past halfway to `ceiling`.
LedgerDepth ledger_count(const Array3<std::uint8_t>& page, const staff::Staff& staff, float base, float ceiling,
                         float min_extension_units);

// The ledger lines over a staff's top line, walked up for at most `rung_limit`.
LedgerHeight ledger_count_plain(const Array3<std::uint8_t>& page, const staff::Staff& staff, std::int32_t rung_limit);

// The row down to which ledger ink of `above` hanging into the top pad of
// `staff` (whose crop begins at `top`) is to be erased.
SignWindowLedgers sign_window_ledgers(const Array3<std::uint8_t>& page, const staff::Staff& above,
                                      const staff::Staff& staff, float top, float min_shrink_units,
                                      float min_pad_units);

}  // namespace kyv::step10
