/*
 * Checks the parts around a plate that need no rendering: names of page pictures, the JSON file
 * form, the search for a score's sidecar file, and percent decoding. Only the sidecar test touches
 * the disk, in a temporary folder. Unusable names and escapes give nullopt, whereas a broken plate
 * file throws.
 */
#include <gtest/gtest.h>

#include "player/plate.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::player {
namespace {

// Any width from 1 up is accepted here. Dots inside the file name are kept:
// my.wide.pdf.page-012.w2400.png splits into my.wide.pdf, 12 and 2400. Leading zeros and a plus
// sign pass, but zero, stray letters and a number too large to hold do not.
TEST(PlatePictures, ParsesPageNames) {
  struct Case {
    const char* name;
    std::optional<PictureName> parsed;
  };
  const Case cases[] = {
      {"Hymns.pdf.page-003.w2000.png", PictureName{"Hymns.pdf", 3, 2000}},
      {"a.page-1.w5.PNG", PictureName{"a", 1, 5}},
      {"my.wide.pdf.page-012.w2400.png", PictureName{"my.wide.pdf", 12, 2400}},
      {"x.page-+2.w+3.png", PictureName{"x", 2, 3}},
      {"x.page-0.w2000.png", std::nullopt},
      {"x.page-1.w0.png", std::nullopt},
      {"x.page-1.w-5.png", std::nullopt},
      {"x.page-1.w.png", std::nullopt},
      {"x.page-01a.w20.png", std::nullopt},
      {".page-001.w2000.png", std::nullopt},
      {"x.page-001.w2000.jpg", std::nullopt},
      {"x.page-1.w99999999999999999999.png", std::nullopt},
      {"Song.jpg.upright.png", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(PlatePictures::parsePictureName(c.name), c.parsed) << c.name;
}

// Reading is lenient about the schema's number and unknown keys, but writing is not: plate/9 comes
// back as plate/1 and "extra" is dropped.
TEST(Plate, DecodesAndWritesItsFileForm) {
  const char* text = R"({"schema": "plate/9", "ink": "Ave.ink.json", "extra": 1, "pages": [
    {"page": 1, "width": 2000, "height": 2828, "dpi": 144.5, "picture": "../Ave%20Verum.pdf.page-001.w2000.png"},
    {"page": 2, "width": 800, "height": 600, "picture": "x/y.upright.png"}]})";
  auto plate = Plate::decode(text);
  // Stops the test before the indexing below could run past the end.
  ASSERT_EQ(plate.pages.size(), 2u);
  EXPECT_EQ(plate.pages[0].dpi, 144.5);
  EXPECT_FALSE(plate.pages[1].dpi);
  auto written = plate.encoded();
  // Keys sorted, "/" left as it is, no "dpi" for the picture page.
  const char* golden = R"({
  "ink": "Ave.ink.json",
  "pages": [
    {
      "dpi": 144.5,
      "height": 2828,
      "page": 1,
      "picture": "../Ave%20Verum.pdf.page-001.w2000.png",
      "width": 2000
    },
    {
      "height": 600,
      "page": 2,
      "picture": "x/y.upright.png",
      "width": 800
    }
  ],
  "schema": "plate/1"
})";
  // Compared as exact text, including the two-space indent and the lack of a final newline.
  EXPECT_EQ(written, golden);
  EXPECT_EQ(Plate::decode(written), plate);

  // The first four texts each lack one required key: ink, pages, schema, then a page's picture.
  // The last is an array, not an object.
  for (const char* broken :
       {R"({"schema": "plate/1", "pages": []})", R"({"schema": "plate/1", "ink": "a"})", R"({"ink": "a", "pages": []})",
        R"({"schema": "plate/1", "ink": "a", "pages": [{"page": 1, "width": 1, "height": 1}]})", "[1]"})
    EXPECT_ANY_THROW(Plate::decode(broken)) << broken;
}

// No score file is written, so the answer depends on the two companions alone. Gloria has a plate
// but no ink map and gets nothing. The path returned is relative to the catalogue and keeps the
// score's folder.
TEST(Plate, SidecarPathNeedsTheInkMapToo) {
  testing::TempFolder catalog;
  std::filesystem::create_directories(catalog / "Masses");
  testing::writeFile(catalog / "Masses/Kyrie.ink.json", "{}");
  testing::writeFile(catalog / "Masses/Kyrie.plate.json", "{}");
  testing::writeFile(catalog / "Kyrie.ink.json", "{}");
  testing::writeFile(catalog / "Kyrie.plate.json", "{}");
  testing::writeFile(catalog / "Gloria.plate.json", "{}");
  EXPECT_EQ(Plate::sidecarPath("Masses/Kyrie.musicxml", catalog.path()), "Masses/Kyrie.plate.json");
  EXPECT_EQ(Plate::sidecarPath("Kyrie.musicxml", catalog.path()), "Kyrie.plate.json");
  EXPECT_EQ(Plate::sidecarPath("Gloria.musicxml", catalog.path()), std::nullopt);
}

// Escapes stand for bytes, so %C3%A9 joins into the single character U+00E9. One bad escape voids
// the whole text.
TEST(Plate, PercentDecoding) {
  EXPECT_EQ(removingPercentEncoding("Ave%20Verum.pdf"), "Ave Verum.pdf");
  EXPECT_EQ(removingPercentEncoding("D%C3%A9i"), "D\u00e9i");
  EXPECT_EQ(removingPercentEncoding("100%"), std::nullopt);
  EXPECT_EQ(removingPercentEncoding("%zz"), std::nullopt);
  EXPECT_EQ(removingPercentEncoding("%FF"), std::nullopt);  // not UTF-8
}

}  // namespace
}  // namespace chorvale::player
