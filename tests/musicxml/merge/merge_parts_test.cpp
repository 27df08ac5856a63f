// The merged document's parts: the skeleton, the parts only later pages
// print, names by majority with their sources, inferred keyboard names, the
// Tenor flags and the names of labelled percussion parts.
#include "musicxml/merge/merge_parts.hpp"

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "merge_pages.hpp"
#include "musicxml/writer.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_parts_test {
namespace {

using kyv::musicxml::testing::markup;
using kyv::musicxml::testing::merge_texts;
using kyv::musicxml::testing::page_text;
using kyv::musicxml::testing::PagePlan;
using kyv::musicxml::testing::with_part_basis;

// Each part is named after its own id, so a name that a pass leaves alone still shows up as "P1".
// There are no part elements, only the list.
xml::Element merged_with_score_parts(std::size_t n) {
  std::string text = "<score-partwise><part-list>";
  for (std::size_t i = 1; i <= n; ++i)
    text +=
        "<score-part id=\"P" + std::to_string(i) + "\"><part-name>P" + std::to_string(i) + "</part-name></score-part>";
  text += "</part-list></score-partwise>";
  return xml::parse(text);
}

std::vector<std::string> part_names_of(const xml::Element& root) {
  std::vector<std::string> out;
  for (const xml::Element& sp : xml::children_named(*xml::first_child(root, "part-list"), "score-part")) {
    const xml::Element* name = xml::first_child(sp, "part-name");
    const xml::Element* abbreviation = xml::first_child(sp, "part-abbreviation");
    // "-" stands for a missing element and an empty string for an empty one: an empty part-name
    // without an abbreviation gives "/-", neither of them gives "-/-".
    out.push_back((name ? xml::text_of(*name) : "-") + "/" + (abbreviation ? xml::text_of(*abbreviation) : "-"));
  }
  return out;
}

TEST(MergedParts, SkeletonKeepsAllButTheMeasures) {
  // The loose text and the sound element between the measures show that only measure children go,
  // and that what remains keeps its order.
  const xml::Element page = xml::parse(
      "<score-partwise><part-list/><part id=\"P1\"><measure/>kept<measure/><sound/></part><part id=\"P2\"/>"
      "</score-partwise>");
  EXPECT_EQ(markup(merged_skeleton(page)),
            "<score-partwise><part-list></part-list><part id=\"P1\">kept<sound></sound></part><part id=\"P2\"></part>"
            "</score-partwise>");
}

TEST(MergedParts, MissingPartsFromLaterPages) {
  PagePlan two, three, four;
  two.names = {"Soprano", "Alto"};
  three.names = {"Soprano", "Alto", "Tenor"};
  four.names = {"Soprano", "Alto", "Tenor", "Bass"};
  // The part count grows from page to page, so Tenor first appears on page 2 and Bass on page 3,
  // and the list has to be extended beyond what page 1 offers.
  const std::string merged = merge_texts({page_text(two), page_text(three), page_text(four)});
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "2, 3 and 4 parts"));
  const xml::Element root = xml::parse(merged);
  EXPECT_EQ(part_names_of(root), (std::vector<std::string>{"Soprano/-", "Alto/-", "Tenor/-", "Bass/-"}));
  const auto score_parts = xml::children_named(*xml::first_child(root, "part-list"), "score-part");
  EXPECT_EQ(*xml::attribute(score_parts[3], "id"), "P4");
  // The instrument ids follow the new part id, and score-instrument and midi-instrument must
  // agree, since the second refers to the first.
  EXPECT_EQ(*xml::attribute(*xml::first_child(score_parts[3], "score-instrument"), "id"), "P4-I1");
  EXPECT_EQ(*xml::attribute(*xml::first_child(score_parts[3], "midi-instrument"), "id"), "P4-I1");
  const auto parts = xml::children_named(root, "part");
  ASSERT_EQ(parts.size(), 4u);
  // The fourth part: padding on pages 1 and 2, page 3's measures after them;
  // it opens with its divisions and page 3's signature, its staff hidden.
  const auto measures = xml::children_named(parts[3], "measure");
  // Two bars from each of three pages. A part found only on page 3 still gets all six, so that its
  // bars line up with those of the other parts.
  ASSERT_EQ(measures.size(), 6u);
  // The padding is a whole-bar rest: four beats at one division each make the duration 4.
  EXPECT_EQ(markup(measures[0]),
            "<measure number=\"1\"><attributes><divisions>1</divisions><key><fifths>0</fifths></key><time><beats>4"
            "</beats><beat-type>4</beat-type></time><clef number=\"1\"><sign>G</sign><line>2</line></clef>"
            "<staff-details print-object=\"no\"></staff-details></attributes><note><rest measure=\"yes\"></rest>"
            "<duration>4</duration><voice>1</voice></note></measure>");

  // Only page 1 has a part list: copies of its last score-part. Without one,
  // parts alone.
  xml::Element merged_root = xml::parse(
      "<score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name><score-instrument id=\"P1-I1\">"
      "<instrument-name>x</instrument-name></score-instrument><score-instrument id=\"P1-I2\"><instrument-name>y"
      "</instrument-name></score-instrument><midi-instrument id=\"P1-I2\"/></score-part></part-list>"
      "<part id=\"P1\"/></score-partwise>");
  // The vector holds a copy of merged_root taken before the call, so the parts added to the merged
  // tree do not change the page it is compared with. Page 2 has three parts and no list, which
  // makes two parts missing.
  const std::vector<xml::Element> pages = {merged_root,
                                           xml::parse("<score-partwise><part/><part/><part/></score-partwise>")};
  add_missing_parts(merged_root, pages);
  // The name is copied along with the instruments. Ids change only in their part prefix, so the
  // midi-instrument that pointed at the second instrument still does: P1-I2 becomes P2-I2 and
  // P3-I2.
  EXPECT_EQ(markup(merged_root),
            "<score-partwise><part-list><score-part id=\"P1\"><part-name>A</part-name><score-instrument id=\"P1-I1\">"
            "<instrument-name>x</instrument-name></score-instrument><score-instrument id=\"P1-I2\"><instrument-name>y"
            "</instrument-name></score-instrument><midi-instrument id=\"P1-I2\"></midi-instrument></score-part>"
            "<score-part id=\"P2\"><part-name>A</part-name><score-instrument id=\"P2-I1\"><instrument-name>x"
            "</instrument-name></score-instrument><score-instrument id=\"P2-I2\"><instrument-name>y</instrument-name>"
            "</score-instrument><midi-instrument id=\"P2-I2\"></midi-instrument></score-part><score-part id=\"P3\">"
            "<part-name>A</part-name><score-instrument id=\"P3-I1\"><instrument-name>x</instrument-name>"
            "</score-instrument><score-instrument id=\"P3-I2\"><instrument-name>y</instrument-name></score-instrument>"
            "<midi-instrument id=\"P3-I2\"></midi-instrument></score-part></part-list><part id=\"P1\"></part>"
            "<part id=\"P2\"></part><part id=\"P3\"></part></score-partwise>");
  xml::Element listless = xml::parse("<score-partwise><part id=\"P1\"/></score-partwise>");
  // No part-list is created here; the new parts just continue the numbering with P2 and P3.
  add_missing_parts(listless, {listless, pages[1]});
  EXPECT_EQ(markup(listless),
            "<score-partwise><part id=\"P1\"></part><part id=\"P2\"></part><part id=\"P3\"></part>"
            "</score-partwise>");
}

