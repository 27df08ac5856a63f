/*
 * Runs the key stage once over the whole page, then walks the staves in page order and offers each
 * stream's notes to the heads of its own staff. One index counts staves and streams together
 * across systems, so the two lists must keep the same order. The key stage goes first because the
 * sign stage reads the lifts it leaves. Tracks that disagree lose only the key stage; their staves
 * are still read.
 */
#include "step10/ink/lift_ink.hpp"

#include <utility>

#include "music/groups.hpp"
#include "step10/ink/key_wander.hpp"

namespace kyv::step10 {

namespace lift_inks {

// A track entry with no index, an index past the streams or an empty stream is not counted. Tracks
// {0, 2} and {1, none} over filled streams count 2 and 1, so they disagree.
bool tracks_agree(const Streams& streams, const TracksAssignment& tracks) {
  if (tracks.size() < 2) return true;
  const auto systems_of = [&](const music::VoiceSlot& track) {
    std::size_t n = 0;
    for (const std::optional<std::size_t>& entry : track)
      if (entry && *entry < streams.size() && !streams[*entry].empty()) ++n;
    return n;
  };
  const std::size_t first = systems_of(tracks.front());
  for (const music::VoiceSlot& track : tracks)
    if (systems_of(track) != first) return false;
  return true;
}

// A staff without samples counts 0 lines, which matches neither 5 nor 10.
bool staff_offered(const staff::Staff& staff) {
  const std::size_t lines = staff.samples.empty() ? 0 : staff.samples.front().ys.size();
  return lines == (staff.grand_staff ? 10u : 5u);
}

// The line counts tested here are those of staff_offered, and the two must change together:
// lift_ink builds a grid for a refused staff too, but hands it to sign_head only when
// staff_offered agrees.
HeadGrid staff_grid(const PageImage& page, const staff::Staff& staff, const LiftInkOptions& options, bool trace) {
  const std::size_t lines = staff.samples.empty() ? 0 : staff.samples.front().ys.size();
  if (staff.grand_staff) {
    if (lines == 10) return head_grid_ten(page, staff, options.sign_window_bar_line, options.sign_grid_between, trace);
    return staff_not_offered(staff, "grandstaff_not_10_lines", trace);
  }
  if (lines == 5) return head_grid_five(page, staff, options.sign_window_bar_line, trace);
  return staff_not_offered(staff, "grid_not_5_lines", trace);
}

}  // namespace lift_inks

StreamsAndLines lift_ink(Streams streams, const Systems& systems, const PageImage& page, const TracksAssignment& tracks,
                         const LiftInkOptions& options, bool debug) {
  StreamsAndLines out;
  std::vector<std::string>* log = debug ? &out.log_lines : nullptr;
  if (lift_inks::tracks_agree(streams, tracks)) {
    key_wander_stage(streams, systems, page, tracks, options.sign_window_bar_line, log);
  } else if (log != nullptr) {
    log->push_back("lift_ink: voices disagree on system count \u2014 refused");
  }

  std::size_t i = 0;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& staff : system.staves) {
      // This leaves the inner loop only; since the index stands still from here on, later systems
      // stop at their first staff.
      if (i >= streams.size()) break;
      const HeadGrid grid = lift_inks::staff_grid(page, staff, options, debug);
      if (log != nullptr) {
        const std::size_t lines = staff.samples.empty() ? 0 : staff.samples.front().ys.size();
        log->push_back(music::printf_string(
            "sign_staff: staff=%zu grand=%d grid_lines=%zu unit=%.3f min_x=%.2f fitted=%zu heads=%zu symbols=%zu", i,
            staff.grand_staff ? 1 : 0, lines, static_cast<double>(staff.unit), static_cast<double>(staff.min_x),
            staff.get_notes().size(), grid.cells.size(), streams[i].size()));
        for (const std::string& skip : grid.skips)
          log->push_back(music::printf_string("sign_skip: staff=%zu %s", i, skip.c_str()));
      }
      // A staff not offered keeps the sign ink its notes had.
      const SignTraceContext trace{i, &grid.traces};
      if (lift_inks::staff_offered(staff))
        sign_head(streams[i], grid, options.sign_ink_join, options.lift_cancel_veto, log, debug ? &trace : nullptr);
      ++i;
    }
  out.streams = std::move(streams);
  return out;
}

}  // namespace kyv::step10
