/*
 * Hands note head records to the staves, cuts clumps and appends a Note for each resulting head.
 * attach_heads first settles which heads each staff takes, because takes_far_head compares against
 * heads already held by zone, and only then changes any symbol list. Once a staff's Notes are in,
 * join_whole_note_sides merges pairs of narrow ones among those just added. Symbols that were on
 * the staff before the call stay in place.
 */
#include "staff/notes/head_attachment.hpp"

#include <algorithm>
#include <cmath>

#include "staff/notes/clump_split.hpp"

namespace kyv::staff {
namespace {

// Whether the staff takes a head it does not hold: the far head of an octave
// whose near head it holds, a little past its ledger zone.
bool takes_far_head(const std::vector<Staff>& staves, std::size_t s, Point c, const std::vector<Point>& held,
                    const NotesAttachmentNumbers& n) {
  const Staff& staff = staves[s];
  const StaffPoint* sample = staff.get_at(c.x);
  if (!sample || sample->ys.empty()) return false;
  // A head inside another staff's zone is left to that staff.
  for (std::size_t o = 0; o < staves.size(); ++o)
    if (o != s && staves[o].is_on_staff_zone(c)) return false;
  const float top = sample->ys.front(), bottom = sample->ys.back(), zone = staff.height;
  if (c.y >= top - zone && c.y <= bottom + zone) return false;
  const bool below = c.y > bottom + zone;
  // Distance past the zone, which reaches one staff height beyond the outer lines. With lines from
  // 100 to 140 and height 40 the zone ends at 180, so a head at 185 is 5 past it.
  const float past = below ? c.y - (bottom + zone) : (top - zone) - c.y;
  const float u = staff.unit;
  if (past > n.beyond_reach * u || held.empty()) return false;
  for (Point h : held) {
    // Positive when the held head lies nearer the staff. An octave is seven half-unit steps, so dy
    // is about 3.5 units: 35 px at a unit of 10.
    const float dy = below ? c.y - h.y : h.y - c.y;
    if (std::fabs(h.x - c.x) <= n.octave_column_dx * u && dy >= n.octave_min_dy * u && dy <= n.octave_max_dy * u)
      return true;
  }
  return false;
}

// v is the staff unit at the head's own x. A NaN size fails the comparisons and is refused.
bool plausible(const RotatedBoundingBox& head, float v, const NotesAttachmentNumbers& n) {
  const float least = n.min_axis_fraction * v;
  return head.width >= least && head.width <= n.max_major_axis_fraction * v && head.height >= least &&
         head.height <= n.max_minor_axis_fraction * v;
}

// The segmentation net can give a whole note's head as its two thick sides:
// two narrow boxes side by side at one height, each less than a head wide.
// They are one head, and as a whole note has no stem, the stems the sides
// were given (the nearest within reach) are dropped. Notes from `first` on.
void join_whole_note_sides(Staff& staff, std::size_t first, const NotesAttachmentNumbers& n) {
  const float u = staff.unit;
  // The pointers lead into staff.symbols, so nothing may be added to or removed from that list
  // until the joins are done.
  std::vector<Note*> narrow;
  for (std::size_t i = first; i < staff.symbols.size(); ++i)
    if (Note* note = std::get_if<Note>(&staff.symbols[i]); note && note->head.width < n.whole_side_max_width * u)
      narrow.push_back(note);
  // Order by centre lets the inner loop look only to the right and stop at the first gap that is
  // too wide.
  std::sort(narrow.begin(), narrow.end(), [](const Note* a, const Note* b) { return a->head.cx < b->head.cx; });
  std::vector<const Note*> joined;
  for (std::size_t i = 0; i + 1 < narrow.size(); ++i) {
    Note& left = *narrow[i];
    for (std::size_t j = i + 1; j < narrow.size(); ++j) {
      Note& right = *narrow[j];
      const float gap = right.head.x_range().low - left.head.x_range().high;
      if (gap > n.whole_side_max_gap * u) break;
      // Overlapping boxes are passed over: the two sides of a whole note have a space between
      // them.
      if (gap < 0 || right.staff_position != left.staff_position ||
          std::fabs(right.head.cy - left.head.cy) > n.whole_side_max_dy * u)
        continue;
      const float x0 = left.head.x_range().low, x1 = right.head.x_range().high;
      // Taken before left.head is overwritten, so that the joined head keeps the contours of both
      // sides.
      geometry::Contours contours = left.head.contours;
      contours.insert(contours.end(), right.head.contours.begin(), right.head.contours.end());
      // Sides spanning 10 to 16 and 20 to 26 become one upright head centred at 18 and 16 wide.
      left.head = RotatedBoundingBox::with_contours({(x0 + x1) / 2, (left.head.cy + right.head.cy) / 2},
                                                    {x1 - x0, std::max(left.head.height, right.head.height)}, 0.0f,
                                                    std::move(contours));
      left.stem.reset();
      left.stem_direction.reset();
      left.second_stem.reset();
      joined.push_back(&right);
      // Taking the right side off the list stops it from being joined again; the break limits each
      // left side to one partner.
      narrow.erase(narrow.begin() + static_cast<std::ptrdiff_t>(j));
      break;
    }
  }
  if (joined.empty()) return;
  // Removal waits until the search is over, as erasing earlier could shift symbols under the
  // collected pointers. Notes are matched by address, so an equal Note elsewhere is not removed.
  std::erase_if(staff.symbols, [&](const Symbol& s) {
    const Note* note = std::get_if<Note>(&s);
    return note && std::find(joined.begin(), joined.end(), note) != joined.end();
  });
}

}  // namespace

void attach_heads(std::vector<Staff>& staves, const std::vector<NoteheadWithStem>& heads,
                  const Array2<std::uint8_t>& notehead_mask, const StaffSwitches& switches,
                  const NotesAttachmentNumbers& numbers, std::vector<ClumpCut>& clump_log) {
  const std::size_t count = heads.size();
  std::vector<std::vector<bool>> takes(staves.size(), std::vector<bool>(count, false));
  // Holds only heads inside a staff's zone. Heads gained by the octave rule are not added, so one
  // far head cannot draw in another beyond it.
  std::vector<std::vector<Point>> held(staves.size());
  for (std::size_t s = 0; s < staves.size(); ++s)
    for (std::size_t h = 0; h < count; ++h) {
      const Point c{heads[h].head.cx, heads[h].head.cy};
      if (!staves[s].is_on_staff_zone(c)) continue;
      takes[s][h] = true;
      held[s].push_back(c);
    }
  if (switches.head_octave_beyond)
    for (std::size_t s = 0; s < staves.size(); ++s) {
      if (staves[s].kind == StaffKind::one_line) continue;
      for (std::size_t h = 0; h < count; ++h)
        if (!takes[s][h] && takes_far_head(staves, s, Point{heads[h].head.cx, heads[h].head.cy}, held[s], numbers))
          takes[s][h] = true;
    }

  for (std::size_t s = 0; s < staves.size(); ++s) {
    Staff& staff = staves[s];
    const std::size_t first = staff.symbols.size();
    for (std::size_t h = 0; h < count; ++h) {
      if (!takes[s][h]) continue;
      const NoteheadWithStem& head = heads[h];
      const StaffPoint* sample = staff.get_at(head.head.cx);
      if (!sample) continue;
      const float least = numbers.min_axis_fraction * sample->unit;
      // Only the lower limit applies before cutting, since a clump may well exceed the upper ones
      // until it is split.
      if (head.head.width < least || head.head.height < least) continue;
      std::vector<NoteheadWithStem> pieces = split_clumps_of_noteheads(head, notehead_mask, staff, switches, numbers);
      // Logged before the loop below moves fields out of the pieces.
      if (pieces.size() >= 2) clump_log.push_back(ClumpCut{s, head, pieces});
      for (NoteheadWithStem& piece : pieces) {
        // The staff is sampled again at the piece's own x, because its lines and unit there may
        // differ from those at the clump's centre.
        const StaffPoint* at = staff.get_at(piece.head.cx);
        if (!at || !plausible(piece.head, at->unit, numbers)) continue;
        Note note;
        // Must come before the next line, which moves the head out of the piece.
        note.staff_position = at->find_position_in_unit_sizes(Point{piece.head.cx, piece.head.cy});
        note.head = std::move(piece.head);
        note.stem = std::move(piece.stem);
        note.stem_direction = piece.stem_direction;
        note.second_stem = std::move(piece.second_stem);
        staff.symbols.emplace_back(std::move(note));
      }
    }
    join_whole_note_sides(staff, first, numbers);
  }
}

}  // namespace kyv::staff
