// What each merged part declares at its start, its staves over padding, and
// the time signatures, keys and clefs that only restate the pages' openings.
#include "musicxml/merge/merge_signatures.hpp"

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "merge_pages.hpp"
#include "musicxml/merge/merge.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_signatures_test {
namespace {

using kyv::musicxml::testing::markup;

const std::string kKey = "<key><fifths>-1</fifths></key>";
const std::string kTime = "<time><beats>3</beats><beat-type>4</beat-type></time>";
const std::string kClef = "<clef><sign>F</sign><line>4</line></clef>";
// Padding in these tests looks like this: one whole-measure rest with no attributes before it.
const std::string kRest = "<note><rest measure=\"yes\"/><duration>8</duration><voice>1</voice></note>";
const std::string kNote =
    "<note><pitch><step>C</step><octave>4</octave></pitch><duration>8</duration><voice>1</voice></note>";

// A root whose parts hold the given measures' contents.
xml::Element root_of(const std::vector<std::vector<std::string>>& parts, bool ids = true) {
  std::string text = "<score-partwise>";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    // Without ids the parts have no name to report, which the staves test uses to reach the "part
    // ?" form of the message.
    text += ids ? "<part id=\"P" + std::to_string(k + 1) + "\">" : "<part>";
    for (const std::string& m : parts[k]) text += "<measure>" + m + "</measure>";
    text += "</part>";
  }
  return xml::parse(text + "</score-partwise>");
}

std::vector<std::string> measures_of(const xml::Element& root, std::size_t part = 0) {
  std::vector<std::string> out;
  for (const xml::Element& m : xml::children_named(xml::children_named(root, "part")[part].get(), "measure")) {
    const std::string text = markup(m);
    // The cut takes off the opening measure tag of 9 characters and the closing one of 10, 19 in
    // all. It holds only for measures without attributes of their own; a number on the measure
    // would shift the cut and leave part of the tag in the text.
    out.push_back(text.substr(9, text.size() - 19));
  }
  return out;
}

// The compact form in which markup() writes a fragment.
std::string compact(const std::string& fragment) { return measures_of(root_of({{fragment}})).front(); }

TEST(OpeningAttributes, PaddedPartGetsDivisionsAndTheFirstRealSignature) {
  const std::string real = "<attributes><divisions>8</divisions>" + kKey + kTime + kClef + "</attributes>" + kNote;
  // Three padding measures stand before the one that declares anything, so the search for a
  // signature has to pass over them.
  xml::Element root = root_of({{kRest, kRest, kRest, real}});
  // The two lists run parallel to the parts: the divisions a part starts with, and whether it
  // opens with padding. Divisions are written from the list, while key, time and clef are copied
  // from the first real measure.
  open_part_attributes(root, {8}, {true});
  EXPECT_EQ(measures_of(root).front(),
            compact("<attributes><divisions>8</divisions>" + kKey + kTime + kClef + "</attributes>" + kRest));
  // The source keeps its own.
  EXPECT_EQ(measures_of(root).back(), compact(real));

  // A part not opening with padding gets no divisions, only the signature.
  root = root_of({{kNote, real}});
  // The same divisions are passed, but the false flag keeps them out; the opening then takes over
  // the key, time and clef and nothing else.
  open_part_attributes(root, {8}, {false});
  EXPECT_EQ(measures_of(root).front(), compact("<attributes>" + kKey + kTime + kClef + "</attributes>" + kNote));
}

TEST(OpeningAttributes, NothingHoistedWhenTheFirstMeasureDeclaresASign) {
  // A clef or a staff-details in the first measure is enough to stop the copying: the key of the
  // second measure stays there and the opening is left exactly as it was.
  for (const std::string& own : {kClef, std::string("<staff-details print-object=\"no\"/>")}) {
    const std::string first = "<attributes><divisions>8</divisions>" + own + "</attributes>" + kNote;
    xml::Element root = root_of({{first, "<attributes>" + kKey + "</attributes>" + kNote}});
    open_part_attributes(root, {8}, {false});
    EXPECT_EQ(measures_of(root).front(), compact(first));
  }
  // Only whole-measure rests after the first: nothing to copy from.
  xml::Element root = root_of({{kNote, kRest, kRest}});
  // Empty lists are accepted even though the root has a part; with no entry for it and no
  // signature further on, its first measure stays unchanged.
  open_part_attributes(root, {}, {});
  EXPECT_EQ(measures_of(root).front(), compact(kNote));
}

