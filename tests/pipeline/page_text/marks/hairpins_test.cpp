// Hairpins read from small drawn gaps between two staves, and their wedges.
#include "pipeline/page_text/marks/hairpins.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "score/document.hpp"
#include "score_fixtures.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

// Two strokes from (x0, y) opening to 2 * half apart at x1: a crescendo,
// or a diminuendo when `closing`.
void draw_hairpin(std::vector<std::uint8_t>& ink, std::size_t width, int x0, int x1, int y, double half, bool closing) {
  for (int x = x0; x <= x1; ++x) {
    const double f = static_cast<double>(x - x0) / (x1 - x0);
    const double d = half * (closing ? 1.0 - f : f);
    for (const double yy : {y - d, y + d})
      ink[static_cast<std::size_t>(std::lround(yy)) * width + static_cast<std::size_t>(x)] = 1;
  }
}

TEST(Hairpins, ComponentsByStrokeCounts) {
  const std::size_t w = 200, h = 40;
  struct Case {
    const char* name;
    int x0, x1;
    double half;
    bool closing;
    std::optional<WedgeKind> kind;
  } cases[] = {
      {"crescendo", 20, 120, 8, false, WedgeKind::crescendo},
      {"diminuendo", 20, 120, 8, true, WedgeKind::diminuendo},
      {"shorter than 4 units", 20, 55, 8, false, std::nullopt},
      {"wider than 2 units", 20, 120, 12, false, std::nullopt},
      {"a flat line", 20, 120, 0, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint8_t> ink(w * h, 0);
    draw_hairpin(ink, w, c.x0, c.x1, 20, c.half, c.closing);
    const std::vector<HairpinComponent> found = hairpin_components(ink, w, h, false, 10);
    if (!c.kind) {
      EXPECT_TRUE(found.empty());
      continue;
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], (HairpinComponent{*c.kind, c.x0, c.x1}));
  }
}

TEST(Hairpins, ATwoPartGapWantsBothStrokesInTheMouth) {
  // A crescendo whose strokes meet again in the last stretch but for its
  // final columns: its ends read as a crescendo, its body does not.
  const std::size_t w = 200, h = 40;
  std::vector<std::uint8_t> ink(w * h, 0);
  draw_hairpin(ink, w, 20, 120, 20, 8, false);
  EXPECT_EQ(hairpin_components(ink, w, h, true, 10).size(), 1u);
  std::vector<std::uint8_t> narrow(w * h, 0);
  for (int x = 20; x <= 120; ++x) {
    const double d = x < 100 ? 0.0 : 8.0 * (x - 100) / 20.0;
    for (const double yy : {20 - d, 20 + d})
      narrow[static_cast<std::size_t>(std::lround(yy)) * w + static_cast<std::size_t>(x)] = 1;
  }
  EXPECT_EQ(hairpin_components(narrow, w, h, false, 10).size(), 1u);
  EXPECT_TRUE(hairpin_components(narrow, w, h, true, 10).empty());
}

TEST(Hairpins, AFillOverAWideBandKeepsItsOwnStack) {
  const std::size_t w = 4000, h = 300;
  const std::vector<std::uint8_t> ink(w * h, 1);
  EXPECT_TRUE(hairpin_components(ink, w, h, false, 10).empty());  // too tall to be a hairpin
}

// Two staves of one system, one part each (by their origins), 10 units apart.
PageShape two_staff_shape() {
  PageShape shape(std::vector<StaffGeom>{{100, 140, 50, 950, 10}, {240, 280, 50, 950, 10}});
  shape.staffs_per_system = {2};
  shape.page_staffs_per_system = {2};
  shape.bar_xs = {{500}, {500}};
  return shape;
}

Array3<std::uint8_t> page_with_hairpin(std::size_t rows, std::size_t cols, int x0, int x1) {
  Array3<std::uint8_t> image(rows, cols, 3, 255);
  std::vector<std::uint8_t> ink(cols * rows, 0);
  draw_hairpin(ink, cols, x0, x1, 190, 8, false);
  for (std::size_t i = 0; i < ink.size(); ++i)
    if (ink[i])
      for (std::size_t k = 0; k < 3; ++k) image.data[i * 3 + k] = 0;
  return image;
}

