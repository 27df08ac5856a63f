#include "step10/ink/pitch_geometry.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/pitch_letters.hpp"
#include "music/duration.hpp"
#include "music/groups.hpp"
#include "music/keys.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

PitchGeometryResult pitch_geometry_rule(music::SymbolStream stream, const staff::Staff& staff, bool debug,
                                        bool slipped_sign) {
  PitchGeometryResult r{std::move(stream), {}, 0};
  if (staff.kind == staff::StaffKind::one_line || staff.samples.empty()) return r;
  const std::size_t lines = staff.samples.front().ys.size();
  std::vector<std::string>* log = debug ? &r.log_lines : nullptr;
  const std::vector<pitch_geometry::Head> heads = pitch_geometry::collect_heads(staff);
  if (!staff.grand_staff && lines == 5) {
    r.respelled = pitch_geometry::pitch_geometry_pass(r.stream, heads, pitch_geometry::printed_bar_xs(staff), log,
                                                      slipped_sign, staff.unit);
  } else if (staff.grand_staff && lines == 10) {
    const pitch_geometry::PairHeads halves = pitch_geometry::split_pair_heads(staff, heads);
    r.respelled = pitch_geometry::pitch_geometry_pair_pass(r.stream, halves, pitch_geometry::printed_bar_xs(staff), log,
                                                           slipped_sign, staff.unit);
  }
  return r;
}

namespace pitch_geometry {

namespace {

// The slots aligned with the heads, each pairing corrected; `half` as for
// correct_slot.
std::size_t correct_slots(music::SymbolStream& stream, const std::vector<Slot>& slots, const std::vector<Head>& heads,
                          const std::vector<float>* bar_xs, std::vector<std::string>* log, bool slipped_sign,
                          float unit, std::optional<Half> half) {
  if (slots.empty() || heads.empty()) return 0;
  const float merge_width = pitch_geometry_thresholds().merge_units * unit;
  std::size_t respelled = 0;
  for (const Pairing& p : align_slots(slots, heads, bar_xs, merge_width))
    if (p.slot && p.heads && p.count > 0)
      respelled += correct_slot(stream, *p.slot, p.heads, p.count, log, slipped_sign, half);
  return respelled;
}

// A quarter or shorter: a solid head, whose centre stands on its line or
// space; an open head's ring reads a step off as often as the decoder does.
bool filled_head(std::string_view rhythm) {
  if (!rhythm.starts_with("note_")) return false;
  const std::optional<music::LeadingNumber> value = music::read_leading_number(rhythm.substr(5));
  return value && value->value >= 4;
}

// The note spelled as its head's place: 1 when that changes it, else 0.
std::size_t respell(music::EncodedSymbol& note, const SpelledPitch& spelled, std::int32_t read, std::int32_t head,
                    std::vector<std::string>* log) {
  if (spelled.pitch == note.pitch && spelled.lift == note.lift) return 0;
  if (log)
    log->push_back(music::printf_string("pitch_geometry: %s pos %d -> %s%s pos %d (d=%d)", note.pitch.c_str(),
                                        static_cast<int>(read), spelled.pitch.c_str(),
                                        spelled.lift == music::EMPTY ? "" : spelled.lift.c_str(),
                                        static_cast<int>(head), static_cast<int>(std::int64_t{head} - read)));
  note.pitch = spelled.pitch;
  note.lift = spelled.lift;
  return 1;
}

// Notes of an onset off every head, as many as the heads left to them: each
// a step or two off the head in the same order goes to it, as one note left
// over goes to the one head left. Any note further off, read with a sign, or
// on an open head of a lone staff, or two heads in one place, leave them all.
std::size_t correct_in_order(music::SymbolStream& stream, std::vector<const SlotNote*> notes, std::vector<Head> left,
                             std::vector<std::string>* log, std::optional<Half> half) {
  if (notes.size() != left.size()) return 0;
  for (const SlotNote* n : notes)
    if (!n->position) return 0;
  // Stable, so that notes (heads) in one place keep the order they were read in.
  std::stable_sort(notes.begin(), notes.end(),
                   [](const SlotNote* a, const SlotNote* b) { return *a->position < *b->position; });
  std::stable_sort(left.begin(), left.end(), [](const Head& a, const Head& b) { return a.position < b.position; });
  std::vector<SpelledPitch> spelled;
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const music::EncodedSymbol& note = stream[notes[i]->symbol];
    const std::int64_t d = std::int64_t{left[i].position} - *notes[i]->position;
    if (std::abs(d) > 2 || note.lift != music::EMPTY || !(half || filled_head(note.rhythm))) return 0;
    if (i > 0 && left[i].position == left[i - 1].position) return 0;
    const ClefAndKey in_force = clef_and_key_at(stream, notes[i]->symbol, half);
    if (!in_force.clef) return 0;
    const std::optional<SpelledPitch> at = pitch_at_position(left[i].position, *in_force.clef, in_force.key);
    if (!at) return 0;
    spelled.push_back(*at);
  }
  std::size_t respelled = 0;
  for (std::size_t i = 0; i < notes.size(); ++i)
    respelled += respell(stream[notes[i]->symbol], spelled[i], *notes[i]->position, left[i].position, log);
  return respelled;
}

}  // namespace