TEST(OpeningAttributes, CopiesTakeTheirPlaceBeforeLaterChildren) {
  // Divisions, staves and transpose do not count as signs, so this opening still receives copies
  // although it already has an attributes element.
  const std::string first =
      "<attributes><divisions>8</divisions><staves>1</staves>"
      "<transpose><diatonic>0</diatonic><chromatic>0</chromatic></transpose></attributes>" +
      kRest;
  xml::Element root = root_of({{first, "<attributes>" + kKey + kTime + kClef + "</attributes>" + kNote}});
  open_part_attributes(root, {8}, {false});
  // The copies are not simply appended. Key and time go in before the staves and the clef between
  // staves and transpose, because the MusicXML schema fixes the order of the children of
  // attributes. The divisions already there are not doubled.
  EXPECT_EQ(measures_of(root).front(),
            compact("<attributes><divisions>8</divisions>" + kKey + kTime + "<staves>1</staves>" + kClef +
                    "<transpose><diatonic>0</diatonic><chromatic>0</chromatic></transpose></attributes>" + kRest));
  // The schema check needs a complete document: the part's id must refer to a score-part in the
  // part list, and each measure must have a number.
  xml::Element doc = xml::parse(
      "<score-partwise version=\"4.0\"><part-list><score-part id=\"P1\"><part-name>Bass</part-name></score-part>"
      "</part-list></score-partwise>");
  // This is a copy of the part, so the numbers set below do not reach root, whose measures must
  // stay bare for measures_of.
  xml::Element part = *xml::first_child(root, "part");
  // The schema asks for the number attribute but not for distinct values, so "1" will do for both
  // measures.
  for (auto& m : xml::children_named(part, "measure")) xml::set_attribute(m.get(), "number", "1");
  doc.children.push_back(xml::Node::of_element(part));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged_text(doc), "hoist before staves and transpose"));
}

TEST(OpeningAttributes, StavesReconciledToTheLargest) {
  // No staves element is declared here, which counts as one staff; that is where the 1 in the
  // message's [1, 2] comes from.
  const std::string opening = "<attributes><divisions>1</divisions>" + kKey + kTime + kClef + "</attributes>";
  struct Case {
    std::string first, later;
    std::vector<std::string> messages;
  };
  const std::string line =
      ": pages disagree on <staves> [1, 2]; hoisting 2 into the first <attributes> and "
      "dropping the later ones";
  // Space around the number is ignored, so " 2 " disagrees with the opening just as "2" does. "2b"
  // is no number and raises nothing. Nor does a part that declares 2 at its start and stays silent
  // about it later, since a missing declaration after the first is no vote for 1.
  const Case cases[] = {
      {opening, "<attributes><staves>2</staves></attributes>", {"part P1" + line}},
      {opening, "<attributes><staves> 2 </staves></attributes>", {"part P1" + line}},
      {opening, "<attributes><staves>2b</staves></attributes>", {}},
      {"<attributes><divisions>1</divisions><staves>2</staves></attributes>", "", {}},
  };
  for (const Case& c : cases) {
    xml::Element root = root_of({{c.first + kNote, c.later + kNote}});
    std::vector<std::string> messages;
    reconcile_part_staves(root, messages);
    EXPECT_EQ(messages, c.messages) << c.later;
    // Where no disagreement is expected only the empty message list is checked, not the measures.
    if (c.messages.empty()) continue;
    // The 2 lands between time and clef in the first attributes. The later attributes element
    // loses its staves but stays in place, even though nothing is left in it.
    EXPECT_EQ(measures_of(root),
              (std::vector<std::string>{compact("<attributes><divisions>1</divisions>" + kKey + kTime +
                                                "<staves>2</staves>" + kClef + "</attributes>" + kNote),
                                        compact("<attributes></attributes>" + kNote)}));
  }
  xml::Element root = root_of({{opening + kNote, "<attributes><staves>3</staves></attributes>"}}, false);
  std::vector<std::string> messages;
  reconcile_part_staves(root, messages);
  ASSERT_EQ(messages.size(), 1u);
  // The prefix of 44 characters ends just inside the word "hoisting": it covers the "?" that
  // stands in for the missing id and the list of counts, and leaves the rest of the wording to the
  // cases above.
  EXPECT_EQ(messages.front().substr(0, 44), "part ?: pages disagree on <staves> [1, 3]; h");
}

