/*
 * Adds notes to a staff's symbol stream for printed heads that no read note accounts for.
 * chord_heads_rule takes a five-line staff whole or a ten-line grand staff half by half, and lets
 * chordal decide whether spare heads may be used there. add_members pairs the onsets with runs of
 * heads, and members_of works out the new notes while the stream is still untouched. The splice
 * comes last, because slots and members hold plain stream indices that an insertion would shift.
 */
#include "step10/ink/chord_heads.hpp"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>
#include <utility>

#include "music/groups.hpp"
#include "step10/base/thresholds.hpp"
#include "step10/ink/pitch_geometry.hpp"
#include "step10/ink/stem_join.hpp"

namespace kyv::step10 {

namespace chord_heads {

namespace {

using pitch_geometry::Half;
using pitch_geometry::Head;
using pitch_geometry::Slot;
using pitch_geometry::SlotNote;

// A slur or tie belongs to the note it was read on, not to a member beside it.
std::string without_curves(const std::string& articulation) {
  if (articulation == music::EMPTY || articulation == music::NONOTE) return articulation;
  std::string out;
  for (const std::string& part : music::articulation_parts(articulation)) {
    if (part.empty() || part.starts_with("slur") || part.starts_with("tie")) continue;
    if (!out.empty()) out += '_';
    out += part;
  }
  // The kept parts are joined again with "_", so "staccato_slurStart" gives "staccato", and an
  // articulation made of curves alone becomes EMPTY.
  return out.empty() ? music::EMPTY : out;
}

struct Member {
  std::size_t after = 0;  // the stream index the member follows
  music::EncodedSymbol symbol;
};

// The members one pairing of a slot with its heads adds.
void members_of(const music::SymbolStream& stream, const Slot& slot, const Head* heads, std::size_t count, float unit,
                std::optional<Half> half, std::vector<Member>& out, std::vector<std::string>* log) {
  // With no more heads than notes, nothing is left over. An empty slot must leave here too, since
  // front() is called on its notes below.
  if (count <= slot.notes.size() || slot.notes.empty()) return;
  std::vector<Head> run(heads, heads + count);
  // Every note of the onset stands on a head of its own.
  std::vector<std::optional<std::size_t>> note_of(run.size());
  std::set<std::int32_t> taken;
  for (std::size_t k = 0; k < slot.notes.size(); ++k) {
    const SlotNote& n = slot.notes[k];
    if (!n.position) return;
    taken.insert(*n.position);
    // A head already claimed is passed over, so two notes at position 3 need two heads there. If
    // one is missing, the whole slot is given up and adds nothing.
    const auto at = std::find_if(run.begin(), run.end(), [&](const Head& h) {
      return h.position == *n.position && !note_of[static_cast<std::size_t>(&h - run.data())];
    });
    if (at == run.end()) return;
    note_of[static_cast<std::size_t>(at - run.begin())] = k;
  }
  // The highest symbol index of the onset, so new members land behind all of its notes whatever
  // order the slot lists them in.
  std::size_t last = slot.notes.front().symbol;
  for (const SlotNote& n : slot.notes) last = std::max(last, n.symbol);

  const std::vector<stem_join::StemGroup> groups = stem_join::stem_groups_by_stroke(run, true, unit);
  // The read note standing on this stem; with several, the one whose head comes last in the group.
  // Empty means the stem carries leftover heads alone.
  const auto settled_on = [&](const stem_join::StemGroup& g) -> std::optional<std::size_t> {
    std::optional<std::size_t> on;
    for (std::size_t k : g.heads)
      if (note_of[k]) on = note_of[k];
    return on;
  };
  // The largest beam count found on a head of the group in the stem's direction. Empty means
  // unknown, which is not the same as zero beams and matches nothing below.
  const auto beams_of = [&](const stem_join::StemGroup& g) -> std::optional<std::uint8_t> {
    if (!g.direction) return std::nullopt;
    std::optional<std::uint8_t> b;
    for (std::size_t k : g.heads)
      if (const auto v = pitch_geometry::beams_toward(run[k], *g.direction)) b = b ? std::max(*b, *v) : *v;
    return b;
  };
  for (const stem_join::StemGroup& g : groups) {
    std::optional<std::size_t> on_stem = settled_on(g);
    if (!on_stem && g.direction) {
      // Another voice's stem at the onset: a head on it takes the value of a
      // read note on the opposite stem with as many beams.
      const std::optional<std::uint8_t> own = beams_of(g);
      for (const stem_join::StemGroup& other : groups) {
        const std::optional<std::size_t> on = settled_on(other);
        if (!on || !other.direction || *other.direction == *g.direction) continue;
        const std::optional<std::uint8_t> theirs = beams_of(other);
        if (!own || !theirs || *own != *theirs) continue;
        on_stem = on;
        break;
      }
    }
    if (!on_stem) continue;
    const music::EncodedSymbol& read = stream[slot.notes[*on_stem].symbol];
    if (!read.rhythm.starts_with("note")) continue;
    for (std::size_t k : g.heads) {
      // The set also holds positions filled earlier in this call, so a position gets one new note
      // at most and a spare unison head adds none.
      if (note_of[k] || taken.contains(run[k].position)) continue;
      // A second beside the read note is as often the other voice's note on
      // the same stem line, of another value: left to the stem join.
      if (std::abs(run[k].position - *slot.notes[*on_stem].position) == 1) continue;
      // The clef is looked up at the read note's index, not at the start of the stream; without
      // one the head has no pitch and is skipped.
      const pitch_geometry::ClefAndKey in_force =
          pitch_geometry::clef_and_key_at(stream, slot.notes[*on_stem].symbol, half);
      if (!in_force.clef) continue;
      const std::optional<pitch_geometry::SpelledPitch> spelled =
          pitch_geometry::pitch_at_position(run[k].position, *in_force.clef, in_force.key);
      if (!spelled) continue;
      taken.insert(run[k].position);
      music::EncodedSymbol member(read.rhythm, spelled->pitch, music::EMPTY, without_curves(read.articulation),
                                  read.position);
      // The stem comes from the head's own group, so a note of the opposite voice points the other
      // way from the note whose value it copies.
      member.stem = stem_join::stem_code(g.direction);
      member.hidden_tuplet = read.hidden_tuplet;
      out.push_back({last, std::move(member)});
      if (log)
        log->push_back(music::printf_string("%s pos %d beside %s at x %.0f", spelled->pitch.c_str(),
                                            static_cast<int>(run[k].position), read.pitch.c_str(),
                                            static_cast<double>(run[k].x)));
    }
  }
}

}  // namespace

// A half counts its own notes alone: an onset with two upper and two lower notes is no chord of
// three for either half.
bool chordal(const music::SymbolStream& stream, std::optional<Half> half) {
  std::size_t chords = 0;
  for (const Slot& slot : pitch_geometry::slots_of(stream, half.has_value())) {
    const auto own = std::count_if(slot.notes.begin(), slot.notes.end(), [&](const SlotNote& n) {
      return !half || stream[n.symbol].position == half_name(*half);
    });
    if (own >= 3 && ++chords >= kChordalOnsets) return true;
  }
  return false;
}

std::size_t add_members(music::SymbolStream& stream, const std::vector<Head>& heads, const std::vector<float>* bar_xs,
                        float unit, std::optional<Half> half, std::vector<std::string>* log) {
  if (!(unit > 0.0f) || stream.empty() || heads.empty()) return 0;
  std::vector<Slot> slots;
  for (Slot& slot : pitch_geometry::slots_of(stream, half.has_value())) {
    if (half)
      std::erase_if(slot.notes, [&](const SlotNote& n) { return stream[n.symbol].position != half_name(*half); });
    if (!slot.notes.empty()) slots.push_back(std::move(slot));
  }
  const float merge_width = pitch_geometry_thresholds().merge_units * unit;
  std::vector<Member> members;
  for (const pitch_geometry::Pairing& p : pitch_geometry::align_slots(slots, heads, bar_xs, merge_width))
    if (p.slot && p.heads) members_of(stream, *p.slot, p.heads, p.count, unit, half, members, log);
  // Inserted from the end, so that every earlier index still holds.
  std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) { return a.after > b.after; });
  for (Member& m : members) {
    // Members of one onset share the same index, so they end up in reverse order: A then B after
    // index 5 gives chord, B, chord, A at 6 to 9.
    const auto at = stream.begin() + static_cast<std::ptrdiff_t>(m.after + 1);
    const auto joiner = stream.insert(at, music::EncodedSymbol("chord"));
    stream.insert(joiner + 1, std::move(m.symbol));
  }
  return members.size();
}

}  // namespace chord_heads

