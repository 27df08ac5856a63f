// The first system of every sample page cut out tight, as a photograph of
// one line of music holds it (tight_crops.py), read by the driver: each is
// read, its notes are those the whole page reads in that system, and the
// paper left round the ink changes no note.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "page_eval/compare.hpp"
#include "page_eval/notes.hpp"

namespace kyv::interface::testing {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A page's MusicXML cut, part by part, before the measure that opens its
// second system.
std::string first_system(const std::string& page) {
  // Plain finds, not a regular expression: std::regex recurses once per
  // character of a part and overflows the stack on a whole page.
  std::string out;
  std::size_t at = 0;
  for (std::size_t open = page.find("<part id="); open != std::string::npos; open = page.find("<part id=", at)) {
    const std::size_t close = page.find("</part>", open);
    if (close == std::string::npos) break;
    out += page.substr(at, open - at);
    std::string p = page.substr(open, close + 7 - open);
    if (const std::size_t system = p.find("<print new-system=\"yes\""); system != std::string::npos)
      p = p.substr(0, p.rfind("<measure", system)) + "</part>";
    out += p;
    at = close + 7;
  }
  return out + page.substr(at);
}

const fs::path kCrops = KYV_TIGHT_CROP_MUSICXML;

TEST(TightCrops, EveryCropIsReadAsItsPageReadsThatSystem) {
  std::size_t read = 0;
  for (const auto& entry : fs::directory_iterator(KYV_SAMPLE_MUSICXML)) {
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    const fs::path crop = kCrops / (name + ".musicxml");
    ASSERT_TRUE(fs::exists(crop)) << "the driver wrote nothing for the crop of " << name;
    const page_eval::Reading page = page_eval::read_musicxml(first_system(text_of(entry.path())));
    const page_eval::PageScore s = page_eval::score_page(page, page_eval::read_musicxml(text_of(crop)));
    // as the whole page reads them, but for a note or two of a bar that
    // sits otherwise on the work image
    EXPECT_GE(s.staves.f1(), 0.8);
    ++read;
  }
  EXPECT_EQ(read, 12u);
  // the four staves of the hymn's first system, every note
  const page_eval::Reading hymn =
      page_eval::read_musicxml(first_system(text_of(fs::path(KYV_SAMPLE_MUSICXML) / "satb-hymn.musicxml")));
  EXPECT_DOUBLE_EQ(
      page_eval::score_page(hymn, page_eval::read_musicxml(text_of(kCrops / "satb-hymn.musicxml"))).strict.f1(), 1.0);
}

TEST(TightCrops, ThePaperRoundTheInkChangesNoNote) {
  const std::string ten = text_of(kCrops / "satb-hymn.musicxml");
  ASSERT_FALSE(ten.empty());
  for (const char* other : {"satb-hymn-m0.musicxml", "satb-hymn-m40.musicxml"}) {
    SCOPED_TRACE(other);
    const page_eval::PageScore s =
        page_eval::score_page(page_eval::read_musicxml(ten), page_eval::read_musicxml(text_of(kCrops / other)));
    EXPECT_EQ(s.strict.matched, s.strict.expected);
    EXPECT_EQ(s.strict.found, s.strict.expected);
  }
}

}  // namespace
}  // namespace kyv::interface::testing