TEST(PaddingVisibility, StaffHiddenOverEachRunOfPadding) {
  const std::string hide = "<attributes><staff-details print-object=\"no\"/></attributes>";
  const std::string show = "<attributes><staff-details print-object=\"yes\"/></attributes>";
  struct Case {
    std::vector<bool> padding;
    std::vector<std::string> after;
  };
  // A run of padding gets one hide at its first measure and one show at the first measure after
  // it; the measures between inherit the state and stay untouched. A run that lasts to the end of
  // the part is never shown again.
  const Case cases[] = {
      {{true, true, true, false, false}, {hide + kRest, kRest, kRest, show + kNote, kNote}},
      {{false, false, false, true, true}, {kNote, kNote, kNote, hide + kRest, kRest}},
      // Measures past the list are not padding.
      {{false, true}, {kNote, hide + kRest, show + kNote, kNote, kNote}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> before;
    // The content follows the flags, with measures past the end of the list built as notes, so the
    // list given to the function always agrees with what the measures hold.
    for (std::size_t i = 0; i < 5; ++i) before.push_back(i < c.padding.size() && c.padding[i] ? kRest : kNote);
    xml::Element root = root_of({before});
    hide_padding_staves(root, {c.padding});
    std::vector<std::string> expected;
    for (const std::string& m : c.after) expected.push_back(compact(m));
    EXPECT_EQ(measures_of(root), expected);
  }
  // After a leading print; an existing staff details takes the value.
  xml::Element root = root_of({{"<print new-page=\"yes\"/>" + kRest,
                                "<attributes><staff-details><staff-lines>5</staff-lines>"
                                "</staff-details></attributes>" +
                                    kNote}});
  // The hide must come after the print, not before it. In the second measure the existing
  // staff-details only gains the attribute and keeps its staff lines; a second element beside it
  // would be wrong here.
  hide_padding_staves(root, {{true, false}});
  EXPECT_EQ(
      measures_of(root),
      (std::vector<std::string>{compact("<print new-page=\"yes\"/>" + hide + kRest),
                                compact("<attributes><staff-details print-object=\"yes\"><staff-lines>5</staff-lines>"
                                        "</staff-details></attributes>" +
                                        kNote)}));
  // A part past the lists is left alone.
  root = root_of({{kRest}, {kRest}});
  // The flags cover the first part only, and the second keeps its bare rest although it looks like
  // padding.
  hide_padding_staves(root, {{false}});
  EXPECT_EQ(measures_of(root, 1), std::vector<std::string>{compact(kRest)});
}

TEST(HiddenTimes, RestatementsAfterTheFirstMeasureGo) {
  const std::string hidden = "<time print-object=\"no\"><beats>3</beats><beat-type>4</beat-type></time>";
  const std::string senza = "<time><senza-misura/></time>";
  std::vector<std::string> measures(12, kNote);
  // The opening time is hidden as well, but it is the declaration that later ones restate, so it
  // must survive.
  measures[0] = "<attributes>" + hidden + "</attributes>" + kNote;
  measures[3] = "<attributes>" + kKey + hidden + "</attributes>" + kNote;
  measures[5] = "<attributes>" + senza + "</attributes>" + kNote;
  // Identical to the opening time, yet kept: the senza misura of the measure before is now in
  // force, so this one is a real change back.
  measures[6] = "<attributes>" + hidden + "</attributes>" + kNote;
  // An attributes element that was empty from the start is not the function's business and stays,
  // in contrast to the last measure below.
  measures[7] = "<attributes></attributes>" + kNote;
  measures[11] = "<attributes>" + hidden + "</attributes>" + kNote;
  xml::Element root = root_of({measures});
  drop_hidden_time_restatements(root);
  std::vector<std::string> expected;
  for (const std::string& m : measures) expected.push_back(compact(m));
  // Only the hidden time goes from the fourth measure, as its key still needs the attributes
  // element. In the last measure the time was the sole child, so the emptied attributes element
  // goes with it.
  expected[3] = compact("<attributes>" + kKey + "</attributes>" + kNote);
  expected[11] = compact(kNote);
  EXPECT_EQ(measures_of(root), expected);
}

TEST(RestatedSigns, OnlyRepeatsOfTheSignInForceGo) {
  const std::string treble = "<attributes><clef><sign>G</sign><line>2</line></clef></attributes>";
  const std::string bass = "<attributes><clef><sign>F</sign><line>4</line></clef></attributes>";
  const std::string key = "<key><fifths>0</fifths></key>";
  const std::string key1 = "<key number=\"1\"><fifths>0</fifths></key>";
  std::vector<std::string> measures(30, kNote);
  // Key and clef sit in two separate attributes elements of one measure, and both must count as
  // being in force from here on.
  measures[0] = "<attributes><divisions>8</divisions>" + key + "</attributes>" + treble + kNote;
  measures[4] = treble + kNote;  // page 2 restates the treble clef
  // The same key with a number is not taken as a repeat of the one without, so it stays and
  // becomes the key to compare with.
  measures[5] = "<attributes>" + key1 + "</attributes>" + kNote;
  measures[6] = "<attributes>" + key1 + "<divisions>8</divisions></attributes>" + kNote;
  // Although the first measure had this very key, the numbered form came in between, so it is
  // kept. The comparison is with the latest key, not with all earlier ones.
  measures[7] = "<attributes>" + key + "</attributes>" + kNote;
  measures[19] = bass + kNote;
  // The treble clef returns after the bass clef of measure index 19 and is needed again; dropping
  // it as already seen would leave the part reading in the wrong clef.
  measures[29] = treble + kNote;
  xml::Element root = root_of({measures});
  drop_restated_clefs_and_keys(root);
  std::vector<std::string> expected;
  for (const std::string& m : measures) expected.push_back(compact(m));
  // The clef was the only child, so its attributes element disappears too; at index 6 the
  // divisions keep theirs alive.
  expected[4] = compact(kNote);
  expected[6] = compact("<attributes><divisions>8</divisions></attributes>" + kNote);
  EXPECT_EQ(measures_of(root), expected);
}

TEST(OpeningAttributes, APartPage1LacksOpensHiddenWithItsSignature) {
  using kyv::musicxml::testing::PagePlan;
  PagePlan three;
  three.names = {"Soprano", "Alto", "Tenor"};
  three.divisions = 2;
  three.clefs = {"G2", "G2", "G2-8"};
  // The second page has the same three parts and a Bass that the first page lacks, so the merged
  // Bass must open with padding for the first page's measures.
  PagePlan four = three;
  four.names.push_back("Bass");
  four.clefs = {"G2", "G2", "G2-8", "F4"};
  std::vector<std::string> messages;
  const std::string merged = kyv::musicxml::testing::merge_texts(
      {kyv::musicxml::testing::page_text(three), kyv::musicxml::testing::page_text(four)}, &messages);
  const xml::Element root = xml::parse(merged);
  // These are references into root, which therefore has to stay alive and unchanged while they are
  // used.
  const auto parts = xml::children_named(root, "part");
  ASSERT_EQ(parts.size(), 4u);
  const auto bass = xml::children_named(parts[3].get(), "measure");
  // Each page gives two measures, so indices 0 and 1 of the Bass are padding and index 2 is its
  // first real measure. The same index marks the start of page 2 in the loop below.
  ASSERT_EQ(bass.size(), 4u);
  // Divisions, then the key, time and clef of its first real measure, then
  // the staff hidden; shown again where the part begins to sing.
  const xml::Element* opening = xml::first_child(bass[0].get(), "attributes");
  ASSERT_NE(opening, nullptr);
  std::vector<std::string> names;
  for (const xml::Node& n : opening->children) names.push_back(n.element.name);
  // The names are compared in order, which checks the divisions, the copied signature and the
  // hidden staff together, and that each went in at the place the schema allows.
  EXPECT_EQ(names, (std::vector<std::string>{"divisions", "key", "time", "clef", "staff-details"}));
  EXPECT_EQ(markup(*xml::first_child(*opening, "clef")), "<clef number=\"1\"><sign>F</sign><line>4</line></clef>");
  EXPECT_EQ(*xml::attribute(*xml::first_child(*opening, "staff-details"), "print-object"), "no");
  const xml::Element* shown = xml::first_child(*xml::first_child(bass[2].get(), "attributes"), "staff-details");
  ASSERT_NE(shown, nullptr);
  // The hidden state set at index 0 would otherwise run on over the notes, so the first real
  // measure must switch the staff back on.
  EXPECT_EQ(*xml::attribute(*shown, "print-object"), "yes");
  // Page 2 restates the key and clef each part opened with: they go, its
  // printed time stays.
  for (const auto& part : parts) {
    const xml::Element* restated = xml::first_child(xml::children_named(part.get(), "measure")[2].get(), "attributes");
    ASSERT_NE(restated, nullptr);
    EXPECT_EQ(xml::first_child(*restated, "key"), nullptr);
    EXPECT_EQ(xml::first_child(*restated, "clef"), nullptr);
    EXPECT_NE(xml::first_child(*restated, "time"), nullptr);
  }
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "a part page 1 lacks"));
}

}  // namespace
}  // namespace merge_signatures_test
}  // namespace kyv::musicxml::merge
