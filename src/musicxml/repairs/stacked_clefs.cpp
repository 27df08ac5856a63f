// Clefs given to one staff at one place of a measure fold into the last: a
// notation program holds one clef per staff and onset and warns at a second.

#include <algorithm>
#include <map>
#include <vector>

#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

bool carries_nothing(const Attributes& a) {
  return !a.divisions && !a.key_fifths && !a.time && !a.staves && !a.part_symbol && a.clefs.empty() && !a.staff_lines &&
         !a.multiple_rest;
}

bool moves_time(const MeasureElement& e) {
  return std::holds_alternative<Note>(e) || std::holds_alternative<Backup>(e) || std::holds_alternative<Forward>(e);
}

void fold_measure(Measure& m) {
  // Per staff, the element and the place in its clef list of the last clef
  // seen since time last moved.
  std::map<std::int32_t, std::pair<std::size_t, std::size_t>> last;
  std::vector<std::pair<std::size_t, std::size_t>> folded;
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    if (moves_time(m.elements[i])) {
      last.clear();
      continue;
    }
    const Attributes* a = std::get_if<Attributes>(&m.elements[i]);
    if (a == nullptr) continue;
    for (std::size_t c = 0; c < a->clefs.size(); ++c) {
      const auto [at, fresh] = last.try_emplace(a->clefs[c].number, i, c);
      if (!fresh) {
        folded.push_back(at->second);
        at->second = {i, c};
      }
    }
  }
  // From the back, so that the places noted stay valid.
  std::sort(folded.begin(), folded.end());
  for (auto it = folded.rbegin(); it != folded.rend(); ++it) {
    Attributes& a = std::get<Attributes>(m.elements[it->first]);
    a.clefs.erase(a.clefs.begin() + std::ptrdiff_t(it->second));
    if (carries_nothing(a)) m.elements.erase(m.elements.begin() + std::ptrdiff_t(it->first));
  }
}

}  // namespace

void fold_stacked_clefs(std::vector<Part>& parts) {
  for (Part& part : parts)
    for (Measure& m : part.measures) fold_measure(m);
}

}  // namespace kyv::musicxml
