/*
 * Rebuilds the parts from a plan that says, per singer line and system, which stream and voice the
 * line is read from. refile_singer_lines first checks that the streams line up, splits those read
 * by voice and finds common divisions. It then assembles the lines measure by measure and puts
 * them where the topmost used stream stood, with the clef helpers marking a move to a staff with
 * another clef. The score is written at the very end, so a refusal leaves it unchanged.
 */
#include <algorithm>
#include <map>
#include <numeric>
#include <set>

#include "musicxml/choir/choir_rules.hpp"
#include "musicxml/base/measure_timing.hpp"
#include "musicxml/choir/part_tools.hpp"
#include "musicxml/choir/singer_parts.hpp"
#include "musicxml/choir/split_part.hpp"
#include "music/voice_readings.hpp"

namespace kyv::musicxml {
namespace {

// The first clef of the last attributes with clefs at or before measure j.
std::optional<Clef> clef_at(const Part& part, std::size_t j) {
  // Counts down from j, or from the last measure when j lies past it; testing m before the
  // decrement lets the unsigned index reach 0.
  for (std::size_t m = std::min(j + 1, part.measures.size()); m-- > 0;) {
    const auto& elements = part.measures[m].elements;
    for (auto e = elements.rbegin(); e != elements.rend(); ++e)
      if (const Attributes* a = std::get_if<Attributes>(&*e); a && !a->clefs.empty()) return a->clefs.front();
  }
  return std::nullopt;
}

std::optional<Clef> last_clef_in(const Measure& m) {
  std::optional<Clef> clef;
  for (const MeasureElement& e : m.elements)
    if (const Attributes* a = std::get_if<Attributes>(&e); a && !a->clefs.empty()) clef = a->clefs.front();
  return clef;
}

// The clef goes behind the leading prints and ahead of the rest; a measure of prints alone gets it
// at the end.
void insert_after_prints(Measure& m, const Clef& clef) {
  auto at = std::find_if(m.elements.begin(), m.elements.end(),
                         [](const MeasureElement& e) { return !std::holds_alternative<Print>(e); });
  Attributes a;
  a.clefs.push_back(clef);
  m.elements.insert(at, MeasureElement{std::move(a)});
}

}  // namespace

std::optional<std::vector<std::size_t>> refile_singer_lines(Score& score,
                                                            const std::vector<music::SingerLine>& part_plan) {
  std::set<std::size_t> ref_set;
  std::set<std::size_t> voiced;
  for (const music::SingerLine& line : part_plan)
    for (const auto& system : line.systems)
      for (const music::LineSource& s : system) {
        ref_set.insert(s.stream);
        if (s.voice != 0) voiced.insert(s.stream);
      }
  // The set is sorted, so checking its last element covers them all, and refs[0] below is the
  // topmost stream.
  if (ref_set.empty() || *ref_set.rbegin() >= score.parts.size()) return std::nullopt;
  const std::vector<std::size_t> refs(ref_set.begin(), ref_set.end());
  const std::vector<std::size_t> systems = measure_systems(score.parts[refs[0]]);
  // Measures are copied across streams by index, so their counts and system breaks must agree.
  for (const std::size_t r : refs)
    if (measure_systems(score.parts[r]) != systems) return std::nullopt;

  std::map<std::size_t, std::vector<Part>> split;
  for (const std::size_t r : voiced) split[r] = split_part(score.parts[r]);
  // Voice 0 reads the whole staff, voice 1 the first part of its split and any other voice the
  // last.
  auto part_of_source = [&](const music::LineSource& s) -> const Part& {
    const auto it = split.find(s.stream);
    if (s.voice == 0 || it == split.end()) return score.parts[s.stream];
    return s.voice == 1 ? it->second.front() : it->second.back();
  };
  std::map<std::size_t, std::int64_t> divisions;
  std::int64_t common = 1;
  for (const std::size_t r : refs) {
    std::int64_t d = declared_divisions(score.parts[r]).value_or(1);
    // Keeps zero and negative divisions out of the common multiple; streams at 4 and 6 meet at 12.
    if (d < 2) d = 1;
    divisions[r] = d;
    common = std::lcm(common, d);
  }

  std::vector<Part> planned;
  std::vector<std::vector<std::uint64_t>> planned_staves;
  std::vector<std::size_t> planned_answers;
  for (const music::SingerLine& line : part_plan) {
    // The line's first source supplies the marks of its silent measures and is the stream reported
    // for the new part.
    const music::LineSource* first = nullptr;
    std::set<std::uint64_t> streams;
    for (const auto& system : line.systems) {
      if (!system.empty() && first == nullptr) first = &system.front();
      for (const music::LineSource& s : system) streams.insert(s.stream);
    }
    if (first == nullptr) return std::nullopt;
    Part part;
    std::optional<Clef> in_force;
    for (std::size_t j = 0; j < systems.size(); ++j) {
      const std::size_t s = systems[j];
      const bool silent = s >= line.systems.size() || line.systems[s].empty();
      Measure m;
      std::size_t clef_source = first->stream;
      if (silent) {
        m = rescale_measure(score.parts[first->stream].measures[j], divisions[first->stream], common);
        std::erase_if(m.elements, [](const MeasureElement& e) { return !choir::is_mark(e); });
      } else {
        const music::LineSource& a = line.systems[s][0];
        clef_source = a.stream;
        m = rescale_measure(part_of_source(a).measures[j], divisions[a.stream], common);
        // From the second source just the voice "1" notes are copied, and they become this line's
        // voice "2".
        if (line.systems[s].size() > 1) {
          const music::LineSource& b = line.systems[s][1];
          const Measure other = rescale_measure(part_of_source(b).measures[j], divisions[b.stream], common);
          std::vector<Note> copied;
          for (const MeasureElement& e : other.elements)
            if (const Note* n = std::get_if<Note>(&e); n && n->voice == "1") copied.push_back(as_second_voice(*n));
          append_second_voice(m, copied);
        }
      }
      // A clef inside the measure wins. Otherwise the source staff's clef is compared with the
      // line's: a line moving from a G staff to an F staff gets the F clef written in. Nothing is
      // added while in_force is still empty.
      if (const std::optional<Clef> own = last_clef_in(m)) {
        in_force = own;
      } else if (const std::optional<Clef> source = clef_at(score.parts[clef_source], j)) {
        if (in_force && !same_clef(*in_force, *source)) insert_after_prints(m, *source);
        in_force = source;
      }
      part.measures.push_back(std::move(m));
    }
    planned.push_back(std::move(part));
    planned_staves.emplace_back(streams.begin(), streams.end());
    planned_answers.push_back(first->stream);
  }

  std::vector<Part> parts;
  std::vector<std::vector<std::uint64_t>> staves;
  std::vector<ScorePart> kept;
  std::vector<std::size_t> answer;
  // With parts 0..3, used streams {1, 2} and three lines, the result is part 0, the three lines,
  // then part 3.
  for (std::size_t i = 0; i < score.parts.size(); ++i) {
    if (i == refs[0])
      for (std::size_t k = 0; k < planned.size(); ++k) {
        parts.push_back(std::move(planned[k]));
        staves.push_back(planned_staves[k]);
        ScorePart named;
        named.part_name = music::singer_name_of_bit(part_plan[k].singer);
        kept.push_back(std::move(named));
        answer.push_back(planned_answers[k]);
      }
    if (ref_set.count(i) != 0) continue;
    parts.push_back(score.parts[i]);
    staves.push_back({i});
    kept.push_back(i < score.score_parts.size() ? score.score_parts[i] : ScorePart{});
    answer.push_back(i);
  }
  replace_parts(score, std::move(parts), kept);
  score.part_staves = std::move(staves);
  // Set after replace_parts, which clears the groups; in the example above the bracket covers
  // 1..3.
  if (part_plan.size() >= 2) score.part_groups = {{refs[0], refs[0] + part_plan.size() - 1, "bracket"}};
  return answer;
}

}  // namespace kyv::musicxml
