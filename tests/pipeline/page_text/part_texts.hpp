#pragma once
// Part lists written the way the Step 11 writer writes them, for the tests of
// the part-list readers, the part map and the part-name writing.
#include <string>
#include <utility>
#include <vector>

namespace kyv::pipeline::page_text::fixtures {

// One score-part element, indented as the writer indents it.
inline std::string score_part(const std::string& id, const std::string& name = "", bool drum = false) {
  std::string s = "    <score-part id=\"" + id + "\">\n";
  s += name.empty() ? "      <part-name />\n" : "      <part-name>" + name + "</part-name>\n";
  s += "      <score-instrument id=\"" + id + "-I1\">\n";
  s += "        <instrument-name>" + std::string(drum ? "Drums" : "Voice") + "</instrument-name>\n";
  s += "        <instrument-sound>" + std::string(drum ? "drum.group" : "voice.vocals") + "</instrument-sound>\n";
  s += "      </score-instrument>\n";
  s += "    </score-part>\n";
  return s;
}

inline std::string group_start(int number, const std::string& symbol) {
  return "    <part-group number=\"" + std::to_string(number) + "\" type=\"start\">\n      <group-symbol>" + symbol +
         "</group-symbol>\n    </part-group>\n";
}

inline std::string group_stop(int number) {
  return "    <part-group number=\"" + std::to_string(number) + "\" type=\"stop\" />\n";
}

// A whole score around a part list; each listed part gets one empty measure.
inline std::string score_with_parts(const std::string& part_list, const std::vector<std::string>& ids,
                                    const std::string& head = "") {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<score-partwise>\n" + head;
  s += "  <part-list>\n" + part_list + "  </part-list>\n";
  for (const std::string& id : ids)
    s += "  <part id=\"" + id +
         "\">\n    <measure number=\"1\">\n      <note>\n        <rest />\n        <duration>4</duration>\n"
         "      </note>\n    </measure>\n  </part>\n";
  s += "</score-partwise>\n";
  return s;
}

}  // namespace kyv::pipeline::page_text::fixtures
