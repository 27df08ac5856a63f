// The treble clef's octave on a page that reads it alone against the pages
// around it.
#include "musicxml/merge/merge_octaves.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "merge_pages.hpp"
#include "musicxml/writer.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_octaves_test {
namespace {

using kyv::musicxml::testing::page_score;
using kyv::musicxml::testing::PagePlan;

// One part of four bars opening with the clef ("-" for a part without a
// clef); `bass_from` > 0 changes to a bass clef in that bar (from 1).
xml::Element page(const std::string& clef, std::size_t bass_from = 0) {
  PagePlan plan;
  plan.names = {"Tenor", "Bass"};
  plan.measures = 4;
  // The plan needs some clef for part 1, so "-" starts out as G2 and loses it below. The second
  // part opens with F4 on each page, which leaves the first part as the only one whose reading
  // varies.
  plan.clefs = {clef == "-" ? "G2" : clef, "F4"};
  Score score = page_score(plan);
  // std::get throws unless the first element of bar 1 is its Attributes, so this relies on
  // page_score putting them first.
  if (clef == "-") std::get<Attributes>(score.parts[0].measures[0].elements[0]).clefs.clear();
  if (bass_from > 0) {
    Attributes bass;
    bass.clefs = {Clef{1, "F", 4, std::nullopt}};
    auto& elements = score.parts[0].measures[bass_from - 1].elements;
    // Inserted ahead of the bar's notes so that the whole bar is under the bass clef; bass_from 3
    // lands in measures[2].
    elements.insert(elements.begin(), bass);
  }
  return xml::parse(write_musicxml(score));
}

// The octave of each note of the first part, and its opening clef's text.
std::string octaves(const xml::Element& root) {
  // Octaves are joined without a separator, so four bars of one note each read "5555". Each note
  // needs a pitch with an octave, as the pointers are dereferenced unchecked; a rest would break
  // this helper.
  std::string out;
  const xml::Element& part = xml::children_named(root, "part")[0];
  for (const xml::Element& m : xml::children_named(part, "measure"))
    for (const xml::Element& note : xml::children_named(m, "note"))
      out += xml::text_of(*xml::first_child(*xml::first_child(note, "pitch"), "octave"));
  return out;
}

std::string first_clef(const xml::Element& root) {
  const xml::Element& part = xml::children_named(root, "part")[0];
  const xml::Element& clef =
      *xml::first_child(*xml::first_child(*xml::first_child(part, "measure"), "attributes"), "clef");
  std::string out;
  // Opening tags only, in document order, so a missing child and a child holding 0 give different
  // strings.
  for (const xml::Node& n : clef.children) out += "<" + n.element.name + ">" + xml::text_of(n.element);
  return out;
}

TEST(ClefOctaves, TrebleClefText) {
  EXPECT_EQ(treble_clef_text(0), "G2");
  EXPECT_EQ(treble_clef_text(-1), "G2-8");
  EXPECT_EQ(treble_clef_text(1), "G2+8");
  EXPECT_EQ(treble_clef_text(2), "G2+16");
  // The number is eight per octave. For INT64_MIN that is 2^63 * 8 = 2^66, more than 64 bits hold,
  // and the magnitude of INT64_MIN itself has no int64_t value.
  EXPECT_EQ(treble_clef_text(INT64_MIN), "G2-73786976294838206464");
}

TEST(ClefOctaves, LonePagesAndTheirVerdicts) {
  struct Case {
    const char* what;
    std::vector<std::string> clefs;
    bool tenor;
    std::vector<std::string> notes;
    std::vector<std::string> octaves;  // of every page's first part
  };
  const std::string t = "page 2: part 1 opens with G2 on this page alone and with G2-8 on the pages around it; ";
  // Notes move with the clef: G2 read as G2-8 takes 5 to 4 and wants the Tenor flag, G2-8 read as
  // G2 takes 5 to 6 and wants it unset. A majority is more than half, so two of four is none. In
  // the five-page case G2-8 has three of five, yet page 1 stays because pages 2 and 3, the nearest
  // to it, disagree; page 3 has G2-8 on both sides.
  const std::vector<Case> cases = {
      {"a Tenor page read plain",
       {"G2-8", "G2", "G2-8"},
       true,
       {t + "read as G2-8 (ADR 0477)"},
       {"5555", "4444", "5555"}},
      {"the same not named Tenor",
       {"G2-8", "G2", "G2-8"},
       false,
       {t + "kept, the pages do not name the part Tenor (ADR 0477)"},
       {"5555", "5555", "5555"}},
      {"the last page read as the others",
       {"G2", "G2", "G2-8"},
       false,
       {"page 3: part 1 opens with G2-8 on this page alone and with G2 on the pages around it; read as G2 (ADR "
        "0477)"},
       {"5555", "5555", "6666"}},
      {"the same named Tenor",
       {"G2", "G2", "G2-8"},
       true,
       {"page 3: part 1 opens with G2-8 on this page alone and with G2 on the pages around it; kept, the pages name "
        "the part Tenor (ADR 0477)"},
       {"5555", "5555", "5555"}},
      {"two pages have no majority", {"G2", "G2-8"}, false, {}, {"5555", "5555"}},
      {"no majority of four", {"G2-8", "G2", "G2+8", "G2-8"}, false, {}, {"5555", "5555", "5555", "5555"}},
      {"a first page with three agreeing",
       {"G2", "G2-8", "G2-8", "G2-8"},
       true,
       {"page 1: part 1 opens with G2 on this page alone and with G2-8 on the pages around it; read as G2-8 (ADR "
        "0477)"},
       {"4444", "5555", "5555", "5555"}},
      {"a first page whose second neighbour disagrees",
       {"G2", "G2-8", "G2", "G2-8", "G2-8"},
       true,
       {"page 3: part 1 opens with G2 on this page alone and with G2-8 on the pages around it; read as G2-8 (ADR "
        "0477)"},
       {"5555", "5555", "4444", "5555", "5555"}},
      {"pages without a reading passed over",
       {"G2-8", "-", "G2", "G2-8"},
       true,
       {"page 3: part 1 opens with G2 on this page alone and with G2-8 on the pages around it; read as G2-8 (ADR "
        "0477)"},
       {"5555", "5555", "4444", "5555"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<xml::Element> pages;
    for (const std::string& clef : c.clefs) pages.push_back(page(clef));
    std::vector<std::string> notes;
    // The pages are edited in place, hence a fresh set for each case. One flag is enough although
    // the pages have two parts: it belongs to part 1, and part 2 yields no note.
    reconcile_clef_octaves(pages, {c.tenor}, notes);
    EXPECT_EQ(notes, c.notes);
    std::vector<std::string> found;
    // Every page is compared, so a change to one of the agreeing pages fails the case too.
    for (const xml::Element& p : pages) found.push_back(octaves(p));
    EXPECT_EQ(found, c.octaves);
  }
}

TEST(ClefOctaves, RewrittenClefs) {
  std::vector<xml::Element> pages = {page("G2-8"), page("G2"), page("G2-8"), page("G2-8")};
  std::vector<std::string> notes;
  reconcile_clef_octaves(pages, {true}, notes);
  EXPECT_EQ(first_clef(pages[1]), "<sign>G<line>2<clef-octave-change>-1");
  pages = {page("G2"), page("G2"), page("G2-8")};
  // Part 1 has no flag here and counts as not Tenor. Going back to plain G2 removes
  // clef-octave-change rather than writing 0.
  reconcile_clef_octaves(pages, {}, notes);
  EXPECT_EQ(first_clef(pages[2]), "<sign>G<line>2");
  // A page with fewer parts than the others gives no reading.
  pages = {page("G2-8"), page("G2-8"), page("G2")};
  xml::Element& last = pages[2];
  // Renaming the element hides it from children_named, leaving this page with one part. With both
  // parts, its G2 against two G2-8 pages would be rewritten under the Tenor flag.
  xml::children_named(last, "part")[1].get().name = "dropped";
  // The two calls above left their verdicts in the vector, which is only appended to.
  notes.clear();
  reconcile_clef_octaves(pages, {true}, notes);
  EXPECT_TRUE(notes.empty());
}

// Only the notes under a treble clef that the page read wrongly move: a
// Tenor page that turns to the bass clef in its third bar keeps its bass
// notes.
TEST(ClefOctaves, NotesUnderALaterBassClefStay) {
  std::vector<xml::Element> pages = {page("G2-8"), page("G2", 3), page("G2-8")};
  std::vector<std::string> notes;
  reconcile_clef_octaves(pages, {true}, notes);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(octaves(pages[1]), "4455");
}

// Octaves and octave changes at the ends of the 64-bit range: the note that
// cannot move stays.
TEST(ClefOctaves, HugeNumbersLeaveTheOctave) {
  std::vector<xml::Element> pages = {page("G2-8"), page("G2-8"), page("G2-8")};
  xml::Element& clef = *xml::first_child(
      *xml::first_child(*xml::first_child(xml::children_named(pages[1], "part")[0].get(), "measure"), "attributes"),
      "clef");
  // Set on the parsed tree, after page() has built an ordinary G2-8 page.
  xml::set_child_text(clef, "clef-octave-change", "-9223372036854775808");
  std::vector<std::string> notes;
  // Reading this clef as G2-8 goes upwards, as G2-8 to G2 does in the table, so it is done with
  // the flag unset. The shift is -1 - INT64_MIN = 2^63 - 1, and adding that to octave 5 would
  // overflow.
  reconcile_clef_octaves(pages, {false}, notes);
  EXPECT_THAT(notes,
              ::testing::ElementsAre(::testing::HasSubstr("opens with G2-73786976294838206464 on this page alone")));
  EXPECT_EQ(octaves(pages[1]), "5555");
  // The clef is rewritten even though its notes could not follow.
  EXPECT_EQ(first_clef(pages[1]), "<sign>G<line>2<clef-octave-change>-1");
}

}  // namespace
}  // namespace merge_octaves_test
}  // namespace kyv::musicxml::merge
