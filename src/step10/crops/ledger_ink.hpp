#pragma once
// Ledger lines read from the page around a staff: how many stand stacked
// beyond its outer line and how far their ink reaches. The staff crop limits
// ask these to place a crop's bottom past a deep stack and to cut the band at
// a crop's top that holds the ledger ink of the staff above.
//
// The probe reads the staff preparation's blue-first copy: a pixel is ink
// when round(0.114 b0 + 0.587 b1 + 0.299 b2) is at most the table's `dark`,
// which is the page's luma in red-green-blue.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

struct LedgerStack {
  std::int32_t stack = 0;  // ledger lines stacked beyond the outer line
  float reach = 0.0f;      // page y of the stack's farthest ink; 0 without a stack
};

struct CropBottom {
  float bottom = 0.0f;  // the crop's new lower edge
  std::int32_t stack = 0;
};

struct OverhangCut {
  float top = 0.0f;        // the row down to which the crop's top is cut away
  std::int32_t stack = 0;  // the ledger stack under the staff above
  float reach = 0.0f;      // from the bottom line above to its stack's farthest ink, in this staff's units
};

// The ledger lines beyond the staff's bottom (`direction` +1) or top (-1)
// line, probed for at most `max_depth` rungs.
LedgerStack ledger_stack(const Array3<std::uint8_t>& image, const staff::Staff& staff, std::int32_t max_depth,
                         std::int32_t direction);
// The same below or above; none for a one-line staff.
LedgerStack ledger_stack_below(const Array3<std::uint8_t>& image, const staff::Staff& staff, std::int32_t max_depth);
LedgerStack ledger_stack_above(const Array3<std::uint8_t>& image, const staff::Staff& staff, std::int32_t max_depth);

// The per-column outer line and unit of a staff over its columns, as the probe reads them.
struct LedgerProbe {
  std::int32_t x0 = 0;
  std::int32_t direction = 1;
  std::vector<float> edge;  // outer line y per column
  std::vector<float> unit;  // local unit per column
  float staff_unit = 0.0f;
};
// Runs [start, end) of probe columns where rung k shows ink of a ledger line's length.
std::vector<std::pair<std::int32_t, std::int32_t>> ledger_rung_runs(const Array3<std::uint8_t>& image,
                                                                    const LedgerProbe& probe, std::int32_t k);

// The crop's lower edge, from `base`, grown past a deep stack of ledger
// lines, never past halfway to `ceiling`.
CropBottom ledger_crop_bottom(const Array3<std::uint8_t>& image, const staff::Staff& staff, float base, float ceiling,
                              float min_extension_units);

// Where the band at the top of `staff`'s crop (beginning at `top`) that holds
// the ledger ink of `above` ends.
OverhangCut overhang_cut(const Array3<std::uint8_t>& image, const staff::Staff& above, const staff::Staff& staff,
                         float top, float min_shrink_units, float min_pad_units);

}  // namespace kyv::step10
