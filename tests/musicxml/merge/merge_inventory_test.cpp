// What the merge reads off the parsed pages: names, braces and brackets by
// part and by staff, page 1's header, and each page's layout and scale.
#include "musicxml/merge/merge_inventory.hpp"

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_inventory_test {
namespace {

using kyv::musicxml::testing::markup;
using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using Indices = std::vector<std::uint64_t>;

// A part of `staves` staves (declared when 2 or more), with its part symbol
// and, when `staff_elements`, a note routed to its last staff.
std::string part(const char* id, int staves = 1, const char* symbol = "", bool staff_elements = true) {
  std::string out = std::string("<part id=\"") + id + "\"><measure number=\"1\"><attributes>";
  if (staves > 1) out += "<staves>" + std::to_string(staves) + "</staves>";
  // The test is on the first character, so the default empty string leaves the element out. A null
  // pointer must not be passed here; it is the other two helpers that take null for "absent".
  if (*symbol != 0) out += std::string("<part-symbol>") + symbol + "</part-symbol>";
  out += "</attributes><note><rest/><duration>1</duration>";
  // One note on the last staff is enough to show how far the part reaches: staves = 3 writes a
  // single note on staff 3 and leaves staves 1 and 2 without notes.
  if (staff_elements && staves > 1) out += "<staff>" + std::to_string(staves) + "</staff>";
  return out + "</note></measure></part>";
}

// A null abbreviation writes no element, while an empty name still writes an empty part-name.
std::string score_part(const char* id, const char* name = "", const char* abbreviation = nullptr) {
  std::string out = std::string("<score-part id=\"") + id + "\"><part-name>" + name + "</part-name>";
  if (abbreviation != nullptr) out += std::string("<part-abbreviation>") + abbreviation + "</part-abbreviation>";
  return out + "</score-part>";
}

// The number ties a start to its stop. The symbol is passed on the start only, so a stop is
// written with no child.
std::string group(const char* number, const char* type, const char* symbol = nullptr) {
  std::string out = std::string("<part-group number=\"") + number + "\" type=\"" + type + "\">";
  if (symbol != nullptr) out += std::string("<group-symbol>") + symbol + "</group-symbol>";
  return out + "</part-group>";
}

// The inventory is taken of a list holding this one page, so the tests read its results at index
// 0.
PageInventory inventory_of(const std::string& page) { return take_page_inventory({xml::parse(page)}); }

// Each page is checked twice, counted in parts and counted in staves, because a part of two staves
// shifts the staff indices of the parts behind it.
TEST(PageInventory, ConnectorsByPartAndByStaff) {
  struct Case {
    const char* what;
    std::string page;
    // First and last index, both inclusive and counted from 0, so {0, 0} is a brace on the first
    // part alone.
    Spans part_braces;
    // Brackets are listed index by index, not as spans. With P2 on two staves, a bracket over P1
    // to P3 covers parts 1, 2, 3 but staves 1, 2, 3, 4.
    Indices part_brackets;
    Spans staff_braces;
    Indices staff_brackets;
  };
  // Used under a brace and under a bracket: a brace over three parts is expected to yield nothing,
  // the bracket yields an entry for each part.
  const std::string three = score_part("P1") + score_part("P2") + score_part("P3");
  const std::vector<Case> cases = {
      {"a braced two-staff part",
       "<score-partwise>" + part("P1", 2, "brace") + "</score-partwise>",
       {{0, 0}},
       {},
       {{0, 1}},
       {}},
      // Without <staff> elements it counts as one staff: no staff span.
      {"the same without staff elements",
       "<score-partwise>" + part("P1", 2, "brace", false) + "</score-partwise>",
       {{0, 0}},
       {},
       {},
       {}},
      {"a brace group over three parts",
       "<score-partwise><part-list>" + group("1", "start", "brace") + three + group("1", "stop") + "</part-list>" +
           part("P1") + part("P2") + part("P3") + "</score-partwise>",
       {},
       {},
       {},
       {}},
      {"a brace group over two one-staff parts",
       "<score-partwise><part-list>" + group("1", "start", "brace") + score_part("P1") + score_part("P2") +
           group("1", "stop") + "</part-list>" + part("P1") + part("P2") + "</score-partwise>",
       {{0, 1}},
       {},
       {{0, 1}},
       {}},
      {"a bracket over three parts, the second of two staves",
       "<score-partwise><part-list>" + score_part("P0") + group("1", "start", " bracket ") + three +
           group("1", "stop") + "</part-list>" + part("P0") + part("P1") + part("P2", 2) + part("P3") +
           "</score-partwise>",
       {},
       {1, 2, 3},
       {},
       {1, 2, 3, 4}},
      {"a brace group over one two-staff part",
       "<score-partwise><part-list>" + group("1", "start", "brace") + score_part("P1") + group("1", "stop") +
           "</part-list>" + part("P1", 2) + "</score-partwise>",
       {{0, 0}},
       {},
       {{0, 1}},
       {}},
      {"other symbols",
       "<score-partwise>" + part("P1", 2, "line") + part("P2", 3, "square") + "</score-partwise>",
       {},
       {},
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PageInventory inventory = inventory_of(c.page);
    // An assertion that ends the test, since the checks below index entry 0.
    ASSERT_EQ(inventory.part_connectors.size(), 1u);
    EXPECT_EQ(inventory.part_connectors[0].brace_spans, c.part_braces);
    EXPECT_EQ(inventory.part_connectors[0].bracketed, c.part_brackets);
    EXPECT_EQ(inventory.staff_connectors[0].brace_spans, c.staff_braces);
    EXPECT_EQ(inventory.staff_connectors[0].bracketed, c.staff_brackets);
  }
}

// The source of a name comes from the miscellaneous field that ends in the part's id. Names,
// abbreviations and sources are all expected without their surrounding blanks, tabs and line
// breaks.
TEST(PageInventory, NamesAndTheirSources) {
  const std::string page =
      "<score-partwise><identification><miscellaneous>"
      "<miscellaneous-field name=\"kyv:part-basis:P1\"> label </miscellaneous-field>"
      "<miscellaneous-field name=\"kyv:part-basis:P2\">role</miscellaneous-field>"
      "</miscellaneous></identification><part-list>" +
      score_part("P1", "\n  Soprano \t", " S. ") + score_part("P2", "Piano") + score_part("P3", "Alto") +
      "</part-list>" + part("P1") + part("P2", 2) + part("P3") + part("P4") + "</score-partwise>";
  const PageInventory inventory = inventory_of(page);
  // The fields are name, abbreviation and source; P3 has no basis field, so its source stays
  // empty.
  const PartNames soprano{"Soprano", "S.", "label"}, piano{"Piano", "", "role"}, alto{"Alto", "", ""};
  EXPECT_EQ(inventory.part_names[0], (std::vector<PartNames>{soprano, piano, alto}));
  // Each staff of the two-staff part repeats its record; the fourth part has
  // no score-part.
  EXPECT_EQ(inventory.staff_names[0], (std::vector<PartNames>{soprano, piano, piano, alto, {}}));

  // Without a part list there are no part records, yet the staves are still counted: one for P1
  // and two for P2 give three blank records.
  const PageInventory bare = inventory_of("<score-partwise>" + part("P1") + part("P2", 2) + "</score-partwise>");
  EXPECT_TRUE(bare.part_names[0].empty());
  EXPECT_EQ(bare.staff_names[0], (std::vector<PartNames>(3)));
}

TEST(PageLayouts, MillimetresLayoutsAndScales) {
  const auto page = [](const std::string& defaults) {
    return xml::parse("<score-partwise>" + defaults + "<part id=\"P1\"/></score-partwise>");
  };
  // The tenths stay at 40, so two pages can differ in their millimetres only.
  const auto mm = [](const std::string& text) {
    return "<defaults><scaling><millimeters>" + text + "</millimeters><tenths>40</tenths></scaling></defaults>";
  };
  struct Case {
    const char* first;
    const char* other;
    // As the table has it, 1 means the same text as page 1, 2 a different text that is a usable
    // number ("7" after "7.0" too, with factor 1), and 0 no usable ratio, where the factor stays
    // 1.
    std::int32_t kind;
    double factor;
  };
  const Case cases[] = {
      {"7.0", "7", 2, 1.0}, {"7.0", "7.0", 1, 1.0}, {"7", " 7.5 ", 2, 7.5 / 7}, {"7", "0", 0, 1.0},
      {"7", "-7", 0, 1.0},  {"7", "abc", 0, 1.0},   {"7", "7mm", 0, 1.0},       {"0", "7", 0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " against " + c.other);
    const std::vector<ScalingRatio> scales = page_scales(read_page_layouts({page(mm(c.first)), page(mm(c.other))}));
    // Page 1 is compared with itself, so it gets kind 1 even in the last row, where its value is
    // "0".
    EXPECT_EQ(scales[0].kind, 1);
    EXPECT_EQ(scales[1].kind, c.kind);
    EXPECT_DOUBLE_EQ(scales[1].factor, c.factor);
  }
  // Page 1 without defaults: no page has a scale.
  const std::vector<ScalingRatio> none = page_scales(read_page_layouts({page(""), page(mm("7"))}));
  EXPECT_EQ(none[0].kind, 0);
  EXPECT_EQ(none[1].kind, 0);

  // The millimetres are read though no tenths follow. Of the layouts, the staff and system ones
  // are kept in document order; the page margins and the second defaults element are left out.
  const std::vector<PageLayout> layouts = read_page_layouts(
      {page("<defaults><scaling><millimeters> 6.5\n</millimeters></scaling><staff-layout number=\"1\"/>"
            "<system-layout/><page-margins/><staff-layout number=\"2\"/></defaults>"
            "<defaults><page-layout/></defaults>")});
  EXPECT_EQ(layouts[0].millimeters, "6.5");
  std::string kept;
  // Joining the elements into one string checks their order along with their content.
  for (const xml::Element& e : layouts[0].layouts) kept += markup(e);
  EXPECT_EQ(kept,
            "<staff-layout number=\"1\"></staff-layout><system-layout></system-layout>"
            "<staff-layout number=\"2\"></staff-layout>");
}

// Of two movement titles the first is taken, and an element the page lacks tests as false. The
// title is asserted before it is dereferenced.
TEST(PageLayouts, HeaderSourcesComeFromPageOne) {
  const xml::Element first = xml::parse(
      "<score-partwise><movement-title>One</movement-title><movement-title>Two</movement-title>"
      "<part id=\"P1\"/></score-partwise>");
  const HeaderSources header = read_header_sources(first);
  EXPECT_FALSE(header.work);
  ASSERT_TRUE(header.movement_title);
  EXPECT_EQ(markup(*header.movement_title), "<movement-title>One</movement-title>");
  EXPECT_FALSE(header.identification);
}

}  // namespace
}  // namespace merge_inventory_test
}  // namespace kyv::musicxml::merge
