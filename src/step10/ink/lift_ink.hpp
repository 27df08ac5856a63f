#pragma once
// The lifts of a page's decoded notes held against the ink before their
// heads: the key stage first, then every staff's heads offered to the sign
// window and paired with the notes.
#include <string>
#include <vector>

#include "step10/base/chain_types.hpp"
#include "step10/ink/sign_head.hpp"
#include "step10/ink/sign_window.hpp"
#include "step10/tracks/tracks.hpp"

namespace kyv::step10 {

// The four switches of the sign window, in this order.
struct LiftInkOptions {
  bool sign_window_bar_line = true;
  bool sign_ink_join = true;
  bool sign_grid_between = true;
  bool lift_cancel_veto = true;
};
// Lines come back only with `debug`.
StreamsAndLines lift_ink(Streams streams, const Systems& systems, const PageImage& page, const TracksAssignment& tracks,
                         const LiftInkOptions& options, bool debug);

namespace lift_inks {

// Every two tracks have as many systems with a stream that holds symbols.
bool tracks_agree(const Streams& streams, const TracksAssignment& tracks);
// Whether the sign stage reads the staff: five line ys in its first sample,
// ten for a ten-line staff.
bool staff_offered(const staff::Staff& staff);
// The grid the sign stage offers one staff's heads in.
HeadGrid staff_grid(const PageImage& page, const staff::Staff& staff, const LiftInkOptions& options, bool trace);

}  // namespace lift_inks
}  // namespace kyv::step10