TEST(MergedParts, NamesByMajorityWithTheirSources) {
  xml::Element merged = merged_with_score_parts(3);
  // One row per page, one entry per part: name, abbreviation and source. The third row is shorter
  // because a page may have fewer parts. "Soprano " counts with "Soprano" once trimmed, which
  // gives two votes against one for "S."; Alto against "A." and Tenor against "Tenor I" are ties,
  // and the earlier page wins them.
  const std::vector<std::vector<PartNames>> names = {
      {{"Soprano", "S.", "inferred"}, {"Alto", "", "label"}, {"Tenor", "", ""}},
      {{"Soprano ", "S.", "label"}, {"A.", "", "role"}, {"Tenor I", "T.", "role"}},
      {{"S.", "Sop.", "role"}, {"", "", ""}},
  };
  const NameSources sources = name_parts_by_majority(merged, names, {});
  // Name and abbreviation are voted on separately: Tenor comes from page 1 and its "T." from page
  // 2. Alto has no abbreviation on either page, so no element is added for it.
  EXPECT_EQ(part_names_of(merged), (std::vector<std::string>{"Soprano/S.", "Alto/-", "Tenor/T."}));
  // Soprano: "inferred" then "label" (the role stands by "S."); Alto by
  // label; "Tenor I" gives Tenor no source.
  EXPECT_EQ(sources, (NameSources{{"P1", "label"}, {"P2", "label"}}));

  xml::Element other = merged_with_score_parts(1);
  // All three pages agree on Bass, so all three sources count. The single "role" beats two "label"
  // entries: sources are ranked, not put to a majority, and a later label does not replace a role.
  EXPECT_EQ(
      name_parts_by_majority(other, {{{"Bass", "", "label"}}, {{"Bass", "", "role"}}, {{"Bass", "", "label"}}}, {}),
      (NameSources{{"P1", "role"}}));
  // Page 2's part 0 stands at merged part 1 through the map.
  xml::Element mapped = merged_with_score_parts(2);
  // Each inner list gives the merged index of that page's parts, so both names compete for P2 and
  // the earlier one wins the tie. P1 receives no vote and keeps its name.
  name_parts_by_majority(mapped, {{{"Alto", "", ""}}, {{"Bass", "", ""}}}, {{1}, {1}});
  EXPECT_EQ(part_names_of(mapped), (std::vector<std::string>{"P1/-", "Alto/-"}));
}

