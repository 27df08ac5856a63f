#pragma once
// The stems and beams of Step 8: every stem a note head carries is walked to
// its printed tip, neighbouring stems of one staff and direction are paired,
// and the beams printed between the two tips are counted onto the Notes of
// the left stem. The pass that also probes heads without a usable stem box
// (flank_probe.hpp) is stem_beams.hpp.
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "core/point.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// (staff index, note index): the note index counts only the Notes of the
// staff's symbol list.
using NoteRef = std::pair<std::size_t, std::size_t>;

// One stem as the pass sees it. Two stems are the same entry when x, top and
// bottom are bitwise equal; the first Note seen fixes staff and direction.
struct StemEntry {
  float x = 0.0f, top = 0.0f, bottom = 0.0f;
  std::size_t staff = 0;
  std::optional<StemDirection> direction;
  std::vector<NoteRef> notes;
};

// A stem read from the ink beside a head; it takes the place of the Note's
// own stem (span and direction) in a second reading. side 1: the left flank,
// pointing down; 0: the right flank, pointing up.
struct ProbeStem {
  float x = 0.0f, top = 0.0f, bottom = 0.0f;
  std::int32_t side = 0;
};
using ProbeStems = std::map<NoteRef, ProbeStem>;

struct PairBeams {
  std::size_t left = 0, right = 0;  // entry indices
  std::uint8_t count = 0;
};

// Beam counts by Note, for its first and for its second stem.
struct BeamCounts {
  std::map<NoteRef, std::uint8_t> first;
  std::map<NoteRef, std::uint8_t> second;
};

// Whether (x, y) lies on the page and is darker than threshold: the grey
// 0.299 c0 + 0.587 c1 + 0.114 c2 of three channels or more, else the first byte.
bool is_page_ink(const Array3<std::uint8_t>& page, long long x, long long y, float threshold);

// Staves in page order, Notes in order; each Note's stem (or probe stem),
// then in a second walk each second stem, whose direction is the opposite
// of the Note's when that is known.
std::vector<StemEntry> stem_table(const std::vector<Staff>& staves, const ProbeStems& probes);
// The entry of the span, appended with the staff and direction when new.
std::size_t stem_entry_index(std::vector<StemEntry>& table, const StemSpan& span, std::size_t staff,
                             std::optional<StemDirection> direction);
// (left, right) entry indices: per staff and direction, by x, each entry
// with the first later one more than 4 px to its right (whole pixels).
std::vector<std::pair<std::size_t, std::size_t>> neighbour_stem_pairs(const std::vector<StemEntry>& table);

// The last stem-ink row of a walk from the stem's head end outwards, gaps of
// paper up to gap × u stepped over; x is the stem's rounded x.
Point walk_stem_tip(const Array3<std::uint8_t>& page, const StemSpan& span, StemDirection direction,
                    const BeamNumbers& numbers, bool faint_ink, float u);
// The far end of every band at least min_run × u thick that leaves the stem
// towards side (+1 right, -1 left), along the same walk.
std::vector<Point> stem_band_edges(const Array3<std::uint8_t>& page, const StemSpan& span, StemDirection direction,
                                   const BeamNumbers& numbers, bool faint_ink, int side, float u);
// Per column between the two tips, the number of dark runs thick enough for a beam.
std::vector<std::uint8_t> beam_profile(const Array3<std::uint8_t>& page, StemDirection direction,
                                       const BeamNumbers& numbers, Point tip_a, Point tip_b, float u);
// The median count of the columns that show a beam, 0 unless they cover enough columns.
std::uint8_t beams_of_profile(const std::vector<std::uint8_t>& profile, const BeamNumbers& numbers);

std::vector<PairBeams> read_pair_beams(const std::vector<StemEntry>& table, const std::vector<Staff>& staves,
                                       const Array3<std::uint8_t>& page, const BeamNumbers& numbers,
                                       const StaffSwitches& switches);
BeamCounts beam_counts_by_note(const std::vector<StemEntry>& table, const std::vector<PairBeams>& pairs,
                               const std::vector<Staff>& staves, const ProbeStems& probes);

namespace detail {
// The Notes of every staff, in order, so that a NoteRef addresses one.
std::vector<std::vector<const Note*>> notes_by_staff(const std::vector<Staff>& staves);
// The span of the Note's probe stem when it has one, else of its own stem.
std::optional<StemSpan> first_stem_span(const Note& note, const ProbeStem* probe);
std::optional<StemDirection> first_stem_direction(const Note& note, const ProbeStem* probe);
// The entry of a span already in the table, or null.
const StemEntry* find_stem_entry(const std::vector<StemEntry>& table, const StemSpan& span);
}  // namespace detail

}  // namespace kyv::staff
