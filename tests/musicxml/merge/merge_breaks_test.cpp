// System breaks brought to the parts' consensus, the marks at page starts
// with each page's layout, and the first-time bar repaired after a backward
// repeat.
#include "musicxml/merge/merge_breaks.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "merge_fixtures.hpp"
#include "merge_pages.hpp"
#include "musicxml/merge/merge.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_breaks_test {
namespace {

using kyv::musicxml::testing::markup;
using kyv::musicxml::testing::page_text;
using kyv::musicxml::testing::PagePlan;
using Marks = std::vector<std::vector<std::size_t>>;

// Parts of `n` measures each, with a new-system print at the given measures.
xml::Element parts_with_marks(const Marks& marks, std::size_t n) {
  std::string text = "<score-partwise>";
  for (const auto& part : marks) {
    text += "<part>";
    for (std::size_t u = 0; u < n; ++u) {
      const bool marked = std::find(part.begin(), part.end(), u) != part.end();
      // The marked print also carries a layout, so that a mark which was there from the start can
      // be told from a bare print added later.
      text += marked ? "<measure><print new-system=\"yes\"><system-layout/></print><note/></measure>"
                     : "<measure><note/></measure>";
    }
    text += "</part>";
  }
  return xml::parse(text + "</score-partwise>");
}

// Reads back what parts_with_marks writes, as measure indices from 0 for each part. Only
// new-system="yes" counts, so new-page prints are not listed, and a measure with two such prints
// would be listed twice.
Marks marks_of(const xml::Element& root) {
  Marks out;
  for (const xml::Element& part : xml::children_named(root, "part")) {
    auto& list = out.emplace_back();
    const auto measures = xml::children_named(part, "measure");
    for (std::size_t u = 0; u < measures.size(); ++u)
      for (const xml::Element& p : xml::children_named(measures[u].get(), "print")) {
        const std::string* v = xml::attribute(p, "new-system");
        if (v != nullptr && *v == "yes") list.push_back(u);
      }
  }
  return out;
}

TEST(SystemBreaks, PartsFollowTheConsensus) {
  struct Case {
    Marks before, after;
  };
  // In the first case two parts say 4 and 8, so the third part's mark at 9 goes and one at 8
  // appears. A part without marks gains all the agreed ones, as the third case shows.
  const Case cases[] = {
      {{{4, 8}, {4, 8}, {4, 9}}, {{4, 8}, {4, 8}, {4, 8}}},
      // Counts 2 and 3 tie: the smaller count wins.
      {{{4, 8}, {4, 8, 12}}, {{4, 8}, {4, 8}}},
      {{{4, 8}, {4, 8}, {}}, {{4, 8}, {4, 8}, {4, 8}}},
      // One part alone is left as it is.
      {{{3, 5}}, {{3, 5}}},
      {{{}, {}}, {{}, {}}},
  };
  for (const Case& c : cases) {
    // Fourteen measures give every index in the table a place, the largest being 12.
    xml::Element root = parts_with_marks(c.before, 14);
    settle_system_breaks(root);
    EXPECT_EQ(marks_of(root), c.after);
  }
  // A removed mark goes with its layout; a gained one is a bare print, first.
  xml::Element root = parts_with_marks({{4, 8}, {4, 8}, {4, 9}}, 10);
  settle_system_breaks(root);
  const auto third = xml::children_named(xml::children_named(root, "part")[2].get(), "measure");
  EXPECT_EQ(markup(third[9]), "<measure><note></note></measure>");
  EXPECT_EQ(markup(third[8]), "<measure><print new-system=\"yes\"></print><note></note></measure>");
}

// One entry for each part, with the measure counted from 0. The index is not checked, so each part
// must have that measure; an empty measure gives an empty string.
std::vector<std::string> first_children(const xml::Element& root, std::size_t measure) {
  std::vector<std::string> out;
  for (const xml::Element& part : xml::children_named(root, "part")) {
    const auto measures = xml::children_named(part, "measure");
    const xml::Element& m = measures[measure];
    out.push_back(m.children.empty() ? "" : markup(m.children.front().element));
  }
  return out;
}

// A page with one system layout, its distance in tenths. The millimetres say how large those
// tenths are, and leaving them out makes a page whose scale is unknown.
PageLayout layout(std::optional<std::string> millimeters, const char* distance) {
  PageLayout l;
  l.millimeters = std::move(millimeters);
  l.layouts.push_back(
      xml::parse(std::string("<system-layout><system-distance>") + distance + "</system-distance></system-layout>"));
  return l;
}

TEST(PageBreaks, MarksCarryEachPagesLayout) {
  // Each start pairs a measure index with a page index, both from 0: page index 1 begins at
  // measure 10.
  const std::vector<PageStart> starts = {{0, 0}, {10, 1}, {20, 2}};
  const std::vector<PageLayout> layouts = {layout("7", "100"), layout("7", "120"), layout("14", "200")};
  const std::string page2 = "<system-layout><system-distance>120</system-distance></system-layout>";
  // Page 3's tenths are twice page 1's.
  const std::string page3 = "<system-layout><system-distance>400</system-distance></system-layout>";
  // A true flag gives its page a new-page mark and a false one a new-system mark; with no flags
  // each later page gets new-page. The first flag has no effect, since the first page's start is
  // not marked.
  struct Case {
    std::vector<bool> flags;
    const char* second;
    const char* third;
  };
  const Case cases[] = {{{false, false, true}, "new-system", "new-page"},
                        {{}, "new-page", "new-page"},
                        {{true, true, false}, "new-page", "new-system"}};
  for (const Case& c : cases) {
    // Only the first part has a print at measure 10 beforehand, yet both parts must end up with
    // the same one.
    xml::Element root = parts_with_marks({{10}, {}}, 30);
    mark_page_starts(root, starts, {}, c.flags, layouts, page_scales(layouts));
    // The old print at the page start, layout and all, gives way to the new one.
    for (const std::string& first : first_children(root, 10))
      EXPECT_EQ(first, std::string("<print ") + c.second + "=\"yes\">" + page2 + "</print>");
    for (const std::string& first : first_children(root, 20))
      EXPECT_EQ(first, std::string("<print ") + c.third + "=\"yes\">" + page3 + "</print>");
    // Measure 0 stays without a print in every case, also in the last one, where the first page's
    // flag is true.
    EXPECT_EQ(first_children(root, 0), (std::vector<std::string>{"<note></note>", "<note></note>"}));
  }
}

TEST(PageBreaks, JoinedPageStartsAndMissingScale) {
  const std::vector<PageStart> starts = {{0, 0}, {10, 1}, {20, 2}};
  // Measure 9 took in measure 10, page 2's first: page 2 gets no mark, and
  // page 3's first measure is now 19.
  std::vector<PageLayout> layouts = {layout("7", "1"), layout("7", "2"), layout("7", "3")};
  // There are 29 measures and not 30 because the join has already happened. The starts still count
  // the measures as they were before it, and the list {9} names the first half of the joined pair.
  xml::Element root = parts_with_marks({{}}, 29);
  mark_page_starts(root, starts, {9}, {}, layouts, page_scales(layouts));
  // The page begins in the middle of the joined bar, where no mark can stand, so the bar opens
  // with its note.
  EXPECT_EQ(first_children(root, 9), std::vector<std::string>{"<note></note>"});
  // One join lies before page 3's start, so 20 becomes 19. The scales are equal, and the distance
  // of 3 is written unchanged.
  EXPECT_EQ(first_children(root, 19),
            std::vector<std::string>{"<print new-page=\"yes\"><system-layout><system-distance>3</system-distance>"
                                     "</system-layout></print>"});
  // Without millimetres on page 1 no page's layout can be scaled.
  layouts.front().millimeters.reset();
  root = parts_with_marks({{}}, 30);
  mark_page_starts(root, starts, {}, {}, layouts, page_scales(layouts));
  EXPECT_EQ(first_children(root, 10), std::vector<std::string>{"<print new-page=\"yes\"></print>"});
  // A single page start is left alone.
  root = parts_with_marks({{}}, 30);
  mark_page_starts(root, {{0, 0}}, {}, {}, layouts, page_scales(layouts));
  EXPECT_EQ(marks_of(root), (Marks{{}}));
}

// Measures 1 to 6 of one part; measure 4 closes a repeat, measure 5 opens an
// ending numbered `number`.
xml::Element repeat_then_ending(const std::string& right4, const std::string& left5, const char* id = "P1") {
  std::string text = std::string("<score-partwise><part") + (id ? std::string(" id=\"") + id + "\"" : "") + ">";
  for (int m = 1; m <= 6; ++m) {
    text += "<measure><note/>";
    if (m == 4) text += right4;
    // The seven characters cut off are the "<note/>" just written: the left bar line has to come
    // before the note, which is then put back.
    if (m == 5) text = text.substr(0, text.size() - 7) + left5 + "<note/>";
    text += "</measure>";
  }
  return xml::parse(text + "</part></score-partwise>");
}

// A backward repeat with no ending that stops there. Followed by a measure that starts ending 1,
// it is the pattern the repair looks for.
const std::string kBackward = "<barline location=\"right\"><repeat direction=\"backward\"/></barline>";
const std::string kEnding1 = "<barline location=\"left\"><ending type=\"start\" number=\"1\"/></barline>";

TEST(VoltaRepair, BackwardRepeatBeforeAnEndingBecomesVoltaOne) {
  xml::Element root = repeat_then_ending(kBackward, kEnding1);
  std::ostringstream trace;
  repair_voltas(root, &trace);
  const auto measures = xml::children_named(xml::children_named(root, "part")[0].get(), "measure");
  // Measure 4 becomes the whole first ending: it gets a start at the left and a stop at the right,
  // the stop ahead of the repeat already there. The ending in measure 5 then has to become number
  // 2, or the repeat would have two first endings.
  EXPECT_EQ(markup(measures[3]),
            "<measure><barline location=\"left\"><ending type=\"start\" number=\"1\"></ending></barline><note></note>"
            "<barline location=\"right\"><ending type=\"stop\" number=\"1\"></ending>"
            "<repeat direction=\"backward\"></repeat></barline></measure>");
  EXPECT_EQ(markup(measures[4]),
            "<measure><barline location=\"left\"><ending type=\"start\" number=\"2\"></ending></barline>"
            "<note></note></measure>");
  // These measures have no number attribute, so "m4" and "m5" are positions counted from 1, one
  // more than the indices used above.
  EXPECT_EQ(trace.str(),
            "volta-repair: P1 m4 backward + m5 volta start 1 \u2192 synthesise volta 1 on m4, "
            "renumber m5 to 2\n");
  // Without an id the part is "?"; without a trace nothing is written.
  root = repeat_then_ending(kBackward, kEnding1, nullptr);
  std::ostringstream unnamed;
  repair_voltas(root, &unnamed);
  // The first 16 characters reach just past the "?" that stands in for the part's id.
  EXPECT_EQ(unnamed.str().substr(0, 16), "volta-repair: ? ");
  root = repeat_then_ending(kBackward, kEnding1);
  // A null trace drops only the message; the renumbered ending shows that the repair still
  // happens.
  repair_voltas(root, nullptr);
  EXPECT_NE(markup(root).find("number=\"2\""), std::string::npos);
}

TEST(VoltaRepair, LeavesWhatIsNoMissingFirstEnding) {
  const std::string stop =
      "<barline location=\"right\"><ending type=\"stop\" number=\"1\"/>"
      "<repeat direction=\"backward\"/></barline>";
  const std::string discontinue =
      "<barline location=\"right\"><ending type=\"discontinue\" number=\"1\"/>"
      "<repeat direction=\"backward\"/></barline>";
  const std::string forward =
      "<barline location=\"left\"><ending type=\"start\" number=\"1\"/>"
      "<repeat direction=\"forward\"/></barline>";
  const std::string nowhere = "<barline><repeat direction=\"backward\"/></barline>";
  // In order: measure 4 already stops an ending, or discontinues one; measure 5 opens a repeat of
  // its own along with its ending; the backward repeat has no location and so does not count as
  // being at the right; measure 5 starts no ending.
  const std::pair<std::string, std::string> cases[] = {
      {stop, kEnding1}, {discontinue, kEnding1}, {kBackward, forward}, {nowhere, kEnding1}, {kBackward, ""}};
  for (const auto& [right4, left5] : cases) {
    xml::Element root = repeat_then_ending(right4, left5);
    // The repair works in place, so a copy is kept to compare with.
    const xml::Element before = root;
    std::ostringstream trace;
    repair_voltas(root, &trace);
    EXPECT_EQ(markup(root), markup(before)) << right4 << left5;
    EXPECT_EQ(trace.str(), "");
  }
  // An earlier first ending already stands in this repeat.
  xml::Element root = repeat_then_ending(kBackward, kEnding1);
  auto measures = xml::children_named(xml::children_named(root, "part")[0].get(), "measure");
  // The measures are references into the root, so the insertion changes the tree that is repaired.
  // Index 1 is measure 2, which lies before the backward repeat in measure 4.
  measures[1].get().children.insert(measures[1].get().children.begin(), xml::Node::of_element(xml::parse(kEnding1)));
  std::ostringstream trace;
  repair_voltas(root, &trace);
  EXPECT_EQ(trace.str(), "");
}

TEST(Breaks, MergedPagesMarkTheirStartsAndValidate) {
  PagePlan plan;
  plan.measures = 3;
  const std::string page = page_text(plan);
  MergeReport report;
  // The flags reach the marks through the whole merge: page 2 is false and gets new-system at
  // index 3, page 3 is true and gets new-page at index 6.
  const std::string merged =
      merge_pages({page, page, page}, report, {}, {}, {}, {}, {}, std::vector<bool>{true, false, true}, std::nullopt);
  const xml::Element root = xml::parse(merged);
  for (const xml::Element& part : xml::children_named(root, "part")) {
    const auto measures = xml::children_named(part, "measure");
    // Three pages of three measures give nine, so none was joined or lost. A different count has
    // to stop the test here, since the indices below rely on it.
    ASSERT_EQ(measures.size(), 9u);
    EXPECT_EQ(xml::attribute(measures[3].get().children.front().element, "new-system") != nullptr, true);
    EXPECT_EQ(xml::attribute(measures[6].get().children.front().element, "new-page") != nullptr, true);
  }
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "three pages with their breaks"));
}

}  // namespace
}  // namespace merge_breaks_test
}  // namespace kyv::musicxml::merge