TEST(MergedParts, InferredKeyboardNames) {
  // P2 has an empty part-name and P3 has none, the two forms an unnamed part can take; P1 is named
  // and lies outside the brace.
  xml::Element merged = xml::parse(
      "<score-partwise><part-list><score-part id=\"P1\"><part-name>Soprano</part-name></score-part>"
      "<score-part id=\"P2\"><part-name/></score-part><score-part id=\"P3\"><identification/><part-link/>"
      "</score-part></part-list></score-partwise>");
  // P9 matches no score-part. It is gone from the sources after the naming, and the rest stand in
  // score-part order.
  NameSources sources = {{"P9", "label"}, {"P1", "role"}};
  PageConnectors braced;
  // Indices count from 0 and include both ends, so the span {1, 2} covers P2 and P3.
  braced.brace_spans = {{1, 2}};
  // A brace on one page of two is no majority, so nothing is named.
  name_keyboard_parts(merged, {braced, {}}, {}, sources);
  EXPECT_EQ(part_names_of(merged), (std::vector<std::string>{"Soprano/-", "/-", "-/-"})) << "one page braces";
  name_keyboard_parts(merged, {braced, braced}, {}, sources);
  // P2's empty element is filled in place. P3 gets a new one behind identification and part-link,
  // where the schema wants it.
  EXPECT_EQ(markup(merged),
            "<score-partwise><part-list><score-part id=\"P1\"><part-name>Soprano</part-name></score-part>"
            "<score-part id=\"P2\"><part-name>Piano</part-name></score-part><score-part id=\"P3\"><identification>"
            "</identification><part-link></part-link><part-name>Piano</part-name></score-part></part-list>"
            "</score-partwise>");
  EXPECT_EQ(sources, (NameSources{{"P1", "role"}, {"P2", "inferred"}, {"P3", "inferred"}}));
}

TEST(MergedParts, TenorFlags) {
  // P1 shows that a staff suffix does not hide the name, P3 that a longer word is no match, P4
  // that surrounding blanks are ignored. The last score-part has no id, so no source can be found
  // for it.
  xml::Element merged = xml::parse(
      "<score-partwise><part-list><score-part id=\"P1\"><part-name>Tenor (staff 2)</part-name></score-part>"
      "<score-part id=\"P2\"><part-name>Tenor</part-name></score-part>"
      "<score-part id=\"P3\"><part-name>Tenors</part-name></score-part>"
      "<score-part id=\"P4\"><part-name> Tenor </part-name></score-part>"
      "<score-part><part-name>Tenor</part-name></score-part></part-list></score-partwise>");
  // An inferred name is not enough, which is why P2 gets false although it reads exactly "Tenor".
  // P4 has two entries and passes through the second one, whose leading blank does not matter.
  const NameSources sources = {
      {"P1", "role"}, {"P2", "inferred"}, {"P3", "label"}, {"P4", "inferred"}, {"P4", " label"}};
  EXPECT_EQ(tenor_flags(merged, sources), (std::vector<bool>{true, false, false, true, false}));
  // A document without a part-list gives no flags instead of failing.
  EXPECT_TRUE(tenor_flags(xml::parse("<score-partwise/>"), sources).empty());
}

