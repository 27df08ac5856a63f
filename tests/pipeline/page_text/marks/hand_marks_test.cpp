// Hand marks, simile and no-chord words written at the head of their bar.
#include "pipeline/page_text/marks/hand_marks.hpp"

#include <gtest/gtest.h>

#include "score/document.hpp"
#include "score_fixtures.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

TEST(HandMarks, Words) {
  EXPECT_EQ(hand_mark_word("R. H."), "R.H.");
  EXPECT_EQ(hand_mark_word("l.h"), "L.H.");
  EXPECT_EQ(hand_mark_word("M.D."), "m.d.");
  EXPECT_EQ(hand_mark_word("rh"), std::nullopt);
  EXPECT_EQ(simile_word("Simile."), "simile");
  EXPECT_EQ(simile_word("sim."), "sim.");
  PageTextResult result;
  StaffToken t;
  t.staff = 0;
  t.text = "simile.";
  result.staffs = {t};
  EXPECT_EQ(hand_mark_words(result, true).size(), 1u);
  EXPECT_TRUE(hand_mark_words(result, false).empty());
}

// A piano part of two staves in one system, two measures, a bar line at 500.
struct Piano {
  PageShape shape{std::vector<StaffGeom>{{100, 140, 50, 950, 10}, {200, 240, 50, 950, 10}}};
  std::string xml;
  Piano() {
    shape.staffs_per_system = {2};
    shape.page_staffs_per_system = {2};
    shape.bar_xs = {{500}, {500}};
    shape.voice_map = VoiceMap{{100.0}};  // one voice; the lower staff takes it from the staff above
    xml = fixtures::systems_xml(fixtures::numbers_from(1, 2), {});
    const std::string time_end = "        </time>\n";
    xml.insert(xml.find(time_end) + time_end.size(), "        <staves>2</staves>\n");
  }
};

TEST(HandMarks, WrittenOnTheirStaffAndBar) {
  const Piano piano;
  mx::Document document = mx::Document::parse(piano.xml);
  const PageBars bars(document, piano.shape.bar_xs, piano.shape.page_staffs_per_system);
  // R.H. below the lower staff's middle in bar 2; N.C. above the system, filed to the upper staff.
  std::vector<HandMark> marks = {{1, 700, 235, "R.H.", false}};
  PageTextResult result;
  OtherLine nc;
  nc.x = 300;
  nc.y = 60;
  nc.text = "N.C.";
  result.other = {nc};
  const std::vector<HandMark> no_chord = no_chord_marks(result, piano.shape);
  ASSERT_EQ(no_chord.size(), 1u);
  EXPECT_EQ(no_chord[0].staff, 0u);
  marks.push_back(no_chord[0]);
  write_hand_marks(document, piano.shape, bars, marks, {{}, {}}, std::vector<PartOrigin>{{0, 0}});
  const std::string text = document.text();
  const std::size_t second = text.find("<measure number=\"2\">");
  const std::size_t rh = text.find("<words>R.H.</words>");
  ASSERT_NE(rh, std::string::npos) << text;
  EXPECT_GT(rh, second);
  EXPECT_NE(text.find("<staff>2</staff>", rh), std::string::npos);
  EXPECT_NE(text.rfind("<direction placement=\"below\">", rh), std::string::npos);
  const std::size_t n = text.find("<words>N.C.</words>");
  ASSERT_NE(n, std::string::npos) << text;
  EXPECT_LT(n, second);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "hand marks"));

  // N.C. under the last staff has no staff below it.
  result.other[0].y = 300;
  EXPECT_TRUE(no_chord_marks(result, piano.shape).empty());
}

}  // namespace
}  // namespace kyv::pipeline::page_text