std::size_t pitch_geometry_pass(music::SymbolStream& stream, const std::vector<Head>& heads,
                                const std::vector<float>* bar_xs, std::vector<std::string>* log, bool slipped_sign,
                                float unit) {
  if (!(unit > 0.0f) || stream.empty()) return 0;
  return correct_slots(stream, slots_of(stream, false), heads, bar_xs, log, slipped_sign, unit, std::nullopt);
}

PairHeads split_pair_heads(const staff::Staff& staff, const std::vector<Head>& heads) {
  PairHeads out;
  for (const Head& h : heads) {
    const staff::StaffPoint* at = staff.get_at(h.x);
    if (at == nullptr || at->ys.size() != 10) continue;
    // Heads were placed on the two staves before they were fused, so each
    // keeps its own staff's position; the gap's middle tells which staff.
    (h.y < (at->ys[4] + at->ys[5]) / 2.0f ? out.upper : out.lower).push_back(h);
  }
  return out;
}

std::size_t pitch_geometry_pair_pass(music::SymbolStream& stream, const PairHeads& heads,
                                     const std::vector<float>* bar_xs, std::vector<std::string>* log, bool slipped_sign,
                                     float unit) {
  if (!(unit > 0.0f) || stream.empty()) return 0;
  const std::vector<Slot> slots = slots_of(stream, true);
  std::size_t respelled = 0;
  for (const Half half : {Half::upper, Half::lower}) {
    // The onsets of one half, each with its own notes only.
    std::vector<Slot> own;
    for (const Slot& slot : slots) {
      Slot part{{}, false, slot.bar};
      for (const SlotNote& n : slot.notes)
        if (stream[n.symbol].position == half_name(half)) part.notes.push_back(n);
      if (!part.notes.empty()) own.push_back(std::move(part));
    }
    const std::vector<Head>& mine = half == Half::upper ? heads.upper : heads.lower;
    respelled += correct_slots(stream, own, mine, bar_xs, log, slipped_sign, unit, half);
  }
  return respelled;
}

std::size_t correct_slot(music::SymbolStream& stream, const Slot& slot, const Head* heads, std::size_t count,
                         std::vector<std::string>* log, bool slipped_sign, std::optional<Half> half) {
  std::vector<Head> left(heads, heads + count);
  std::vector<const SlotNote*> unsettled;
  std::size_t settled = 0;
  for (const SlotNote& n : slot.notes) {
    if (n.position && !left.empty()) {
      const auto at = std::find_if(left.begin(), left.end(), [&](const Head& h) { return h.position == *n.position; });
      if (at != left.end()) {
        left.erase(at);
        ++settled;
        continue;
      }
    }
    unsettled.push_back(&n);
  }
  if (slot.notes.size() == 2 && count == 2 && settled == 0) return correct_in_order(stream, unsettled, left, log, half);
  // A chord of a pair's half read partly on its heads: the members read off
  // them, as many as the heads left, were read a step or two off those heads
  // (piano chords are read so) and go to them in order. A pair's heads were
  // placed on their own staff; on a lone staff two notes left over keep the
  // near rules below.
  if (half && settled > 0 && unsettled.size() >= 2 && left.size() == unsettled.size())
    if (const std::size_t moved = correct_in_order(stream, unsettled, left, log, half)) return moved;
  if (unsettled.empty() || slot.notes.size() > count || (slot.notes.size() >= 2 && settled == 0) || left.empty())
    return 0;

  const std::int32_t tolerance = pitch_geometry_thresholds().near_tolerance;
  // The decoder reads no further out than the second ledger line (its
  // training music stops there): a note it read on that line or past it
  // stands where its head further out is. A head past that line was read
  // nearer the staff than it stands, so the note nearest it moves out to it
  // when the decoder read that note off the staff too: over a note read
  // inside the staff such a head may be a neighbouring staff's, as one
  // between the staves of a pair may be, where only the note read at the
  // line moves. Above a braced pair no other staff's heads stand (they were
  // split between the pair's staves and the staff above it), so there a head
  // past that line takes the note read far below it even inside the staff.
  // One note left over beside the one head left was read a step or two off
  // that head: the pair's lower voices and piano chords are read so, and the
  // head stands where it is printed. On a lone staff only a solid head is
  // trusted so near; a pair's heads, open ones too, were placed on their own
  // staff before it was fused. Where the onset's other notes settled on their
  // heads and more heads are left (notes the decoder missed), the note left
  // over goes so to a head one step off it when no other head left stands
  // within two steps of it. A note read with a sign is the slipped-sign
  // rung's to move.
  const std::int32_t outer = pitch_geometry_thresholds().outer_steps;
  constexpr std::int32_t kBottomLine = 1, kMiddleLine = 5, kTopLine = 9;
  const bool out_above = !half || *half == Half::upper, out_below = !half || *half == Half::lower;
  std::size_t respelled = 0;
  for (const SlotNote* n : unsettled) {
    if (!n->position) continue;
    const std::int32_t p = *n->position;
    const Head* nearest = &left.front();
    for (const Head& h : left)
      if (std::abs(static_cast<std::int64_t>(h.position) - p) <
          std::abs(static_cast<std::int64_t>(nearest->position) - p))
        nearest = &h;
    const ClefAndKey in_force = clef_and_key_at(stream, n->symbol, half);
    if (!in_force.clef) continue;
    const std::optional<SpelledPitch> spelled = pitch_at_position(nearest->position, *in_force.clef, in_force.key);
    if (!spelled) continue;
    music::EncodedSymbol& note = stream[n->symbol];
    const std::int64_t d = static_cast<std::int64_t>(nearest->position) - p;
    const bool slipped =
        slipped_sign && (d == 1 || d == -1) && slipped_sign_fits(note.pitch, note.lift, in_force.key, *spelled);
    const std::int32_t h = nearest->position;
    const bool past_line = h - kMiddleLine > outer;
    const bool above = d > 0 && (p - kMiddleLine >= outer || (p > kTopLine && out_above && past_line) ||
                                 (half == Half::upper && past_line && d > tolerance));
    const bool below = d < 0 && (kMiddleLine - p >= outer || (p < kBottomLine && out_below && kMiddleLine - h > outer));
    const bool further_out = above || below;
    const bool others_far = std::none_of(left.begin(), left.end(), [&](const Head& o) {
      return &o != nearest && std::abs(static_cast<std::int64_t>(o.position) - p) <= 2;
    });
    const bool one_left = left.size() == 1 || (settled > 0 && std::abs(d) <= 1 && others_far);
    const bool lone = unsettled.size() == 1 && one_left && std::abs(d) <= 2 && note.lift == music::EMPTY &&
                      (half || filled_head(note.rhythm));
    if (!slipped && !further_out && !lone && -d <= tolerance) continue;
    respelled += respell(note, *spelled, p, nearest->position, log);
  }
  return respelled;
}