TEST(Hairpins, ReadFromTheBoxesAndWritten) {
  const PageShape shape = two_staff_shape();
  StaffParts parts;
  parts.staff_part = {0, 0};
  parts.per_part = {2};
  const Array3<std::uint8_t> image = page_with_hairpin(400, 1000, 200, 700);
  std::vector<Hairpin> found = read_hairpins(image, shape, parts, kHairpinTwoParts | kHairpinByLines);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0], (Hairpin{0, 0, WedgeKind::crescendo, 200, 700}));
  // Two parts: read only with the switch on.
  parts.staff_part = {0, 1};
  EXPECT_EQ(read_hairpins(image, shape, parts, kHairpinTwoParts).size(), 1u);
  EXPECT_TRUE(read_hairpins(image, shape, parts, 0).empty());
  // Without per-system counts no pair is read; a gap past the image reads nothing.
  PageShape flat = shape;
  flat.staffs_per_system.clear();
  flat.page_staffs_per_system.clear();
  EXPECT_TRUE(read_hairpins(image, flat, parts, kHairpinTwoParts).empty());
  EXPECT_TRUE(read_hairpins(page_with_hairpin(400, 900, 200, 700), shape, parts, kHairpinTwoParts).empty());
  EXPECT_TRUE(read_hairpins(page_with_hairpin(200, 1000, 200, 700), shape, parts, kHairpinTwoParts).empty());

  // Written: the stop in measure 2, then the start in measure 1.
  // The voice map puts voice 0 on the upper staff and voice 1 on the lower.
  PageShape mapped = shape;
  mapped.voice_map = VoiceMap{{100.0}, {240.0}};
  const std::string xml = fixtures::systems_xml(fixtures::numbers_from(1, 2), {}, 2);
  mx::Document document = mx::Document::parse(xml);
  const PageBars bars(document, shape.bar_xs, shape.page_staffs_per_system);
  const std::vector<PartOrigin> origins = {{0, 0}, {0, 1}};
  write_hairpins(document, image, Array2<std::uint8_t>(400, 1000, 0), mapped, bars, origins, kHairpinTwoParts);
  const std::string text = document.text();
  const std::size_t start = text.find("<wedge type=\"crescendo\"/>");
  const std::size_t stop = text.find("<wedge type=\"stop\"/>");
  ASSERT_NE(start, std::string::npos) << text;
  ASSERT_NE(stop, std::string::npos) << text;
  EXPECT_LT(start, text.find("<measure number=\"2\">"));
  EXPECT_GT(stop, text.find("<measure number=\"2\">"));
  EXPECT_LT(stop, text.find("<part id=\"P2\">"));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "hairpins"));
  // Without origins no staff has a part, and nothing is written.
  mx::Document untouched = mx::Document::parse(xml);
  write_hairpins(untouched, image, Array2<std::uint8_t>(400, 1000, 0), mapped, bars, std::nullopt, kHairpinTwoParts);
  EXPECT_EQ(untouched.text(), xml);
}

TEST(Hairpins, AHairpinAtOneTimeWritesItsStartBeforeItsStop) {
  PageShape shape = two_staff_shape();
  shape.voice_map = VoiceMap{{100.0}, {240.0}};
  // Four quarters in measure 1, the bar line at x 500 of 50..950: the
  // hairpin over x 250..320 lies between the second and the third, and
  // both its ends take the onset 2.
  std::string xml = fixtures::systems_xml(fixtures::numbers_from(1, 2), {}, 2);
  const std::string whole =
      "      <note>\n        <pitch>\n          <step>C</step>\n          <octave>4</octave>\n        </pitch>\n"
      "        <duration>4</duration>\n        <voice>1</voice>\n        <type>whole</type>\n      </note>\n";
  std::string quarters;
  for (const char* step : {"C", "D", "E", "F"})
    quarters += std::string("      <note>\n        <pitch>\n          <step>") + step +
                "</step>\n          <octave>4</octave>\n        </pitch>\n        <duration>1</duration>\n"
                "        <voice>1</voice>\n        <type>quarter</type>\n      </note>\n";
  xml.replace(xml.find(whole), whole.size(), quarters);
  mx::Document document = mx::Document::parse(xml);
  const PageBars bars(document, shape.bar_xs, shape.page_staffs_per_system);
  const std::vector<PartOrigin> origins = {{0, 0}, {0, 1}};
  write_hairpins(document, page_with_hairpin(400, 1000, 250, 320), Array2<std::uint8_t>(400, 1000, 0), shape, bars,
                 origins, kHairpinTwoParts);
  const std::string text = document.text();
  const std::string wedge = "      <direction placement=\"below\">\n        <direction-type>\n          <wedge type=\"";
  const std::string rest = "\"/>\n        </direction-type>\n        <staff>1</staff>\n      </direction>\n";
  EXPECT_NE(text.find(wedge + "crescendo" + rest + wedge + "stop" + rest +
                      "      <note>\n        <pitch>\n          <step>E</step>"),
            std::string::npos)
      << text;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "hairpin at one time"));
}

// Spans as (measure element, offset) pairs: the second hairpin opens where
// the first does, the third after the second's stop, one in another part,
// and one from the second's stop over the third; seventeen at one place
// leave the last without a number.
TEST(Hairpins, HairpinsThatOverlapInAPartTakeDifferentNumbers) {
  const std::vector<HairpinSpan> spans = {
      {"P1", {10, 2}, {10, 4}}, {"P1", {10, 2}, {20, 3}}, {"P1", {20, 5}, {20, 5}},
      {"P2", {10, 2}, {10, 4}}, {"P1", {20, 3}, {30, 0}}, {"P1", {40, 0}, {40, 6}},
  };
  EXPECT_EQ(wedge_numbers(spans), (std::vector<std::uint32_t>{1, 2, 1, 1, 3, 1}));
  const std::vector<HairpinSpan> crowd(17, HairpinSpan{"P1", {10, 0}, {10, 4}});
  const std::vector<std::uint32_t> numbers = wedge_numbers(crowd);
  for (std::uint32_t k = 0; k < 16; ++k) EXPECT_EQ(numbers[k], k + 1);
  EXPECT_EQ(numbers[16], 0u);
}

TEST(Hairpins, WedgeOffsets) {
  WedgeAt at;
  at.x = 320;
  at.left = 100;
  at.right = 500;
  at.columns = {150, 250, 350, 450};
  at.onsets = {0, 2, 4, 6};
  at.length = 8;
  EXPECT_EQ(wedge_offset(at, false), 4);  // the column nearest 320 is 350
  EXPECT_EQ(wedge_offset(at, true), 4);   // the first column right of 320
  at.x = 480;
  EXPECT_EQ(wedge_offset(at, true), 8);  // right of the last column: the measure's length
  at.columns = {150};
  at.x = 300;  // half way: the onset nearest 4
  EXPECT_EQ(wedge_offset(at, false), 4);
  at.x = 500;
  EXPECT_EQ(wedge_offset(at, true), 8);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
