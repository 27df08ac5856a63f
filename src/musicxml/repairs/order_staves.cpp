/*
 * Measures are tested one by one, and one whose notes step back to a lower staff is rebuilt from a
 * list of notes with their onsets, written out one staff at a time. The verdict function tries the
 * rebuild without forwards first and with them only if allowed, and order_staves then repeats the
 * variant that succeeded. A rebuild is all or nothing: whatever cannot be placed makes it return
 * none, and the measure keeps its order but loses its beams.
 */
#include "musicxml/repairs/order_staves.hpp"

#include <algorithm>
#include <set>

#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

// Looks at notes only; equal staves in a row pass, and so does a range without notes.
bool staves_ascend(const std::vector<MeasureElement>& elements, std::size_t from, std::size_t to) {
  std::int32_t previous = 0;
  bool first = true;
  for (std::size_t i = from; i < to; ++i)
    if (const Note* n = std::get_if<Note>(&elements[i])) {
      if (!first && n->staff < previous) return false;
      previous = n->staff;
      first = false;
    }
  return true;
}

// A note of the stretch with where it starts and how far it moves the position.
struct Placed {
  std::size_t index = 0;
  std::int64_t onset = 0;
  std::int64_t length = 0;
  std::vector<std::size_t> attributes;  // travelling with the note
};

}  // namespace

std::optional<std::vector<MeasureElement>> regroup_by_staff(const std::vector<MeasureElement>& elements,
                                                            bool forwards) {
  std::optional<std::size_t> first;
  for (std::size_t i = 0; i < elements.size() && !first; ++i) {
    // Positions are counted from the first note, so a backup or forward ahead of it rules the
    // rebuild out.
    if (std::holds_alternative<Note>(elements[i]))
      first = i;
    else if (std::holds_alternative<Backup>(elements[i]) || std::holds_alternative<Forward>(elements[i]))
      return std::nullopt;
  }
  if (!first) return std::nullopt;
  std::size_t last = *first;
  // A forward after the last note or backup is left out of the stretch and copied unchanged with
  // the tail.
  for (std::size_t i = *first; i < elements.size(); ++i)
    if (std::holds_alternative<Note>(elements[i]) || std::holds_alternative<Backup>(elements[i])) last = i;
  const std::size_t end = last + 1;
  if (staves_ascend(elements, *first, end)) return std::nullopt;

  std::vector<Placed> notes;
  std::vector<std::size_t> pending;  // attributes waiting for their note
  std::int64_t position = 0;
  std::optional<std::int32_t> leader_staff;
  for (std::size_t i = *first; i < end; ++i) {
    const MeasureElement& e = elements[i];
    if (std::holds_alternative<Direction>(e) || std::holds_alternative<Barline>(e) || std::holds_alternative<Print>(e))
      return std::nullopt;
    if (const Forward* f = std::get_if<Forward>(&e)) {
      if (!forwards) return std::nullopt;
      position += f->duration;
    } else if (const Backup* b = std::get_if<Backup>(&e)) {
      position -= b->duration;
    } else if (std::holds_alternative<Attributes>(e)) {
      pending.push_back(i);
    } else if (const Note* n = std::get_if<Note>(&e)) {
      if (n->chord) {
        // A chord member has to follow its leader directly, so one on another staff cannot be
        // regrouped.
        if (leader_staff != n->staff || notes.empty()) return std::nullopt;
        notes.push_back(Placed{i, notes.back().onset, 0, {}});
        continue;
      }
      if (!n->grace && !n->duration) return std::nullopt;
      Placed p{i, position, n->grace ? 0 : *n->duration, {}};
      for (auto it = pending.begin(); it != pending.end();) {
        const Attributes& a = std::get<Attributes>(elements[*it]);
        std::set<std::int32_t> staves;
        for (const Clef& c : a.clefs) staves.insert(c.number);
        // Attributes whose clefs name one staff wait for a note of that staff; those with no
        // clefs, or clefs for several staves, go with the next note that is not a chord member.
        if (staves.size() != 1 || *staves.begin() == n->staff) {
          p.attributes.push_back(*it);
          it = pending.erase(it);
        } else {
          ++it;
        }
      }
      position += p.length;
      leader_staff = n->staff;
      notes.push_back(std::move(p));
    }
  }
  // Attributes that found no note would be lost in the rewrite.
  if (!pending.empty()) return std::nullopt;
  const std::int64_t end_position = position;

  std::set<std::int32_t> staves;
  for (const Placed& p : notes) staves.insert(std::get<Note>(elements[p.index]).staff);
  std::vector<MeasureElement> out(elements.begin(), elements.begin() + std::ptrdiff_t(*first));
  std::int64_t v = 0;
  // Brings the write position v to target, and fails where that takes a forward that is not
  // allowed. Staff 2 with length 4 at 0, a backup of 4, then staff 1 with length 4 at 0 becomes
  // staff 1, a backup of 4, staff 2. Without that first backup staff 1 starts at 4, and only a
  // forward can reach it.
  const auto move_to = [&](std::int64_t target) {
    if (v < target) {
      if (!forwards) return false;
      out.emplace_back(Forward{target - v});
    } else if (target < v) {
      out.emplace_back(Backup{v - target});
    }
    v = target;
    return true;
  };
  for (std::int32_t staff : staves)
    for (const Placed& p : notes) {
      const Note& n = std::get<Note>(elements[p.index]);
      if (n.staff != staff) continue;
      // For a chord member v already stands past the leader, so moving to its onset would put a
      // backup inside the chord.
      if (!n.chord && !move_to(p.onset)) return std::nullopt;
      for (std::size_t a : p.attributes) out.push_back(elements[a]);
      out.push_back(n);
      v += p.length;
    }
  // The tail was written for the position where the stretch ended, so that position is restored
  // before it is copied.
  if (!move_to(end_position)) return std::nullopt;
  out.insert(out.end(), elements.begin() + std::ptrdiff_t(end), elements.end());
  return out;
}

StaffOrderVerdict staff_order_verdict(const std::vector<MeasureElement>& elements, bool forwards_allowed) {
  if (staves_ascend(elements, 0, elements.size())) return StaffOrderVerdict::in_order;
  if (regroup_by_staff(elements, false)) return StaffOrderVerdict::regrouped;
  if (forwards_allowed && regroup_by_staff(elements, true)) return StaffOrderVerdict::regrouped_with_forwards;
  return StaffOrderVerdict::kept;
}

std::vector<Part> order_staves(std::vector<Part> parts, bool staff_order_forward) {
  for (Part& part : parts)
    for (Measure& m : part.measures) {
      switch (staff_order_verdict(m.elements, staff_order_forward)) {
        case StaffOrderVerdict::in_order:
          break;
        case StaffOrderVerdict::regrouped:
          // The dereference relies on the verdict having just succeeded with the same elements and
          // flag.
          m.elements = *regroup_by_staff(m.elements, false);
          break;
        case StaffOrderVerdict::regrouped_with_forwards:
          m.elements = *regroup_by_staff(m.elements, true);
          break;
        case StaffOrderVerdict::kept:
          for (MeasureElement& e : m.elements)
            if (Note* n = std::get_if<Note>(&e)) n->beams.clear();
          break;
      }
    }
  return parts;
}

}  // namespace kyv::musicxml
