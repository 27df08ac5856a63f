// A tie joins a note to one of the same pitch that starts where it ends, in
// its staff and voice. A curve read as a tie onto another pitch, or onto a
// note that starts later, ties nothing: a notation program looks for the
// partner, finds none and warns. Such a start goes, and so does a stop with
// no start before it. A start that ends the part's last bar and a stop at
// its first onset stay: their partners may stand on the pages around. A
// grace note takes no time and is tied to nothing: a curve from it to its
// note is a slur at most, and a notation program finds no end for its tie.

#include <algorithm>
#include <map>
#include <tuple>
#include <vector>

#include "musicxml/base/measure_timing.hpp"
#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

struct Head {
  Note* note = nullptr;
  std::size_t measure = 0;
  std::int64_t onset = 0;  // in the measure's divisions
  std::int64_t end = 0;
  bool ends_measure = false;  // reaches its measure's furthest position
};

bool has_tie(const Note& n, const char* type) { return std::find(n.ties.begin(), n.ties.end(), type) != n.ties.end(); }

void drop_tie(Note& n, const char* type) {
  std::erase(n.ties, type);
  std::erase(n.notations.tied, type);
}

bool before(const Head& a, const Head& b) { return std::tie(a.measure, a.onset) < std::tie(b.measure, b.onset); }

// Where the head's partner starts: at its end, or at the next measure's start
// when it ends its measure.
bool starts_at_end_of(const Head& partner, const Head& head) {
  if (head.ends_measure) return partner.measure == head.measure + 1 && partner.onset == 0;
  return partner.measure == head.measure && partner.onset == head.end;
}

// The sounding heads of the part, per staff and voice, in time order.
std::map<std::tuple<std::int32_t, std::string>, std::vector<Head>> heads_by_voice(Part& part) {
  std::map<std::tuple<std::int32_t, std::string>, std::vector<Head>> out;
  for (std::size_t mi = 0; mi < part.measures.size(); ++mi) {
    Measure& m = part.measures[mi];
    const std::vector<std::int64_t> onsets = choir::element_onsets(m);
    std::vector<Head> heads;
    std::int64_t furthest = 0, end = 0;
    for (std::size_t i = 0; i < m.elements.size(); ++i) {
      if (std::holds_alternative<Forward>(m.elements[i])) furthest = std::max(furthest, onsets[i]);
      Note* n = std::get_if<Note>(&m.elements[i]);
      if (n == nullptr || n->grace) continue;
      if (!n->chord) end = onsets[i] + n->duration.value_or(0);
      furthest = std::max(furthest, end);
      if (n->pitch) heads.push_back({n, mi, onsets[i], end, false});
    }
    for (Head& h : heads) {
      h.ends_measure = h.end >= furthest;
      out[{h.note->staff, h.note->voice}].push_back(h);
    }
  }
  for (auto& [lane, heads] : out) std::stable_sort(heads.begin(), heads.end(), before);
  return out;
}

// `measures` is the part's measure count: a start that ends the last one and a
// stop that opens the first are left to the pages around.
void pair_lane(std::vector<Head>& heads, std::size_t measures) {
  std::vector<bool> stopped(heads.size(), false);
  for (std::size_t i = 0; i < heads.size(); ++i) {
    Note& n = *heads[i].note;
    if (!has_tie(n, "start") || (heads[i].ends_measure && heads[i].measure + 1 == measures)) continue;
    bool found = false;
    for (std::size_t j = i + 1; j < heads.size() && !found; ++j)
      if (!stopped[j] && starts_at_end_of(heads[j], heads[i]) &&
          choir::pitch_key(*heads[j].note) == choir::pitch_key(n))
        stopped[j] = found = true;
    if (!found) drop_tie(n, "start");
  }
  for (std::size_t i = 0; i < heads.size(); ++i)
    if (!stopped[i] && has_tie(*heads[i].note, "stop") && (heads[i].measure > 0 || heads[i].onset > 0))
      drop_tie(*heads[i].note, "stop");
}

}  // namespace

void drop_unpartnered_ties(std::vector<Part>& parts) {
  for (Part& part : parts)
    for (Measure& m : part.measures)
      for (MeasureElement& e : m.elements)
        if (Note* n = std::get_if<Note>(&e); n != nullptr && n->grace) {
          drop_tie(*n, "start");
          drop_tie(*n, "stop");
        }
  for (Part& part : parts)
    for (auto& [lane, heads] : heads_by_voice(part)) pair_lane(heads, part.measures.size());
}

}  // namespace kyv::musicxml
