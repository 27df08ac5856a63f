// A chord whose members stand in other voices than the note that leads it
// (the reading joined heads of both staves of a pair, or a rest of one staff
// and notes of the other, into one chord) is one chord a voice. A notation
// program allots its voices by the notes that lead and drops a member whose
// voice no leader holds; and a chord of one voice cannot be in two.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

// The chord's notes by voice and staff, the leader's first, in the order
// they are met.
std::vector<std::vector<Note>> chords_by_voice(std::vector<Note> chord) {
  std::vector<std::vector<Note>> out;
  for (Note& n : chord) {
    auto at = out.begin();
    while (at != out.end() && (at->front().voice != n.voice || at->front().staff != n.staff)) ++at;
    if (at == out.end()) {
      n.chord = false;
      out.push_back({std::move(n)});
    } else {
      n.chord = true;
      at->push_back(std::move(n));
    }
  }
  return out;
}

}  // namespace

void split_chords_by_voice(std::vector<Part>& parts) {
  for (Part& part : parts)
    for (Measure& m : part.measures) {
      std::vector<MeasureElement> out;
      out.reserve(m.elements.size());
      std::size_t i = 0;
      while (i < m.elements.size()) {
        const Note* lead = std::get_if<Note>(&m.elements[i]);
        std::size_t end = i + 1;
        while (lead != nullptr && end < m.elements.size() && std::holds_alternative<Note>(m.elements[end]) &&
               std::get<Note>(m.elements[end]).chord)
          ++end;
        bool mixed = false;
        for (std::size_t k = i + 1; k < end; ++k) {
          const Note& n = std::get<Note>(m.elements[k]);
          mixed = mixed || n.voice != lead->voice || n.staff != lead->staff;
        }
        if (lead == nullptr || lead->chord || lead->grace || lead->duration.value_or(0) <= 0 || !mixed) {
          for (std::size_t k = i; k < end; ++k) out.push_back(std::move(m.elements[k]));
          i = end;
          continue;
        }
        std::vector<Note> chord;
        for (std::size_t k = i; k < end; ++k) chord.push_back(std::move(std::get<Note>(m.elements[k])));
        std::vector<std::vector<Note>> voices = chords_by_voice(std::move(chord));
        // The other voices' chords first, each taken back to the onset, so
        // that the leader's chord moves the time on as it did.
        for (std::size_t v = 1; v < voices.size(); ++v) {
          const std::int64_t length = voices[v].front().duration.value_or(0);
          for (Note& n : voices[v]) out.emplace_back(std::move(n));
          if (length > 0) out.emplace_back(Backup{length});
        }
        for (Note& n : voices.front()) out.emplace_back(std::move(n));
        i = end;
      }
      m.elements = std::move(out);
    }
}

}  // namespace kyv::musicxml
