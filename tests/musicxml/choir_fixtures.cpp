/*
 * Builds small choir scores by hand: clef_attributes and sung make the elements, part_of lays them
 * out in numbered measures, and score_of hands the parts to replace_parts.
 */
#include "choir_fixtures.hpp"

#include "musicxml/choir/part_tools.hpp"

namespace kyv::musicxml::testing {

Attributes clef_attributes(std::int64_t divisions, const std::string& sign, std::int32_t line,
                           std::optional<std::int32_t> octave) {
  Attributes a;
  a.divisions = divisions;
  // The time is always 4/4, so at divisions 1 a full bar lasts 4.
  a.time = Time{true, false, "4", "4"};
  a.clefs.push_back(Clef{1, sign, line, octave});
  return a;
}

Note sung(const std::string& step, std::int32_t octave, std::int64_t duration, const std::string& voice, bool chord,
          std::int32_t staff) {
  Note n;
  n.chord = chord;
  n.pitch = Pitch{step, std::nullopt, octave};
  n.duration = duration;
  n.voice = voice;
  n.staff = staff;
  return n;
}

Part part_of(const Attributes& head, const std::vector<std::vector<MeasureElement>>& measures) {
  Part p;
  for (std::size_t i = 0; i < measures.size(); ++i) {
    Measure m;
    m.number = std::to_string(i + 1);
    // The head comes before even a Print given for the first measure. Later measures repeat no
    // attributes, so its divisions hold throughout the part.
    if (i == 0) m.elements.emplace_back(head);
    m.elements.insert(m.elements.end(), measures[i].begin(), measures[i].end());
    p.measures.push_back(std::move(m));
  }
  return p;
}

Score score_of(const std::vector<Part>& parts) {
  Score s;
  replace_parts(s, parts);
  return s;
}

}  // namespace kyv::musicxml::testing
