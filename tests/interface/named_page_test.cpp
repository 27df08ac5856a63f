// A page of ours through the development models: the part names printed
// beside its first system and the abbreviations beside the later ones come
// back in the MusicXML.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace {

using kyv::interface::testing::Text;

// Each score-part's name and abbreviation, in order.
std::vector<std::pair<std::string, std::string>> part_names(const std::string& xml) {
  std::vector<std::pair<std::string, std::string>> out;
  const std::regex part(R"(<score-part id="[^"]*">([\s\S]*?)</score-part>)");
  const std::regex name(R"(<part-name>([^<]*)</part-name>)");
  const std::regex abbreviation(R"(<part-abbreviation>([^<]*)</part-abbreviation>)");
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), part); it != std::sregex_iterator(); ++it) {
    const std::string body = (*it)[1];
    std::smatch n, a;
    out.emplace_back(std::regex_search(body, n, name) ? n[1].str() : "",
                     std::regex_search(body, a, abbreviation) ? a[1].str() : "");
  }
  return out;
}

// The text without a last full stop, in lower case.
std::string folded(std::string text) {
  if (!text.empty() && text.back() == '.') text.pop_back();
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Set by MuseScore 3 from pages/grand-piano.musicxml at 200 dpi (mscore3 -r
// 200, on white, grey): "Soprano" and "Grand Piano" beside the first system,
// the second centred on the brace, "S." and "Pno." beside the later two.
TEST(NamedPage, NamesTheGrandPianoAndItsAbbreviation) {
  Text error;
  int no_staffs = 7;
  Text xml(chorvale_kyv_recognize_image(KYV_GRAND_PIANO_PAGE, KYV_DEV_MODELS, error.slot(), &no_staffs));
  ASSERT_THAT(xml.str(), ::testing::HasSubstr("<score-partwise")) << error.str();
  const auto names = part_names(xml.str());
  ASSERT_EQ(names.size(), 2u) << xml.str();
  EXPECT_EQ(names[0].first, "Soprano");
  EXPECT_EQ(names[1].first, "Grand Piano");
  // The recogniser reads these small abbreviations without their full stop,
  // and "S." at times as a small letter, so they are compared folded.
  EXPECT_EQ(folded(names[0].second), "s");
  EXPECT_EQ(folded(names[1].second), "pno");
}

}  // namespace