TEST(MergedParts, LabelledPercussionKeepsOnlyItsLabel) {
  const std::string drums =
      "<part><measure><attributes><clef><sign>percussion</sign></clef></attributes></measure></part>";
  const std::string voice = "<part><measure><attributes><clef><sign>G</sign></clef></attributes></measure></part>";
  const xml::Element page = xml::parse("<score-partwise>" + voice + drums + "</score-partwise>");
  const std::vector<xml::Element> pages = {page, page, page};
  // Part 0 is pitched and part 1 percussion on all three pages. Only page 2 has a label for the
  // percussion part, while page 3 merely infers "Drums".
  std::vector<std::vector<PartNames>> names = {
      {{"Soprano", "S.", "label"}, {"", "", ""}},
      {{"Sop.", "", "inferred"}, {"Tambourine", "Tamb.", "label"}},
      {{"Soprano", "", "role"}, {"Drums", "Dr.", "inferred"}},
  };
  // The rows are changed in place. Run before the majority vote, this stops an inferred name from
  // outvoting or tying with the printed label.
  clear_unlabelled_percussion_names(pages, {}, names);
  EXPECT_EQ(names[1][1], (PartNames{"Tambourine", "Tamb.", "label"}));
  // Name and abbreviation are emptied but the source stays; without a name it has nothing left to
  // vote for.
  EXPECT_EQ(names[2][1], (PartNames{"", "", "inferred"}));
  EXPECT_EQ(names[1][0], (PartNames{"Sop.", "", "inferred"})) << "a labelled pitched part clears nothing";
}

// Elements the name passes add stand where the schema orders them in a
// score-part that another program wrote.
TEST(MergedParts, AddedNamesKeepTheSchemasOrder) {
  // part-name-display must stand between part-name and part-abbreviation, so an abbreviation put
  // straight after the name would make the file invalid.
  const std::string display =
      "<score-partwise><part-list><score-part id=\"P1\"><part-name>Soprano</part-name><part-name-display>"
      "<display-text>Soprano</display-text></part-name-display></score-part></part-list>"
      "<part id=\"P1\"><measure number=\"1\"/></part></score-partwise>";
  const std::string abbreviated =
      "<score-partwise><part-list><score-part id=\"P1\"><part-name>Soprano</part-name><part-abbreviation>S."
      "</part-abbreviation></score-part></part-list><part id=\"P1\"><measure number=\"1\"/></part></score-partwise>";
  // The skeleton comes from the first page, so the second page's abbreviation has to be fitted
  // into a score-part that already has a display name.
  const std::string merged = merge_texts({display, abbreviated});
  // The search text includes the line break and the writer's indentation, so it matches only if
  // the abbreviation directly follows the display name.
  EXPECT_NE(merged.find("</part-name-display>\n      <part-abbreviation>S.</part-abbreviation>"), std::string::npos)
      << merged;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "part-name-display"));

  // A braced pair that no page names, its score-parts led by identification.
  std::string braced =
      "<score-partwise><part-list><part-group number=\"1\" type=\"start\"><group-symbol>brace"
      "</group-symbol></part-group>";
  for (const char* id : {"P1", "P2"})
    braced += std::string("<score-part id=\"") + id +
              "\"><identification><creator>x</creator></identification>"
              "</score-part>";
  braced +=
      "<part-group number=\"1\" type=\"stop\"/></part-list><part id=\"P1\"><measure number=\"1\"/></part>"
      "<part id=\"P2\"><measure number=\"1\"/></part></score-partwise>";
  // The same page twice, so the brace is on every page and passes the majority that a keyboard
  // name needs.
  const std::string keyboard = merge_texts({braced, braced});
  EXPECT_NE(keyboard.find("</identification>\n      <part-name>Piano</part-name>"), std::string::npos) << keyboard;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(keyboard, "identification"));
}

// Names settled end to end: page 2 names the tenor by label.
TEST(MergedParts, PagesNameThePartsTogether) {
  PagePlan first;
  first.names = {"Soprano", "", "T.", "Bass"};
  PagePlan second;
  second.names = {"S.", "Alto", "Tenor", "Bass"};
  const std::string merged =
      merge_texts({page_text(first), with_part_basis(page_text(second), {{"P3", "label"}}), page_text(second)});
  // "S." wins by two pages to one: votes are counted, and the fuller spelling gets no preference.
  // Page 1's blank second name does not hold Alto back, and "T." loses to two pages with Tenor.
  EXPECT_EQ(part_names_of(xml::parse(merged)), (std::vector<std::string>{"S./-", "Alto/-", "Tenor/-", "Bass/-"}));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "named parts"));
}

