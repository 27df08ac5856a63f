#pragma once
// Lyric rows the page pass filed among the page's other lines, taken back:
// a row printed just over a staff, or a row under a sung staff that hangs
// close over the next staff and was refused there. Each lifted line becomes
// one lyric crop per word. The sweep trace reports the same geometry line by
// line, for tuning.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/staff_geom.hpp"

namespace kyv::pipeline::page_text {

// Per staff: at least lyric.sung_min_crops lyric crops carry its index.
std::vector<bool> sung_by_crops(const std::vector<StaffToken>& crops, std::size_t staff_count);

// Per staff: its crops and speaker-label crops of any role, and the sure
// word lines guarded under it, reach lyric.sung_min_crops.
std::vector<bool> sung_with_guarded_words(const std::vector<StaffToken>& crops,
                                          const std::vector<StaffToken>& speaker_crops,
                                          const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staves);

struct StaffUnder {
  std::size_t staff = 0;
  bool guarded = false;  // it hangs nearer to the next staff's top line, within 2 units
  bool operator==(const StaffUnder&) const = default;
};

// The staff whose bottom line stands at most 8 units over (x, y), within 5
// units of its ends.
std::optional<StaffUnder> staff_above_line(const std::vector<StaffGeom>& staves, double y, double x);

// Some word (run of bytes other than tab, line feed, carriage return and
// space) has two code points or more.
bool has_two_letter_run(std::string_view text);

// The lyric crops made of the page's unknown lines that are underlay after
// all, one per word, left to right.
std::vector<StaffToken> lift_other_rows(const std::vector<StaffToken>& crops,
                                        const std::vector<StaffToken>& speaker_crops,
                                        const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staves,
                                        std::uint64_t staffs_per_system, bool fused, bool second_row_needs_song);

// The page's sweep record: one JSON line, line feed included.
std::string underlay_sweep_record(const std::vector<StaffToken>& crops, const std::vector<OtherLine>& lines,
                                  const std::vector<StaffGeom>& staves, std::uint64_t staffs_per_system, bool fused);

// Appends the record to `path`; a path that cannot be opened costs one line
// on stderr and nothing else.
void write_underlay_sweep(const std::string& path, const std::vector<StaffToken>& crops,
                          const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staves,
                          std::uint64_t staffs_per_system, bool fused);

}  // namespace kyv::pipeline::page_text
