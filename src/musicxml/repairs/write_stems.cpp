/*
 * Gives the notes that share a beam or a chord one stem direction and marks that stem for writing.
 * write_stems picks the parts by option, choir bracket or sung staff; in each of their measures
 * beamed_groups finds the complete beams, stem_chords supplies the chords outside them, and
 * agreed_stem settles the direction of each group. Groups are lists of element positions, so no
 * element may be added or removed between finding a group and writing its stems.
 */
#include "musicxml/repairs/write_stems.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>

#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

std::int32_t staves_of(const Part& part) {
  std::int32_t staves = 0;
  bool declared = false;
  for (const Measure& m : part.measures)
    for (const MeasureElement& e : m.elements)
      if (const Attributes* a = std::get_if<Attributes>(&e); a != nullptr && a->staves) {
        staves = declared ? std::max(staves, *a->staves) : *a->staves;
        declared = true;
      }
  return declared ? staves : 1;
}

bool flag_at(const std::vector<bool>& flags, std::size_t i) { return i < flags.size() && flags[i]; }

}  // namespace

std::vector<std::vector<std::size_t>> beamed_groups(const std::vector<MeasureElement>& elements) {
  struct Group {
    std::vector<std::size_t> members;
    bool complete = false;
  };
  std::vector<Group> groups;
  // Grace notes have a lane of their own, so a grace beam inside a longer beam of the same voice
  // neither ends nor joins it.
  std::map<std::tuple<std::int32_t, std::string, bool>, std::size_t> open;
  std::optional<std::size_t> joined;  // the group the last note that is not a chord member joined
  bool seen_note = false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Note* n = std::get_if<Note>(&elements[i]);
    if (n == nullptr) continue;
    if (n->chord) {
      // joined outlives the lane's erasure at a beam's end, so the chord members of a beam's last
      // note still enter its group.
      if (seen_note && joined) groups[*joined].members.push_back(i);
      continue;
    }
    seen_note = true;
    joined.reset();
    const auto key = std::make_tuple(n->staff, n->voice, n->grace);
    const auto primary = std::find_if(n->beams.begin(), n->beams.end(), [](const Beam& b) { return b.number == 1; });
    if (primary == n->beams.end()) continue;
    const auto lane = open.find(key);
    switch (primary->value) {
      case BeamValue::begin:
        // A second begin in a lane takes over the entry; the group opened before it stays
        // incomplete and is left out of the result.
        open[key] = groups.size();
        joined = groups.size();
        groups.push_back(Group{{i}, false});
        break;
      case BeamValue::continue_:
      case BeamValue::end:
        if (lane == open.end()) break;
        joined = lane->second;
        groups[lane->second].members.push_back(i);
        if (primary->value == BeamValue::end) {
          groups[lane->second].complete = true;
          open.erase(lane);
        }
        break;
      default:
        break;
    }
  }
  std::vector<std::vector<std::size_t>> out;
  for (Group& g : groups)
    if (g.complete) out.push_back(std::move(g.members));
  return out;
}

std::vector<std::vector<std::size_t>> stem_chords(const std::vector<MeasureElement>& elements) {
  std::vector<std::vector<std::size_t>> chords;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const Note* n = std::get_if<Note>(&elements[i]);
    if (n == nullptr) continue;
    // A chord member with no note before it in the measure starts a group of its own.
    if (n->chord && !chords.empty())
      chords.back().push_back(i);
    else
      chords.push_back({i});
  }
  return chords;
}

StemDirection agreed_stem(const std::vector<MeasureElement>& elements, const std::vector<std::size_t>& group) {
  bool up = false;
  bool down = false;
  for (std::size_t i : group) {
    const Note& n = std::get<Note>(elements[i]);
    up = up || n.stem == StemDirection::up;
    down = down || n.stem == StemDirection::down;
  }
  if (up && !down) return StemDirection::up;
  if (down && !up) return StemDirection::down;
  return StemDirection::none;
}

std::vector<bool> choir_bracket_parts(const std::vector<PartGroup>& groups, const std::vector<PartSource>& sources,
                                      std::size_t part_count) {
  std::vector<bool> flags(part_count, false);
  for (const PartGroup& g : groups) {
    if (g.group_symbol != "bracket" || part_count == 0 || g.first >= part_count) continue;
    // A group that reaches past the last part is cut there: with 3 parts, a bracket over 1 to 5
    // covers 1 and 2.
    const std::size_t last = std::min<std::uint64_t>(g.last, part_count - 1);
    bool percussion = false;
    for (std::size_t i = g.first; i <= last; ++i)
      percussion = percussion || (i < sources.size() && sources[i].kind == PartSource::kPercussion);
    // One percussion part anywhere under the bracket keeps this bracket from flagging any of its
    // parts.
    if (percussion) continue;
    for (std::size_t i = g.first; i <= last; ++i) flags[i] = true;
  }
  return flags;
}

std::vector<Part> write_stems(std::vector<Part> parts, const std::vector<bool>& choir_bracket,
                              const std::vector<bool>& sung, bool keyboard_stems) {
  for (std::size_t p = 0; p < parts.size(); ++p) {
    Part& part = parts[p];
    // A sung part needs its stems written here only while it has one staff; the option or a choir
    // bracket admits a part whatever its staves.
    if (!keyboard_stems && !flag_at(choir_bracket, p) && !(flag_at(sung, p) && staves_of(part) < 2)) continue;
    for (Measure& m : part.measures) {
      std::vector<std::vector<std::size_t>> groups = beamed_groups(m.elements);
      std::set<std::size_t> beamed;
      for (const auto& g : groups) beamed.insert(g.begin(), g.end());
      // Chords outside every complete beam become groups too, so a note whose beam never ended
      // still gets its stem from its own chord.
      for (std::vector<std::size_t>& chord : stem_chords(m.elements))
        if (std::none_of(chord.begin(), chord.end(), [&](std::size_t i) { return beamed.count(i) != 0; }))
          groups.push_back(std::move(chord));
      for (const std::vector<std::size_t>& g : groups) {
        const StemDirection stem = agreed_stem(m.elements, g);
        for (std::size_t i : g) {
          Note& n = std::get<Note>(m.elements[i]);
          n.stem = stem;
          n.emit_stem = true;
        }
      }
    }
  }
  return parts;
}

}  // namespace kyv::musicxml
