// Document tracks and the join of one printed line's staves: which rows are
// taken, the parts joined and inserted with their lines, and the part of
// several staves built from one-staff parts.
#include "musicxml/merge/merge_tracks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "merge_pages.hpp"
#include "musicxml/merge/merge_join.hpp"
#include "musicxml/merge/merge_staves.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_tracks_test {
namespace {

using ::testing::ElementsAre;
using Rows = std::vector<std::vector<std::uint64_t>>;

// The staves element is inserted before the first clef in the text, so just one part declares two
// staves. It has to precede the clef to keep the element order MusicXML prescribes.
xml::Element parts_page(std::size_t parts, bool two_staves_first = false) {
  testing::PagePlan plan;
  plan.names.clear();
  for (std::size_t k = 0; k < parts; ++k) plan.names.push_back("Part " + std::to_string(k + 1));
  std::string text = testing::page_text(plan);
  if (two_staves_first) text.insert(text.find("<clef"), "<staves>2</staves>");
  return xml::parse(text);
}

std::vector<std::string> ids_of(const xml::Element& page) {
  std::vector<std::string> out;
  for (const xml::Element& p : xml::children_named(page, "part")) out.push_back(*xml::attribute(p, "id"));
  return out;
}

std::vector<std::string> names_of(const xml::Element& page) {
  std::vector<std::string> out;
  for (const xml::Element& sp : xml::children_named(*xml::first_child(page, "part-list"), "score-part"))
    out.push_back(xml::text_of(*xml::first_child(sp, "part-name")));
  return out;
}

TEST(DocumentTracks, RefusesRowsThatDoNotFitThePages) {
  struct Case {
    const char* what;
    std::vector<xml::Element> pages;
    Rows rows;
  };
  // A row gives the track of each part on its page, in part order. Here {0, 1, 2} is one entry
  // short for four parts, {0, 2} on both pages leaves track 1 unprinted, and track 0 would have
  // two staves on page 1 but one on page 2.
  const std::vector<Case> cases = {
      {"a row short of the page's parts", {parts_page(4), parts_page(4)}, {{0, 1, 2}, {0, 1, 2, 3}}},
      {"a track no page prints", {parts_page(2), parts_page(2)}, {{0, 2}, {0, 2}}},
      {"a track of 2 staves and of 1", {parts_page(2, true), parts_page(2)}, {{0, 1}, {0, 1}}},
      {"more rows than pages", {parts_page(2), parts_page(2)}, {{0, 1}, {0, 1}, {0, 1}}},
      {"no rows", {parts_page(2), parts_page(2)}, {}},
  };
  for (const Case& c : cases) {
    // The call edits the pages in place, so it works on a copy and c.pages stays as the untouched
    // state to compare with. A refusal has to leave the pages exactly as they were, with no page
    // half changed.
    std::vector<xml::Element> pages = c.pages;
    std::vector<std::string> messages;
    Rows map;
    EXPECT_FALSE(apply_document_tracks(pages, c.rows, messages, map)) << c.what;
    EXPECT_EQ(pages, c.pages) << c.what;
    EXPECT_THAT(messages, ElementsAre("document tracks: " + std::to_string(c.rows.size()) +
                                      " page row(s) offered, refused; the merge reads the pages' own structure "
                                      "(ADR 0159)"))
        << c.what;
  }
  std::vector<xml::Element> pages = {parts_page(2), parts_page(2)};
  std::vector<std::string> messages;
  Rows map;
  // No offer at all is refused silently. That differs from the "no rows" case above, where an
  // offered but empty list is refused with a message counting 0 rows.
  EXPECT_FALSE(apply_document_tracks(pages, std::nullopt, messages, map));
  EXPECT_TRUE(messages.empty());
}

TEST(DocumentTracks, TakesFittingRowsJoiningAndInsertingParts) {
  {
    std::vector<xml::Element> pages = {parts_page(4), parts_page(4)};
    const std::vector<xml::Element> before = pages;
    std::vector<std::string> messages;
    Rows map;
    // Rows that already match the parts one to one change nothing: the pages stay equal, no
    // message is written and the map repeats the rows.
    ASSERT_TRUE(apply_document_tracks(pages, Rows{{0, 1, 2, 3}, {0, 1, 2, 3}}, messages, map));
    EXPECT_EQ(pages, before);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(map, (Rows{{0, 1, 2, 3}, {0, 1, 2, 3}}));
  }
  {
    // The second and third parts of each page stand on one track.
    std::vector<xml::Element> pages = {parts_page(5), parts_page(5)};
    std::vector<std::string> messages;
    Rows map;
    // The repeated 1 puts P2 and P3 on one track, so they become a single part and the row shrinks
    // from five entries to four. The ids are numbered afresh, so the old P4 and P5 become P3 and
    // P4. The joined part goes by the name of its first staff, "Part 2", and "Part 3" drops out of
    // the list.
    ASSERT_TRUE(apply_document_tracks(pages, Rows{{0, 1, 1, 2, 3}, {0, 1, 1, 2, 3}}, messages, map));
    EXPECT_EQ(map, (Rows{{0, 1, 2, 3}, {0, 1, 2, 3}}));
    EXPECT_THAT(ids_of(pages[0]), ElementsAre("P1", "P2", "P3", "P4"));
    EXPECT_THAT(names_of(pages[0]), ElementsAre("Part 1", "Part 2", "Part 4", "Part 5"));
    EXPECT_EQ(declared_staves(xml::children_named(pages[0], "part")[1].get()), 2);
    EXPECT_THAT(
        messages,
        ElementsAre("page 1: parts P2 P3 are the staves of one printed line; joined into one part of 2 staves",
                    "page 2: parts P2 P3 are the staves of one printed line; joined into one part of 2 staves"));
  }
  {
    std::vector<xml::Element> pages = {parts_page(4), parts_page(3)};
    std::vector<std::string> messages;
    Rows map;
    // Page 2 has three parts on tracks 0, 2 and 3, so an empty part is inserted at index 1 for
    // track 1. The map still has three entries for that page, one for each part it printed, and
    // none for the inserted one.
    ASSERT_TRUE(apply_document_tracks(pages, Rows{{0, 1, 2, 3}, {0, 2, 3}}, messages, map));
    EXPECT_EQ(map, (Rows{{0, 1, 2, 3}, {0, 2, 3}}));
    const auto parts = xml::children_named(pages[1], "part");
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_TRUE(parts[1].get().children.empty());
    EXPECT_THAT(ids_of(pages[1]), ElementsAre("P1", "P2", "P3", "P4"));
    // "Part 2" appears twice because the inserted part bears the name page 1 prints on track 1,
    // while the page's own "Part 2" keeps its name and moves to P3.
    EXPECT_THAT(names_of(pages[1]), ElementsAre("Part 1", "Part 2", "Part 2", "Part 3"));
    EXPECT_THAT(messages, ElementsAre("page 2: prints no track [1]; empty part(s) inserted there, and every other "
                                      "part stands on the track Step 10 gave it (ADR 0159)"));
  }
}

xml::Element part_of(const std::string& measures) { return xml::parse("<part id=\"P9\">" + measures + "</part>"); }

const std::string kTrebleHead =
    "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type>"
    "</time><clef><sign>G</sign><line>2</line></clef></attributes>";
const std::string kBassHead =
    "<attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4</beats><beat-type>4</beat-type>"
    "</time><clef><sign>F</sign><line>4</line></clef></attributes>";

// Only durations 4 and 2 get a matching type, since everything other than 4 is written as a half
// note at one division per quarter. The extra markup goes after the type, which is where a staff
// element belongs in a note.
std::string note(const std::string& step, int octave, int duration, int voice, const std::string& extra = "") {
  const char* type = duration == 4 ? "whole" : "half";
  return "<note><pitch><step>" + step + "</step><octave>" + std::to_string(octave) + "</octave></pitch><duration>" +
         std::to_string(duration) + "</duration><voice>" + std::to_string(voice) + "</voice><type>" + type + "</type>" +
         extra + "</note>";
}

TEST(JoinStaffParts, BuildsOnePartOfTwoStaves) {
  // Treble: voices 1 and 2 in bar 1, three bars. Bass: two bars, a
  // direction with a sound, a clef and key change mid-bar 2, a figured
  // bass, and a note that carried staff 3.
  const xml::Element treble = part_of(
      "<measure number=\"1\">" + kTrebleHead + note("C", 5, 4, 1) + "<backup><duration>4</duration></backup>" +
      note("E", 4, 4, 2) + "</measure><measure number=\"2\">" + note("C", 5, 4, 1) +
      "<barline location=\"right\"><bar-style>light-light</bar-style></barline></measure><measure number=\"3\">" +
      note("C", 5, 4, 1) + "</measure>");
  const xml::Element bass = part_of(
      "<measure number=\"1\">" + kBassHead +
      "<direction><direction-type><dynamics><f/></dynamics></direction-type><sound dynamics=\"106\"/></direction>" +
      note("C", 3, 4, 1) + "</measure><measure number=\"2\">" + note("C", 3, 2, 1) +
      "<attributes><key><fifths>1</fifths></key><clef><sign>G</sign><line>2</line></clef></attributes>"
      "<figured-bass><figure><figure-number>6</figure-number></figure></figured-bass>" +
      note("C", 4, 2, 1, "<staff>3</staff>") +
      "<barline location=\"right\"><bar-style>light-heavy</bar-style></barline></measure>");
  const xml::Element joined = join_staff_parts({treble, bass});
  const auto measures = xml::children_named(joined, "measure");
  ASSERT_EQ(measures.size(), 3u);
  // Each bar holds four divisions. After one staff is written, this backup returns the time to the
  // start of the bar so that the next staff sounds together with it.
  const std::string backup = "<backup><duration>4</duration></backup>";
  // Key and time are written once, staves goes between time and clef, and the second staff's clef
  // gets number 2. Every note and direction names its staff. In the direction the staff comes
  // before the sound, as the schema orders them. The bass voice 1 becomes 5, because each staff
  // further down moves its voices up by 4.
  EXPECT_EQ(testing::markup(measures[0].get()),
            "<measure number=\"1\"><attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4"
            "</beats><beat-type>4</beat-type></time><staves>2</staves><clef><sign>G</sign><line>2</line></clef>"
            "<clef number=\"2\"><sign>F</sign><line>4</line></clef></attributes>" +
                note("C", 5, 4, 1, "<staff>1</staff>") + backup + note("E", 4, 4, 2, "<staff>1</staff>") + backup +
                "<direction><direction-type><dynamics><f></f></dynamics></direction-type><staff>2</staff>"
                "<sound dynamics=\"106\"></sound></direction>" +
                note("C", 3, 4, 5, "<staff>2</staff>") + "</measure>");
  // This bar has no attributes of its own in the treble, so a block holding just the staves count
  // is added. From the bass, the key change and the light-heavy barline are left out, while the
  // clef change stays with number 2. The note that carried staff 3 now says 2, its old value being
  // replaced and not doubled.
  EXPECT_EQ(testing::markup(measures[1].get()),
            "<measure number=\"2\"><attributes><staves>2</staves></attributes>" +
                note("C", 5, 4, 1, "<staff>1</staff>") +
                "<barline location=\"right\"><bar-style>light-light</bar-style></barline>" + backup +
                note("C", 3, 2, 5, "<staff>2</staff>") +
                "<attributes><clef number=\"2\"><sign>G</sign><line>2</line></clef></attributes>"
                "<figured-bass><figure><figure-number>6</figure-number></figure></figured-bass>" +
                note("C", 4, 2, 5, "<staff>2</staff>") + "</measure>");
  // The bass has no third bar. The joined bar still ends with the backup, and nothing follows it.
  EXPECT_EQ(testing::markup(measures[2].get()), "<measure number=\"3\"><attributes><staves>2</staves></attributes>" +
                                                    note("C", 5, 4, 1, "<staff>1</staff>") + backup + "</measure>");
  EXPECT_EQ(*xml::attribute(joined, "id"), "P9");

  // The joined part in a document validates.
  const std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\"><part-list><score-part "
      "id=\"P9\"><part-name>Piano</part-name></score-part></part-list>" +
      testing::markup(joined) + "</score-partwise>";
  // The string comparisons above pin the exact text; this check against the schema also catches
  // elements that stand in an order MusicXML does not allow.
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(document, "two staves joined"));
}