ClefAndKey clef_and_key_at(const music::SymbolStream& stream, std::size_t index, std::optional<Half> half) {
  ClefAndKey out;
  for (std::size_t i = 0; i <= index && i < stream.size(); ++i) {
    const std::string& rhythm = stream[i].rhythm;
    if (rhythm.starts_with("clef")) {
      if (!half || stream[i].position == half_name(*half)) out.clef = rhythm;
    } else if (rhythm.starts_with("keySignature")) {
      out.key.fill(0);
      parse_key_signature(rhythm, out.key);
    }
  }
  return out;
}

void parse_key_signature(std::string_view rhythm, KeyAlterations& key) {
  if (!rhythm.starts_with("keySignature_")) return;
  const std::int32_t fifths = key_signature_fifths(rhythm).value_or(0);
  for (std::size_t step = 0; step < core::kStepLetters.size(); ++step)
    if (music::key_alters_step(fifths, core::kStepLetters[step])) key[step] = fifths > 0 ? 1 : -1;
}

std::optional<SpelledPitch> pitch_at_position(std::int32_t position, std::string_view clef, const KeyAlterations& key) {
  const std::optional<std::int32_t> base = clef_base_step(clef);
  if (!base) return std::nullopt;
  const std::int64_t wide = std::int64_t{position} + *base;
  if (wide < -100000000 || wide > 100000000) return std::nullopt;  // no staff reaches so far
  const auto s = static_cast<std::int32_t>(wide);
  const std::int32_t letter = floor_mod(s, 7);
  SpelledPitch out;
  out.pitch = std::string(1, core::kStepLetters[static_cast<std::size_t>(letter)]) + std::to_string(floor_div(s, 7));
  out.lift = alter_name(key[static_cast<std::size_t>(letter)]);
  if (out.lift.empty()) out.lift = music::EMPTY;
  return out;
}

bool slipped_sign_fits(std::string_view pitch, std::string_view lift, const KeyAlterations& key,
                       const SpelledPitch& at_head) {
  if (pitch.empty() || at_head.pitch.empty()) return false;
  if (lift != "#" && lift != "b") return false;
  if (at_head.lift != lift) return false;
  const std::optional<std::int32_t> letter = letter_step(pitch[0]);
  if (!letter || key[static_cast<std::size_t>(*letter)] != 0) return false;
  if (lift == "#") return pitch[0] == 'E' || pitch[0] == 'B';
  return pitch[0] == 'F' || pitch[0] == 'C';
}

}  // namespace pitch_geometry
}  // namespace kyv::step10
