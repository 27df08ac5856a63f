#pragma once
// Small pages of MusicXML for the direction and numbering tests.
#include <string>
#include <vector>

namespace kyv::pipeline::page_text::fixtures {

// One part of whole-note measures numbered from `numbers`; every entry of
// `system_starts` (a measure position past the first) opens a new system
// with a leading <print new-system="yes"/>.
inline std::string systems_xml(const std::vector<std::string>& numbers, const std::vector<std::size_t>& system_starts,
                               std::size_t parts = 1) {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n  <part-list>\n";
  for (std::size_t p = 1; p <= parts; ++p)
    xml += "    <score-part id=\"P" + std::to_string(p) + "\">\n      <part-name>V" + std::to_string(p) +
           "</part-name>\n    </score-part>\n";
  xml += "  </part-list>\n";
  for (std::size_t p = 1; p <= parts; ++p) {
    xml += "  <part id=\"P" + std::to_string(p) + "\">\n";
    for (std::size_t m = 0; m < numbers.size(); ++m) {
      xml += "    <measure number=\"" + numbers[m] + "\">\n";
      for (const std::size_t s : system_starts)
        if (s == m) xml += "      <print new-system=\"yes\"/>\n";
      if (m == 0)
        xml +=
            "      <attributes>\n        <divisions>1</divisions>\n        <time>\n          <beats>4</beats>\n"
            "          <beat-type>4</beat-type>\n        </time>\n        <clef>\n          <sign>G</sign>\n"
            "          <line>2</line>\n        </clef>\n      </attributes>\n";
      xml +=
          "      <note>\n        <pitch>\n          <step>C</step>\n          <octave>4</octave>\n        </pitch>\n"
          "        <duration>4</duration>\n        <voice>1</voice>\n        <type>whole</type>\n      </note>\n";
      xml += "    </measure>\n";
    }
    xml += "  </part>\n";
  }
  return xml + "</score-partwise>\n";
}

inline std::vector<std::string> numbers_from(int first, int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i) out.push_back(std::to_string(first + i));
  return out;
}

}  // namespace kyv::pipeline::page_text::fixtures
