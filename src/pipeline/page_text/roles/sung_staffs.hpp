#pragma once
// Whether each voice part of a page is sung, judged by the lyric crops under
// the staves its track stands on: its own staves, the staff printed just
// before (words printed between two parts' staves), or the two page staves of
// a fused pair together.
#include <cstddef>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::pipeline::page_text {

// A detected staff as the verdicts see it: its top and whether it stands for
// two page staves read as one.
struct DetectedStaff {
  double y = 0.0;
  bool fused = false;
};

// One place of a track: an index into the detected staves taken system by
// system in order, and whether the track has a staff there.
struct TrackItem {
  std::size_t staff = 0;
  bool present = false;
};

struct SungVerdict {
  bool own = false;
  bool above = false;
  bool fused = false;
  bool operator==(const SungVerdict&) const = default;
};

// One verdict per track, in track order. Tracks past the page's vocal staff
// count get none; with sung_debug one "sung: " line per judged track goes to
// standard error.
std::vector<SungVerdict> sung_staffs(const config::PageTextDiagnostics& diagnostics, const PageTextResult& result,
                                     const std::vector<StaffGeom>& geoms,
                                     const std::vector<std::vector<DetectedStaff>>& systems,
                                     const std::vector<std::vector<TrackItem>>& tracks);

}  // namespace kyv::pipeline::page_text
