// Tuplet numerals that show a hidden group of the page's MusicXML.
#include "pipeline/page_text/marks/tuplets.hpp"

#include <gtest/gtest.h>

#include "support/musicxml_schema.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

// Builds one eighth of the triplet. The time modification of 3 in the time of 2 stands on each
// note, but the tuplet element goes only on the ends, so the middle note passes an empty string,
// never a null pointer. The element's bracket "no" and number "none" are what make the group
// hidden.
std::string triplet_note(const char* step, const char* tuplet) {
  std::string n = std::string("      <note>\n        <pitch>\n          <step>") + step +
                  "</step>\n          <octave>4</octave>\n        </pitch>\n        <duration>1</duration>\n"
                  "        <voice>1</voice>\n        <type>eighth</type>\n        <time-modification>\n"
                  "          <actual-notes>3</actual-notes>\n          <normal-notes>2</normal-notes>\n"
                  "        </time-modification>\n";
  if (*tuplet)
    n += "        <notations>\n          <tuplet type=\"" + std::string(tuplet) +
         "\" bracket=\"no\" show-number=\"none\"/>\n        </notations>\n";
  return n + "      </note>\n";
}

// One measure: a hidden triplet of eighths, then a dotted half.
std::string triplet_xml() {
  // With 3 divisions to a quarter, the three notes of duration 1 fill one quarter and the dotted
  // half takes 9, so the measure adds up to 12, or four quarters.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n  <part-list>\n"
         "    <score-part id=\"P1\">\n      <part-name>S</part-name>\n    </score-part>\n  </part-list>\n"
         "  <part id=\"P1\">\n    <measure number=\"1\">\n      <attributes>\n        <divisions>3</divisions>\n"
         "      </attributes>\n" +
         triplet_note("C", "start") + triplet_note("D", "") + triplet_note("E", "stop") +
         "      <note>\n        <pitch>\n          <step>F</step>\n          <octave>4</octave>\n        </pitch>\n"
         "        <duration>9</duration>\n        <voice>1</voice>\n        <type>half</type>\n        <dot/>\n"
         "      </note>\n    </measure>\n  </part>\n</score-partwise>\n";
}

// The voice map's 100 is the top of the staff, which ties the single voice to it. The two staff
// counts must agree with the one staff listed.
PageShape one_staff() {
  PageShape shape(std::vector<StaffGeom>{{100, 140, 50, 950, 10}});
  shape.staffs_per_system = {1};
  shape.page_staffs_per_system = {1};
  shape.voice_map = VoiceMap{{100.0}};
  return shape;
}

// Parses a fresh document on each call, so one numeral's changes can't reach the next case. The
// columns 200, 300, 400 and 600 stand for the notes C, D, E and F in order.
std::string after(const TupletNumeral& numeral) {
  mx::Document document = mx::Document::parse(triplet_xml());
  write_tuplets(document, one_staff(), {numeral}, {{200, 300, 400, 600}}, std::vector<PartOrigin>{{0, 0}});
  return document.text();
}

TEST(Tuplets, NumeralDigits) {
  struct Case {
    const char* text;
    std::optional<std::uint8_t> digit;
  } cases[] = {{"3", 3},
               {"-3-", 3},
               {"\xE2\x80\x93 3", 3},
               {"3\xE2\x80\x94", 3},
               {"13", std::nullopt},
               {"1", std::nullopt},
               {"a", std::nullopt},
               {"--", std::nullopt}};
  // Hyphens, en dashes and em dashes around the digit are dropped before it is read. One digit
  // must remain, and it must be able to count a tuplet: "13" and "1" both give nothing.
  for (const Case& c : cases) EXPECT_EQ(tuplet_numeral_digit(c.text), c.digit) << c.text;
}

TEST(Tuplets, ANumeralOverTheMiddleShowsTheGroup) {
  // The numeral's x of 300 is the column of D, the middle note, and its y of 80 is 20 px, or 2
  // units, above the staff's top.
  const std::string shown = after({300, 80, 3});
  // No hidden bracket may remain, which proves that the start and the stop were both rewritten;
  // changing just one would leave the pair at odds.
  EXPECT_EQ(shown.find("bracket=\"no\""), std::string::npos) << shown;
  EXPECT_NE(shown.find("<tuplet type=\"start\" bracket=\"yes\" show-number=\"actual\"/>"), std::string::npos);
  EXPECT_NE(shown.find("<tuplet type=\"stop\" bracket=\"yes\" show-number=\"actual\"/>"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(shown, "shown triplet"));
  // Over the first or the last note, counting five, or off every staff: nothing.
  for (const TupletNumeral& n :
       {TupletNumeral{200, 80, 3}, TupletNumeral{400, 80, 3}, TupletNumeral{300, 80, 5}, TupletNumeral{300, 20, 3}})
    EXPECT_EQ(after(n), triplet_xml());
  // Without the page's part origins no staff has a part.
  mx::Document document = mx::Document::parse(triplet_xml());
  write_tuplets(document, one_staff(), {{300, 80, 3}}, {{200, 300, 400, 600}}, std::nullopt);
  EXPECT_EQ(document.text(), triplet_xml());
}

TEST(Tuplets, StaffsNearAndGroups) {
  PageShape shape(std::vector<StaffGeom>{{100, 140, 0, 900, 10}, {200, 240, 0, 900, 10}});
  // The nearest staff comes first: 175 is 25 px above staff 1 but 35 px below staff 0. At 300 even
  // staff 1 is 60 px away, which is too far to count.
  EXPECT_EQ(staffs_near_y(shape, 175), (std::vector<std::size_t>{1, 0}));
  EXPECT_EQ(staffs_near_y(shape, 300), std::vector<std::size_t>{});
  const mx::Document document = mx::Document::parse(triplet_xml());
  const std::optional<TupletGroup> group = tuplet_group_of_note(document, {0, 0, 1});
  // Stops the test here if there is no group, since the lines below dereference it.
  ASSERT_TRUE(group);
  // Positions count from zero, so 1 of 3 is the middle note, the place where a numeral reveals the
  // group.
  EXPECT_EQ(group->position, 1u);
  EXPECT_EQ(group->size, 3u);
  EXPECT_TRUE(group->hidden);
  EXPECT_EQ(group->actual_notes, 3u);
  // The dotted half follows a closed group: no group.
  EXPECT_EQ(tuplet_group_of_note(document, {0, 0, 3}), std::nullopt);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
