/*
 * Corrects finished measures in place, working from a running position that notes advance and
 * backups take back. regroup_voices rewrites a measure whose voices do not lie over each other,
 * apply_stem_voices works out each bar's length and hands it to the ladder, and
 * mark_pickup_measure compares what the first measure holds with its time signature. The functions
 * share no state beyond the measures they are given, and where the notation cannot be read they
 * leave the measure alone or keep the last value that could be read.
 */
#include "musicxml/streams/finishing.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "config/text_rules.hpp"

namespace kyv::musicxml {

namespace {

using music::Fraction;
// Sums and products of 64-bit durations can outgrow 64 bits, so they are taken in 128.
__extension__ typedef __int128 Wide;

// A whole decimal integer text, leading blanks and a sign allowed.
std::optional<std::int64_t> whole_integer(const std::string& text) {
  // The lowest 32-bit value stands for "no number", so a text that reads as exactly that value
  // gives nothing too.
  constexpr std::int32_t kNo = std::numeric_limits<std::int32_t>::min();
  const std::int32_t v = config::whole_int_from_text(text.c_str(), kNo);
  if (v == kNo) return std::nullopt;
  return v;
}

// A plain run of 1 to 7 decimal digits whose value lies in 1..1000000.
std::optional<std::int64_t> plain_count(const std::string& text) {
  // The length limit keeps std::stoll from throwing on overflow. "0000004" gives 4, while "3+2", "
  // 4" and "9999999" give nothing.
  if (text.empty() || text.size() > 7 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const std::int64_t v = std::stoll(text);
  if (v < 1 || v > 1000000) return std::nullopt;
  return v;
}

}  // namespace

// Notes of 4 and 4, a backup of 8 and a note of 4 give 8, not 12. The position may fall below 0,
// but the result cannot.
std::int64_t content_length(const Measure& m) {
  std::int64_t position = 0;
  std::int64_t furthest = 0;
  for (const MeasureElement& e : m.elements) {
    if (const Forward* f = std::get_if<Forward>(&e))
      position += f->duration;
    else if (const Backup* b = std::get_if<Backup>(&e))
      position -= b->duration;
    else if (const Note* n = std::get_if<Note>(&e); n != nullptr && !n->chord && !n->grace && n->duration)
      position += *n->duration;
    furthest = std::max(furthest, position);
  }
  return furthest;
}

bool staves_interleave(const Measure& measure) {
  int runs = 0;
  std::int32_t last = 0;
  for (const MeasureElement& e : measure.elements) {
    const Note* n = std::get_if<Note>(&e);
    if (n == nullptr || n->chord || n->grace) continue;
    // The check on runs lets the first note open a run even if its staff equals the starting value
    // of last.
    if (runs == 0 || n->staff != last) ++runs;
    last = n->staff;
  }
  return runs >= 3;
}

// All checks come before the first write, so an early return leaves the measure untouched. A
// forward or a timed note without a duration ends the attempt, since the rewrite lays each voice's
// notes end to end and could not keep a gap.
void regroup_voices(Measure& measure) {
  // Voices in order of first appearance, with how far each reaches and how
  // long its notes are together.
  std::vector<std::string> voices;
  std::vector<std::int64_t> ends;
  std::vector<std::int64_t> totals;
  const auto voice_index = [&](const std::string& v) {
    return std::size_t(std::find(voices.begin(), voices.end(), v) - voices.begin());
  };

  std::int64_t position = 0;
  std::int64_t far = 0;
  bool overlapping = false;
  std::optional<std::size_t> first_note;
  std::size_t last_note = 0;
  const Note* leader = nullptr;
  for (std::size_t i = 0; i < measure.elements.size(); ++i) {
    const MeasureElement& e = measure.elements[i];
    if (const Backup* b = std::get_if<Backup>(&e)) {
      position -= b->duration;
      continue;
    }
    if (std::holds_alternative<Forward>(e)) return;
    const Note* n = std::get_if<Note>(&e);
    if (n == nullptr) continue;
    if (!first_note) first_note = i;
    last_note = i;
    if (n->grace) continue;
    if (!n->duration) return;
    if (n->chord) {
      // Sorting by voice would part this chord member from the note it hangs on.
      if (leader == nullptr || leader->voice != n->voice) return;
      continue;
    }
    const std::size_t v = voice_index(n->voice);
    const std::int64_t d = *n->duration;
    if (v == voices.size()) {
      voices.push_back(n->voice);
      ends.push_back(position + d);
      totals.push_back(d);
    } else {
      // The voice starts again before its own earlier notes have ended.
      if (position < ends[v]) overlapping = true;
      ends[v] = std::max(ends[v], position + d);
      totals[v] += d;
    }
    position += d;
    far = std::max(far, position);
    leader = n;
  }
  if (!first_note) return;

  const std::int64_t longest = voices.empty() ? 0 : *std::max_element(totals.begin(), totals.end());
  // Voices of 8 and 8 with a backup of 8 reach 8, so the longest voice fills the bar and nothing
  // changes. Without the backup they reach 16, and 8 < 16 goes on to the rewrite.
  if (longest >= far && !overlapping) return;
  Wide sum = 0;
  for (const std::int64_t t : totals) sum += t;
  // The notes follow one another without a gap while moving between staves, as one line does, so
  // they keep their order.
  if (sum == far && !overlapping && staves_interleave(measure)) return;
  // The rewrite copies only notes of listed voices. A voice made of grace notes alone is not
  // listed, and it or any other element between the notes would be lost, so both stop here.
  for (std::size_t i = *first_note; i <= last_note; ++i) {
    const MeasureElement& e = measure.elements[i];
    if (const Note* n = std::get_if<Note>(&e)) {
      if (voice_index(n->voice) == voices.size()) return;
    } else if (!std::holds_alternative<Backup>(e)) {
      return;
    }
  }

  std::vector<MeasureElement> rewritten(measure.elements.begin(), measure.elements.begin() + *first_note);
  for (std::size_t v = 0; v < voices.size(); ++v) {
    // Going back by the whole length of the voice before brings each voice to the same start.
    // Totals of 8 and 4 give voice one, a backup of 8, then voice two; the old backups are not
    // copied.
    if (v > 0) rewritten.emplace_back(Backup{totals[v - 1]});
    for (std::size_t i = *first_note; i <= last_note; ++i)
      if (const Note* n = std::get_if<Note>(&measure.elements[i]); n != nullptr && n->voice == voices[v])
        rewritten.push_back(measure.elements[i]);
  }
  rewritten.insert(rewritten.end(), measure.elements.begin() + last_note + 1, measure.elements.end());
  measure.elements = std::move(rewritten);
}

void apply_stem_voices(std::vector<Measure>& measures, std::int64_t whole_divisions, const Fraction& opening_bar_length,
                       const stem_voices::StemSwitches& switches, bool own_bar, BarLadder ladder) {
  // The bar length carries over from measure to measure until a readable time signature replaces
  // it. With 16 divisions to the whole, 3/4 gives 3 * 16 / 4 = 12.
  Fraction bar = opening_bar_length * Fraction(whole_divisions);
  for (Measure& m : measures) {
    for (const MeasureElement& e : m.elements) {
      const Attributes* a = std::get_if<Attributes>(&e);
      if (a == nullptr || !a->time) continue;
      const std::optional<std::int64_t> beats = whole_integer(a->time->beats);
      const std::optional<std::int64_t> beat_type = whole_integer(a->time->beat_type);
      if (!beats || !beat_type || *beat_type <= 0) continue;
      bar = Fraction(*beats) * Fraction(whole_divisions, *beat_type);
    }
    std::int64_t length = 0;
    if (own_bar) {
      if (m.elements.empty()) continue;
      length = content_length(m);
    } else {
      // With 4 divisions to the whole, 3/8 comes to 3/2 and cannot be given as an integer length.
      if (bar.den != 1) continue;
      length = bar.num;
    }
    if (length > 0) (void)ladder(m, length, switches);
  }
}

void mark_pickup_measure(std::vector<Measure>& measures) {
  if (measures.empty()) return;
  Measure& first = measures.front();
  std::optional<std::int64_t> divisions;
  bool metered = false;
  std::int64_t beats = 0;
  std::int64_t beat_type = 0;
  for (const MeasureElement& e : first.elements) {
    const Attributes* a = std::get_if<Attributes>(&e);
    if (a == nullptr) continue;
    // The last positive divisions and the last readable time in the measure win; senza misura
    // cancels a time read before it.
    if (a->divisions && *a->divisions > 0) divisions = a->divisions;
    if (!a->time) continue;
    if (a->time->senza_misura) {
      metered = false;
      continue;
    }
    const std::optional<std::int64_t> b = plain_count(a->time->beats);
    const std::optional<std::int64_t> t = plain_count(a->time->beat_type);
    if (b && t) {
      metered = true;
      beats = *b;
      beat_type = *t;
    }
  }
  if (!divisions || !metered) return;

  Wide position = 0;
  Wide leader_start = 0;
  Wide reach = 0;
  for (const MeasureElement& e : first.elements) {
    if (const Forward* f = std::get_if<Forward>(&e)) {
      position += f->duration;
    } else if (const Backup* b = std::get_if<Backup>(&e)) {
      // The position is held at 0 here, unlike in content_length.
      position = std::max<Wide>(0, position - b->duration);
    } else if (const Note* n = std::get_if<Note>(&e); n != nullptr && !n->grace && n->duration) {
      if (n->chord) {
        // A chord member is measured from its leader's start, so one longer than the leader
        // extends the reach.
        reach = std::max(reach, leader_start + *n->duration);
      } else {
        leader_start = position;
        position += *n->duration;
      }
    }
    reach = std::max(reach, position);
  }
  // Compares reach / (4 * divisions) with beats / beat_type without dividing. In 3/4 with
  // divisions 2, one quarter gives 4 * 2 = 8 < 24 and is marked; a full bar gives 4 * 6 = 24 and
  // is not. A measure that reaches nowhere is not marked either.
  if (reach > 0 && Wide(beat_type) * reach < Wide(beats) * 4 * *divisions) first.implicit = true;
}

}  // namespace kyv::musicxml
