/*
 * Deals a two-staff measure into two one-staff measures by replaying its timeline. The source's
 * backups and forwards are not copied; they only move a running position, which gives each note
 * its onset. Each half keeps its own cursor, and a new backup or forward is written where that
 * cursor and the onset differ. The clef test stands apart: it reads a whole part and takes no part
 * in the split.
 */
#include "musicxml/streams/braced_split.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <variant>

namespace kyv::musicxml {

namespace {

bool same_clef(const Clef& a, const Clef& b) {
  return a.sign == b.sign && a.line == b.line && a.clef_octave_change == b.clef_octave_change;
}

// The attributes of one half: its clefs renumbered 1, no staff count or symbol.
std::optional<Attributes> attributes_of_half(const Attributes& a, std::int32_t half) {
  Attributes copy = a;
  copy.staves.reset();
  copy.part_symbol.reset();
  copy.clefs.clear();
  for (const Clef& c : a.clefs)
    if (c.number == half) {
      copy.clefs.push_back(c);
      copy.clefs.back().number = 1;
    }
  const bool carries =
      copy.divisions || copy.key_fifths || copy.time || !copy.clefs.empty() || copy.staff_lines || copy.multiple_rest;
  // Taking out the other staff's clefs can leave nothing, as when a clef changes on staff 2 alone
  // and the upper half is being made; such a block is dropped.
  if (!carries) return std::nullopt;
  return copy;
}

struct Half {
  Measure measure;
  std::int64_t cursor = 0;
  // Onset of the note written last, none at the start or after attributes: a chord member may join
  // only a note of its own half.
  std::optional<std::int64_t> last_onset;
};

}  // namespace

bool same_clef_on_both_staves(const Part& part) {
  const Clef* first[2] = {nullptr, nullptr};
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Attributes* a = std::get_if<Attributes>(&e))
        for (const Clef& c : a->clefs)
          if ((c.number == 1 || c.number == 2) && first[c.number - 1] == nullptr) first[c.number - 1] = &c;
  return first[0] != nullptr && first[1] != nullptr && same_clef(*first[0], *first[1]);
}

std::pair<Measure, Measure> split_braced_measure(const Measure& measure) {
  std::array<Half, 2> halves;
  for (Half& h : halves) {
    h.measure.number = measure.number;
    h.measure.implicit = measure.implicit;
    h.measure.width = measure.width;
  }
  std::int64_t position = 0;
  std::int64_t onset = 0;
  for (const MeasureElement& e : measure.elements) {
    if (const Attributes* a = std::get_if<Attributes>(&e)) {
      for (std::int32_t h = 1; h <= 2; ++h)
        if (std::optional<Attributes> copy = attributes_of_half(*a, h)) {
          halves[h - 1].measure.elements.emplace_back(std::move(*copy));
          halves[h - 1].last_onset.reset();
        }
    } else if (const Note* n = std::get_if<Note>(&e)) {
      Half& half = halves[n->staff == 2 ? 1 : 0];
      if (!n->chord) onset = position;
      Note copy = *n;
      copy.staff = 1;
      // Lower-staff voices 5 to 8 become 1 to 4, so "6" turns into "2"; other names stay as they
      // are.
      if (n->staff == 2 && copy.voice.size() == 1 && copy.voice[0] >= '5' && copy.voice[0] <= '8')
        copy.voice[0] = static_cast<char>(copy.voice[0] - 4);
      // A chord may span both staves. With a leader of duration 4 at onset 0 on staff 1 and a
      // member on staff 2, the lower half has no note at 0 to join, so the member becomes a leader
      // there and moves that cursor to 4.
      if (!(n->chord && half.last_onset == onset)) {
        copy.chord = false;
        if (half.cursor < onset) half.measure.elements.emplace_back(Forward{onset - half.cursor});
        if (half.cursor > onset) half.measure.elements.emplace_back(Backup{half.cursor - onset});
        half.cursor = onset + n->duration.value_or(0);
      }
      half.measure.elements.emplace_back(std::move(copy));
      half.last_onset = onset;
      if (!n->chord) position += n->duration.value_or(0);
    } else if (const Backup* b = std::get_if<Backup>(&e)) {
      position -= b->duration;
    } else if (const Forward* f = std::get_if<Forward>(&e)) {
      position += f->duration;
    } else if (std::holds_alternative<Direction>(e)) {
      halves[0].measure.elements.push_back(e);
    } else {
      halves[0].measure.elements.push_back(e);
      halves[1].measure.elements.push_back(e);
    }
  }
  return {std::move(halves[0].measure), std::move(halves[1].measure)};
}

std::pair<Part, Part> split_braced_part(const Part& part) {
  std::pair<Part, Part> out;
  for (const Measure& m : part.measures) {
    auto [upper, lower] = split_braced_measure(m);
    out.first.measures.push_back(std::move(upper));
    out.second.measures.push_back(std::move(lower));
  }
  return out;
}

}  // namespace kyv::musicxml