// A part some page shows only as an empty line is not carried through the piece.
TEST(MergedParts, APartWithNoNoteOnAnyPageIsLeftOut) {
  PagePlan two;
  two.names = {"Soprano", "Alto"};
  PagePlan three;
  three.names = {"Soprano", "Alto", "Percussion"};
  // Built from the same plan as an ordinary page, then every note of the third part becomes a
  // rest. Pitch and rest are both set, since a note carries one or the other.
  Score spurious = testing::page_score(three);
  for (Measure& m : spurious.parts[2].measures)
    for (MeasureElement& e : m.elements)
      if (auto* n = std::get_if<Note>(&e)) {
        n->pitch.reset();
        n->rest = Rest{};
      }
  // Every bar holds one whole note or rest, typed so that MuseScore reads it.
  const auto whole = [](Score score) {
    for (Part& part : score.parts)
      for (Measure& m : part.measures)
        for (MeasureElement& e : m.elements)
          if (auto* n = std::get_if<Note>(&e)) n->type = "whole";
    return write_musicxml(score);
  };
  const std::string plain = whole(testing::page_score(two));
  std::vector<std::string> messages;
  // The silent part stands on the middle page only. The merge would otherwise add it and pad it
  // with rests on the pages around.
  const std::string merged = merge_texts({plain, whole(spurious), plain}, &messages);
  const xml::Element root = xml::parse(merged);
  EXPECT_EQ(part_names_of(root), (std::vector<std::string>{"Soprano/-", "Alto/-"}));
  EXPECT_EQ(xml::children_named(root, "part").size(), 2u);
  // The other parts keep two bars from each of the three pages; leaving a part out takes no bars
  // from them.
  for (const xml::Element& part : xml::children_named(root, "part"))
    EXPECT_EQ(xml::children_named(part, "measure").size(), 6u);
  // Looked up by content, not position, because the merge may report other things in the same
  // list.
  EXPECT_NE(
      std::find(messages.begin(), messages.end(), "part P3 (\"Percussion\") holds no note on any page and is left out"),
      messages.end());
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "a spurious empty part"));
  // This check runs only where MuseScore is installed; elsewhere the schema check above stands
  // alone.
  if (kyv::testing::musescore_installed()) {
    EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(merged, "a spurious empty part"));
  }
}

TEST(MergedParts, DroppingASilentPartTakesItsGroupAndSourceAlong) {
  const std::string rest = "<note><rest/><duration>4</duration></note>";
  const std::string sung = "<note><pitch><step>C</step><octave>4</octave></pitch><duration>4</duration></note>";
  // Each part sits in a group of its own. P1 sings in bar 1 and rests in bar 2, so a silent bar
  // alone does not cost a part its place. The argument fills P2's second bar and decides whether
  // P2 is silent throughout.
  const auto doc = [&](const std::string& second) {
    return xml::parse(
        "<score-partwise><part-list><part-group type=\"start\" number=\"1\"/><score-part id=\"P1\">"
        "<part-name>S</part-name></score-part><part-group type=\"stop\" number=\"1\"/>"
        "<part-group type=\"start\" number=\"2\"/><score-part id=\"P2\"><part-name>Piano</part-name>"
        "</score-part><part-group type=\"stop\" number=\"2\"/></part-list>"
        "<part id=\"P1\"><measure>" +
        sung + "</measure><measure>" + rest + "</measure></part><part id=\"P2\"><measure>" + rest +
        "</measure><measure>" + second + "</measure></part></score-partwise>");
  };
  xml::Element root = doc(rest);
  NameSources sources = {{"P1", "role"}, {"P2", "label"}};
  std::vector<std::string> messages;
  drop_silent_parts(root, sources, messages);
  // Group 2 would be left with nothing between its start and stop, so both ends go with P2. Group
  // 1 still encloses a part and stays.
  EXPECT_EQ(markup(*xml::first_child(root, "part-list")),
            "<part-list><part-group type=\"start\" number=\"1\"></part-group><score-part id=\"P1\">"
            "<part-name>S</part-name></score-part><part-group type=\"stop\" number=\"1\"></part-group></part-list>");
  EXPECT_EQ(xml::children_named(root, "part").size(), 1u);
  EXPECT_EQ(sources, (NameSources{{"P1", "role"}}));
  EXPECT_EQ(messages, (std::vector<std::string>{"part P2 (\"Piano\") holds no note on any page and is left out"}));

  // One note anywhere keeps the part; so does silence everywhere.
  for (const std::string& second : {sung, rest}) {
    // With sung, P2 has a single note, in its second bar, and that is enough. With rest, the
    // document has one part and no part-list; dropping its only part would leave a score without
    // any.
    root = second == sung
               ? doc(sung)
               : xml::parse("<score-partwise><part id=\"P1\"><measure>" + rest + "</measure></part></score-partwise>");
    // Taken before the call because drop_silent_parts edits the tree in place; comparing the
    // markup catches any change, not just a lost part.
    const std::string before = markup(root);
    messages.clear();
    // sources lost its P2 entry in the first call, so in the sung round P2 is kept without having
    // a source.
    drop_silent_parts(root, sources, messages);
    EXPECT_EQ(markup(root), before);
    EXPECT_TRUE(messages.empty());
  }
}

}  // namespace
}  // namespace merge_parts_test
}  // namespace kyv::musicxml::merge
