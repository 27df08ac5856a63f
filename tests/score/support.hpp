#pragma once
// Shared by the lossless document's tests: the engine's sample pages (the
// driver's MusicXML of samples/*.png, kept in tests/score/pages) and small
// builders.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "score/document.hpp"

namespace kyv::score::testing {

namespace mm = kyv::score::musicxml_model;

inline std::string read_text_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline const std::vector<std::string>& sample_page_names() {
  static const std::vector<std::string> names = {"satb-hymn", "piano-vocal", "percussion", "divisi-choir"};
  return names;
}

// A page the engine wrote, or the merged document in the page merge's layout.
inline std::string sample_page(const std::string& name) {
  return read_text_file(std::string(KYV_SOURCE_DIR) + "/tests/score/pages/" + name + ".musicxml");
}

// A measure of the engine's layout: children at six spaces.
inline std::string page_with_measure(const std::string& measure_children, const std::string& id = "P1") {
  return "<score-partwise>\n  <part id=\"" + id + "\">\n    <measure number=\"1\">" + measure_children +
         "\n    </measure>\n  </part>\n</score-partwise>\n";
}

// "\n      <note>\n        <duration>D</duration>\n      </note>" with the given inner lines.
inline std::string note_lines(const std::vector<std::string>& inner) {
  std::string out = "\n      <note>";
  for (const std::string& line : inner) out += "\n        " + line;
  return out + "\n      </note>";
}

}  // namespace kyv::score::testing
