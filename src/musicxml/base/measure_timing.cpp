/*
 * Does the time and pitch arithmetic for single measures, in whole divisions. Onsets come from one
 * walk over the elements with a running position, while note types and rests come from exact
 * integer ratios of a length to the divisions. A gap is split into rest values first, and
 * rest_note then turns each value into a note.
 */
#include "musicxml/base/measure_timing.hpp"

#include <limits>
#include <utility>

#include "music/rests.hpp"

namespace kyv::musicxml::choir {

namespace {

// Products such as 16 times a 64-bit length can overflow 64 bits, so they are formed in this type.
__extension__ typedef __int128 Wide;

}  // namespace

std::optional<std::int32_t> step_semitone(std::string_view step) {
  static constexpr struct {
    const char* step;
    std::int32_t semitone;
  } kSteps[] = {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5}, {"G", 7}, {"A", 9}, {"B", 11}};
  for (const auto& s : kSteps)
    if (step == s.step) return s.semitone;
  return std::nullopt;
}

bool is_mark(const MeasureElement& element) {
  // Defined by exclusion: an alternative added to MeasureElement counts as a mark unless it is
  // listed here.
  return !std::holds_alternative<Note>(element) && !std::holds_alternative<Backup>(element) &&
         !std::holds_alternative<Forward>(element);
}

std::vector<std::int64_t> element_onsets(const Measure& measure) {
  std::vector<std::int64_t> onsets;
  onsets.reserve(measure.elements.size());
  std::int64_t position = 0;
  std::int64_t last_note = 0;
  for (const MeasureElement& e : measure.elements) {
    if (const Forward* f = std::get_if<Forward>(&e)) {
      position += f->duration;
      onsets.push_back(position);
    } else if (const Backup* b = std::get_if<Backup>(&e)) {
      position -= b->duration;
      onsets.push_back(position);
    } else if (const Note* n = std::get_if<Note>(&e)) {
      if (n->chord) {
        // The previous note has already moved the position on, so a chord member needs the
        // remembered onset. After a note of 4 at onset 0 the position is 4, but its chord partner
        // gets 0 and moves nothing.
        onsets.push_back(last_note);
      } else {
        onsets.push_back(position);
        last_note = position;
        position += n->duration.value_or(0);
      }
    } else {
      onsets.push_back(position);
    }
  }
  return onsets;
}

std::int64_t divisions_in_force(const Measure& measure, std::int64_t before) {
  for (auto e = measure.elements.rbegin(); e != measure.elements.rend(); ++e)
    if (const Attributes* a = std::get_if<Attributes>(&*e); a != nullptr && a->divisions) return *a->divisions;
  return before;
}

std::int32_t pitch_key(const Note& note) {
  if (note.rest || !note.pitch) return std::numeric_limits<std::int32_t>::min();
  const Pitch& p = *note.pitch;
  // Notes that sound alike share a key: B sharp in octave 3 is 11 + 36 + 1 = 48, the same as C in
  // octave 4.
  return step_semitone(p.step).value_or(0) + 12 * p.octave + p.alter.value_or(0);
}

std::optional<NoteType> note_type_of(std::int64_t length, std::int64_t divisions) {
  if (length < 1 || divisions < 1) return std::nullopt;
  // Counts the length in 64th notes, a quarter being 16. Length 6 at 4 divisions gives 96 / 4 =
  // 24, a dotted quarter.
  const Wide sixteen = Wide(16) * length;
  if (sixteen % divisions != 0) return std::nullopt;
  const Wide u = sixteen / divisions;
  static constexpr struct {
    std::int64_t u;
    const char* type;
    std::int64_t dots;
  } kTypes[] = {{4, "16th", 0},  {8, "eighth", 0}, {12, "eighth", 1}, {16, "quarter", 0}, {24, "quarter", 1},
                {32, "half", 0}, {48, "half", 1},  {64, "whole", 0},  {96, "whole", 1}};
  for (const auto& t : kTypes)
    if (u == t.u) return NoteType{t.type, t.dots};
  return std::nullopt;
}

std::optional<std::vector<RestValue>> rests_for_gap(std::int64_t gap, std::int64_t divisions) {
  std::vector<RestValue> rests;
  if (gap < 1) return rests;
  // No gap is this long; refusing it keeps a corrupt length from spelling
  // millions of rests.
  if (divisions >= 1 && Wide(gap) > Wide(music::kMaxRestLength) * 4 * divisions) return std::nullopt;
  const Wide q = divisions;
  // Candidates longest first, each with whether q allows it.
  const std::pair<Wide, bool> candidates[] = {
      {6 * q, true}, {4 * q, true},           {3 * q, true},       {2 * q, true},       {3 * q / 2, q % 2 == 0},
      {q, true},     {3 * q / 4, q % 4 == 0}, {q / 2, q % 2 == 0}, {q / 4, q % 4 == 0},
  };
  // At 4 divisions a gap of 11 becomes 8 and 3, a half and a dotted eighth. At 3 divisions a gap
  // of 4 takes 3 and leaves 1, which no candidate fits, so the whole result is dropped. Divisions
  // below 1 fail in the first round.
  while (gap >= 1) {
    bool taken = false;
    for (const auto& [length, allowed] : candidates) {
      if (!allowed || length < 1 || length > gap) continue;
      const std::int64_t l = static_cast<std::int64_t>(length);
      const std::optional<NoteType> t = note_type_of(l, divisions);
      rests.push_back(RestValue{l, t ? t->type : std::string(), t ? t->dots : 0});
      gap -= l;
      taken = true;
      break;
    }
    if (!taken) return std::nullopt;
  }
  return rests;
}

Note rest_note(const RestValue& rest, std::string voice, std::int32_t staff) {
  Note n;
  n.rest = Rest{};
  n.duration = rest.length;
  n.type = rest.type;
  n.dots = rest.dots;
  n.voice = std::move(voice);
  n.staff = staff;
  return n;
}

}  // namespace kyv::musicxml::choir
