/*
 * Counts lyric crops per page staff, then walks each vocal track through its places and adds up
 * the crops found under them. Detected staves and page staves are two separate numberings, bridged
 * by matching a detected staff's y to the page geometry. The sums reach a verdict only after the
 * whole track is read, because one fused place changes how the track is judged.
 */
#include "pipeline/page_text/roles/sung_staffs.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "pipeline/page_text/base/vocal_staves.hpp"

namespace kyv::pipeline::page_text {

namespace {

// A detected staff carries no more geometry than its y, so the probe sets the top alone and leaves
// the other fields at their defaults.
std::optional<std::size_t> page_staff_at(const std::vector<StaffGeom>& geoms, double y) {
  StaffGeom probe;
  probe.top = y;
  return match_page_staff(geoms, probe);
}

const char* yes_no(bool b) { return b ? "true" : "false"; }

}  // namespace

std::vector<SungVerdict> sung_staffs(const config::PageTextDiagnostics& diagnostics, const PageTextResult& result,
                                     const std::vector<StaffGeom>& geoms,
                                     const std::vector<std::vector<DetectedStaff>>& systems,
                                     const std::vector<std::vector<TrackItem>>& tracks) {
  // The cap keeps t a valid index into tracks and out; entries from baseline on keep their
  // all-false default.
  const std::size_t baseline = std::min<std::size_t>(tracks.size(), vocal_staff_count(tracks.size()));
  std::vector<DetectedStaff> detected;
  // TrackItem::staff indexes this flattened list, so the systems must be joined in their given
  // order.
  for (const std::vector<DetectedStaff>& system : systems)
    detected.insert(detected.end(), system.begin(), system.end());
  std::vector<std::size_t> crops_of(geoms.size(), 0);
  for (const StaffToken& t : result.staffs)
    if (t.role == TextRole::lyric && t.staff < crops_of.size()) ++crops_of[t.staff];
  const std::uint64_t needed = lyric_thresholds().sung_min_crops;

  std::vector<SungVerdict> out(tracks.size());
  for (std::size_t t = 0; t < baseline; ++t) {
    std::size_t crops = 0, above = 0, pair = 0;
    bool fused = false;
    for (const TrackItem& item : tracks[t]) {
      if (!item.present || item.staff >= detected.size()) continue;
      const DetectedStaff& staff = detected[item.staff];
      if (staff.fused) {
        fused = true;
        // The match gives one page staff of the fused pair, and the next page staff is taken as
        // the other, if there is one.
        if (const auto g = page_staff_at(geoms, staff.y)) {
          pair += crops_of[*g];
          if (*g + 1 < crops_of.size()) pair += crops_of[*g + 1];
        }
        continue;
      }
      if (const auto g = page_staff_at(geoms, staff.y)) crops += crops_of[*g];
      // The test for 0 keeps the unsigned index from wrapping. The staff before is taken from the
      // flattened list, so for a system's first staff it is the last one of the previous system.
      if (item.staff > 0)
        if (const auto g = page_staff_at(geoms, detected[item.staff - 1].y)) above += crops_of[*g];
    }
    // One fused place decides the form of the verdict: crops and above gathered in other systems
    // are then ignored, and pair alone counts.
    if (fused)
      out[t] = {false, false, pair >= needed};
    else
      out[t] = {crops >= needed, above >= needed, false};
    if (diagnostics.sung_debug)
      std::fprintf(stderr, "sung: part %zu crops %zu above %zu pair %zu baseline %zu -> own %s above %s fused %s\n", t,
                   crops, above, pair, baseline, yes_no(out[t].own), yes_no(out[t].above), yes_no(out[t].fused));
  }
  return out;
}

}  // namespace kyv::pipeline::page_text
