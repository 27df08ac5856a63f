// The merged header: page 1's title elements in header order and one
// part-basis record per named merged part in place of page 1's.
#include "musicxml/merge/merge_header.hpp"

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "merge_pages.hpp"
#include "musicxml/xml/xml_text.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_header_test {
namespace {

using kyv::musicxml::testing::markup;

// Both strings go into the markup as they are, with no escaping, so callers pass only text free of
// quotes, angle brackets and ampersands.
std::string field(const std::string& name, const std::string& text) {
  return "<miscellaneous-field name=\"" + name + "\">" + text + "</miscellaneous-field>";
}

// Parsing the expected text and printing it with markup() puts it through the same steps as the
// result, so the comparisons below are of trees in one written form and not of how a literal here
// is split or spelled.
std::string compact(const std::string& text) { return markup(xml::parse(text)); }

// Only names made of the prefix "kyv:part-basis:" and a part id count as records. The bare
// "kyv:part-basis" and the field with no name attribute come close to that and have to survive, in
// their old order, ahead of the new records.
TEST(PartBasisRecords, ReplacePageOnesAfterItsOtherFields) {
  xml::Element root =
      xml::parse("<score-partwise><identification><miscellaneous>" + field("kyv:part-basis:P1", "role") +
                 field("source", "scan") + field("kyv:part-basis:P2", "label") + field("kyv:part-basis", "x") +
                 "<miscellaneous-field>free</miscellaneous-field></miscellaneous></identification>"
                 "<part-list/></score-partwise>");
  // P1 and P2 swap their values against page 1 (role to label, label to role), so a record left
  // over from page 1 would show up either as a wrong value or as a second entry. P3 has no earlier
  // record and is simply added.
  finish_header(root, {}, {{"P1", "label"}, {"P2", "role"}, {"P3", "inferred"}});
  EXPECT_EQ(markup(root), compact("<score-partwise><identification><miscellaneous>" + field("source", "scan") +
                                  field("kyv:part-basis", "x") + "<miscellaneous-field>free</miscellaneous-field>" +
                                  field("kyv:part-basis:P1", "label") + field("kyv:part-basis:P2", "role") +
                                  field("kyv:part-basis:P3", "inferred") +
                                  "</miscellaneous></identification><part-list/>"
                                  "</score-partwise>"));
}

// Removal works upwards and stops at the first element that still holds something: records alone
// take miscellaneous and identification with them, a creator keeps identification, and another
// field keeps both.
TEST(PartBasisRecords, EmptiedIdentificationGoesWhenNoNameHasASource) {
  const std::string records = field("kyv:part-basis:P1", "role") + field("kyv:part-basis:P2", "label");
  struct Case {
    std::string identification, after;
  };
  const Case cases[] = {
      {"<identification><miscellaneous>" + records + "</miscellaneous></identification>", ""},
      {"<identification><creator>A</creator><miscellaneous>" + records + "</miscellaneous></identification>",
       "<identification><creator>A</creator></identification>"},
      {"<identification><miscellaneous>" + field("a", "b") + records + "</miscellaneous></identification>",
       "<identification><miscellaneous>" + field("a", "b") + "</miscellaneous></identification>"},
  };
  for (const Case& c : cases) {
    xml::Element root = xml::parse("<score-partwise>" + c.identification + "<part-list/></score-partwise>");
    finish_header(root, {}, {});
    EXPECT_EQ(markup(root), compact("<score-partwise>" + c.after + "<part-list/></score-partwise>"));
  }
}

// The root starts with defaults and no identification, so the new elements must be put in ahead of
// defaults; appending them would break the header order.
TEST(HeaderElements, InHeaderOrderWithANewIdentification) {
  HeaderSources header;
  header.work = xml::parse("<work><work-title>Mass</work-title></work>");
  header.movement_title = xml::parse("<movement-title>Kyrie</movement-title>");
  xml::Element root = xml::parse("<score-partwise><defaults/><part-list/></score-partwise>");
  finish_header(root, header, {{"P1", "label"}});
  EXPECT_EQ(markup(root),
            compact("<score-partwise><work><work-title>Mass</work-title></work><movement-title>Kyrie</movement-title>"
                    "<identification><miscellaneous>" +
                    field("kyv:part-basis:P1", "label") +
                    "</miscellaneous></identification><defaults/><part-list/></score-partwise>"));
  // A root that has the element keeps its place and takes the copy's content.
  root = xml::parse("<score-partwise><work/><movement-title>old</movement-title><part-list/></score-partwise>");
  // The same header serves a second call, so the first must have left its elements intact. With no
  // records to write, no identification is created either.
  finish_header(root, header, {});
  EXPECT_EQ(markup(root), compact("<score-partwise><work><work-title>Mass</work-title></work>"
                                  "<movement-title>Kyrie</movement-title><part-list/></score-partwise>"));
}

TEST(PartBasisRecords, MergedPagesCarryOneRecordPerNamedPart) {
  using kyv::musicxml::testing::page_text;
  using kyv::musicxml::testing::with_part_basis;
  const std::string page =
      with_part_basis(page_text({}), {{"P1", "label"}, {"P2", "label"}, {"P3", "role"}, {"P4", "label"}});
  const std::string merged = kyv::musicxml::testing::merge_texts({page, page});
  const xml::Element root = xml::parse(merged);
  const std::map<std::string, std::string> expected = {
      {"P1", "label"}, {"P2", "label"}, {"P3", "role"}, {"P4", "label"}};
  EXPECT_EQ(read_part_basis(root), expected);
  // The map compared above holds one entry per part id, so a repeated record could hide in it.
  // Counting the raw fields shows that two pages with four records each give 4 and not 8.
  EXPECT_EQ(xml::children_named(*xml::first_child(*xml::first_child(root, "identification"), "miscellaneous"),
                                "miscellaneous-field")
                .size(),
            4u);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(merged, "two pages with part-basis records"));
}

}  // namespace
}  // namespace merge_header_test
}  // namespace kyv::musicxml::merge