ChordHeadsResult chord_heads_rule(music::SymbolStream stream, const staff::Staff& staff, bool log) {
  ChordHeadsResult r{std::move(stream), 0, {}};
  if (staff.kind == staff::StaffKind::one_line || staff.samples.empty()) return r;
  const std::size_t lines = staff.samples.front().ys.size();
  std::vector<std::string>* lines_out = log ? &r.log_lines : nullptr;
  const std::vector<pitch_geometry::Head> heads = pitch_geometry::collect_heads(staff);
  const std::vector<float>* bar_xs = pitch_geometry::printed_bar_xs(staff);
  if (!staff.grand_staff && lines == 5) {
    if (chord_heads::chordal(r.stream, std::nullopt))
      r.added = chord_heads::add_members(r.stream, heads, bar_xs, staff.unit, std::nullopt, lines_out);
  } else if (staff.grand_staff && lines == 10) {
    const pitch_geometry::PairHeads halves = pitch_geometry::split_pair_heads(staff, heads);
    // The lower half runs on the stream the upper half may already have grown. Its slots are built
    // afresh, so the indices fit, and added upper notes do not count toward its chords.
    for (const pitch_geometry::Half half : {pitch_geometry::Half::upper, pitch_geometry::Half::lower})
      if (chord_heads::chordal(r.stream, half))
        r.added += chord_heads::add_members(r.stream, half == pitch_geometry::Half::upper ? halves.upper : halves.lower,
                                            bar_xs, staff.unit, half, lines_out);
  }
  return r;
}

}  // namespace kyv::step10