TEST(JoinStaffParts, KeepsTheVoicesOfThreeStavesApart) {
  // This gives a part with one note in the voice asked for, used as the third staff.
  const auto one = [](int voice) {
    return part_of("<measure number=\"1\">" + kTrebleHead + note("C", 5, 4, voice) + "</measure>");
  };
  const xml::Element first = part_of("<measure number=\"1\">" + kTrebleHead + note("C", 5, 4, 1) +
                                     "<backup><duration>4</duration></backup>" + note("E", 4, 4, 2) + "</measure>");
  const xml::Element second = part_of("<measure number=\"1\">" + kTrebleHead + note("C", 4, 4, 1) +
                                      "<backup><duration>4</duration></backup>" + note("E", 3, 4, 2) + "</measure>");
  // Staves 1 and 2 both use voices 1 and 2, and staff 3 uses voice 1 again, so unshifted numbers
  // would run together within the one part.
  const xml::Element joined = join_staff_parts({first, second, one(1)});
  std::vector<std::string> voices;
  for (const xml::Element& n : xml::children_named(xml::children_named(joined, "measure")[0].get(), "note"))
    voices.push_back(xml::text_of(*xml::first_child(n, "voice")) + "/" + xml::text_of(*xml::first_child(n, "staff")));
  // Each entry is voice/staff. Staff 2 adds 4, giving 5 and 6, and staff 3 adds 8, giving 9.
  EXPECT_THAT(voices, ElementsAre("1/1", "2/1", "5/2", "6/2", "9/3"));
}

}  // namespace
}  // namespace merge_tracks_test
}  // namespace kyv::musicxml::merge
