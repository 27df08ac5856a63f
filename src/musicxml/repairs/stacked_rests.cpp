// A rest that starts where another note or rest of its staff and voice
// starts is one sign too many: a notation program refuses to add it and
// warns. The rest gives way to a forward of its length (nothing, for a
// chord member), so the time of the voice after it stays as it was; of two
// rests the later goes, and a rest always gives way to a note. A grace rest
// sounds nothing and no notation program holds one: it goes.

#include <map>
#include <tuple>
#include <vector>

#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

struct RestStart {
  std::size_t element = 0;
  bool rest = false;
};

void give_way(Measure& m, std::size_t i) {
  const Note& n = std::get<Note>(m.elements[i]);
  if (n.chord || !n.duration || *n.duration <= 0)
    m.elements.erase(m.elements.begin() + std::ptrdiff_t(i));
  else
    m.elements[i] = Forward{*n.duration};
}

bool leads_a_chord(const Measure& m, std::size_t i) {
  if (i + 1 >= m.elements.size()) return false;
  const Note* next = std::get_if<Note>(&m.elements[i + 1]);
  return next != nullptr && next->chord;
}

// One rest to give way in the measure, or none.
std::optional<std::size_t> stacked_rest(const Measure& m) {
  std::map<std::tuple<std::int32_t, std::string, std::int64_t>, RestStart> starts;
  std::int64_t position = 0;
  std::int64_t last_onset = 0;
  for (std::size_t i = 0; i < m.elements.size(); ++i) {
    const MeasureElement& e = m.elements[i];
    if (const auto* b = std::get_if<Backup>(&e)) {
      position -= b->duration;
      continue;
    }
    if (const auto* f = std::get_if<Forward>(&e)) {
      position += f->duration;
      continue;
    }
    const Note* n = std::get_if<Note>(&e);
    if (!n) continue;
    const std::int64_t onset = n->chord ? last_onset : position;
    if (!n->chord) {
      last_onset = position;
      position += n->duration.value_or(0);
    }
    if (n->grace) {
      if (n->rest) return i;
      continue;
    }
    if (n->chord) {
      if (n->rest) return i;
      continue;
    }
    const auto key = std::make_tuple(n->staff, n->voice, onset);
    const auto [at, fresh] = starts.try_emplace(key, RestStart{i, n->rest.has_value()});
    if (fresh) continue;
    if (n->rest && !leads_a_chord(m, i)) return i;
    if (at->second.rest && !leads_a_chord(m, at->second.element)) return at->second.element;
  }
  return std::nullopt;
}

}  // namespace

void drop_stacked_rests(std::vector<Part>& parts) {
  for (Part& part : parts)
    for (Measure& m : part.measures)
      while (const std::optional<std::size_t> i = stacked_rest(m)) give_way(m, *i);
}

}  // namespace kyv::musicxml
