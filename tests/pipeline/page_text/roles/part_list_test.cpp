// The part-list readers: part ids, percussion parts and bracket groups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "part_texts.hpp"
#include "pipeline/page_text/roles/part_list.hpp"

namespace kyv::pipeline::page_text {
namespace {

using fixtures::group_start;
using fixtures::group_stop;
using fixtures::score_part;
using Ids = std::vector<std::string>;

TEST(PartListReaders, ScorePartIdsInDocumentOrder) {
  // Both the root "<score-partwise>" and "<score-partx" begin with the letters "<score-part".
  // Neither may be taken for a part, so the reader has to check where the tag name ends; a plain
  // prefix search would count four tags here and read the id Q.
  const std::string text = "<score-partwise>\n<part-list>\n" + score_part("P1") + score_part("P2") +
                           "<score-partx id=\"Q\">\n</part-list>\n";
  EXPECT_EQ(score_part_tags(text), (Ids{"P1", "P2"}));
  EXPECT_EQ(score_part_count(text), 2u);
}

TEST(PartListReaders, AnIdFarFromItsTagIsNotRead) {
  // id= begins 79 bytes after "<" is read; at 80 it is not, though the tag
  // still counts as a score-part.
  const auto tag = [](std::size_t pad) {
    const std::string attribute = " a=\"" + std::string(pad, 'x') + "\"";
    return "<score-part" + attribute + " id=\"P1\">";
  };
  // "<score-part" is 11 bytes, the attribute 5 + pad, then a blank.
  EXPECT_EQ(score_part_tags(tag(62)), (Ids{"P1"}));
  // With 62 letters of padding id= starts at 11 + 5 + 62 + 1 = 79, with 63 at 80, so the two calls
  // stand on either side of the limit.
  EXPECT_EQ(score_part_tags(tag(63)), Ids{});
  // The count does not depend on a readable id, so it can be larger than the list of ids; code
  // that pairs the two by position must allow for that.
  EXPECT_EQ(score_part_count(tag(63)), 1u);
}

TEST(PartListReaders, DrumParts) {
  // The third argument of score_part is what makes a percussion part. The name does not matter: a
  // percussion part with an empty name is found as well in FirstPitchedGroupSkipsPercussion.
  const std::string text = score_part("P1", "Soprano") + score_part("P2", "Drums", true) + score_part("P3");
  EXPECT_EQ(drum_part_ids(text), (Ids{"P2"}));
  EXPECT_EQ(drum_part_ids(score_part("P1") + score_part("P2")), Ids{});
}

TEST(PartListReaders, AttributeOnlyAsAWholeName) {
  EXPECT_EQ(attribute_value_whole_name("<part-group number=\"1\" type=\"start\">", "type"), "start");
  // "xtype" ends in the name sought. The reader has to pass over it and go on searching, since
  // stopping at the first match would give "stop" or nothing.
  EXPECT_EQ(attribute_value_whole_name("<part-group xtype=\"stop\" type=\"start\">", "type"), "start");
  // A colon belongs to the attribute name, so xml:id is not id. The empty result stands for an
  // absent attribute as well as for the malformed ones below.
  EXPECT_EQ(attribute_value_whole_name("<score-part xml:id=\"x\">", "id"), "");
  EXPECT_EQ(attribute_value_whole_name("<part-group type = \"start\">", "type"), "");
  EXPECT_EQ(attribute_value_whole_name("<part-group type='start'>", "type"), "");
  // Without a closing quote there is no value; the rest of the tag is not returned in its place.
  EXPECT_EQ(attribute_value_whole_name("<part-group type=\"start>", "type"), "");
}

TEST(BracketGroups, TheFirstBracketAfterABrace) {
  const std::string text = group_start(1, "brace") + score_part("P1") + score_part("P2") + group_stop(1) +
                           group_start(2, "bracket") + score_part("P3") + score_part("P4") + score_part("P5") +
                           score_part("P6") + group_stop(2);
  // The predicate sees the ids of a bracket group and decides whether it is taken; this one
  // accepts a group with at least one part.
  const auto any = [](const Ids& ids) { return !ids.empty(); };
  // The number is the index of the group's first part among the parts of the list: P1 and P2 in
  // the brace come before it, so P3 has index 2.
  EXPECT_EQ(bracket_group(text, any), (BracketGroup{2, {"P3", "P4", "P5", "P6"}}));
  // singer_group gives the same group as first index and size, here 2 and 4.
  EXPECT_EQ(singer_group(text), (std::pair<std::size_t, std::size_t>{2, 4}));
}

TEST(BracketGroups, MalformedGroupsGiveNone) {
  const std::string parts = score_part("P1") + score_part("P2");
  struct Case {
    const char* what;
    std::string text;
  };
  // Each text breaks one condition of a usable group: a start tag whose type can be read, the
  // symbol "bracket", a stop of the same number, and at least one part in between.
  const std::vector<Case> cases = {
      {"no group", parts},
      {"never stops", group_start(1, "bracket") + parts},
      {"stop of another number", group_start(1, "bracket") + parts + group_stop(2)},
      {"self-closing start", "    <part-group number=\"1\" type=\"start\" />\n" + parts + group_stop(1) +
                                 group_start(2, "brace") + group_stop(2)},
      {"blanks around the equals sign",
       "<part-group number=\"1\" type = \"start\"><group-symbol>bracket</group-symbol></part-group>" + parts +
           group_stop(1)},
      {"no symbol", "<part-group number=\"1\" type=\"start\"></part-group>" + parts + group_stop(1)},
      {"empty bracket", group_start(1, "bracket") + group_stop(1) + parts},
  };
  for (const Case& c : cases) {
    // A size of 0 is what says "no group". The index alone cannot, because a group at the head of
    // the list also starts at 0.
    EXPECT_EQ(singer_group(c.text), (std::pair<std::size_t, std::size_t>{0, 0})) << c.what;
    EXPECT_EQ(first_pitched_group(c.text, {}), std::nullopt) << c.what;
  }
}

TEST(BracketGroups, AStopOfAnotherNumberDoesNotClose) {
  // The stop of number 2 falls inside group 1 and is passed over, so P2 still belongs to the
  // group. P3 comes after the matching stop and stays out, which leaves two parts from index 0.
  const std::string text = group_start(1, "bracket") + score_part("P1") + group_stop(2) + score_part("P2") +
                           group_stop(1) + score_part("P3");
  EXPECT_EQ(singer_group(text), (std::pair<std::size_t, std::size_t>{0, 2}));
}

TEST(BracketGroups, FirstPitchedGroupSkipsPercussion) {
  // The second symbol is written with a blank before it and a line break after it, and must still
  // read as "bracket".
  const std::string text = group_start(1, "bracket") + score_part("P1", "", true) + group_stop(1) +
                           group_start(2, " bracket\n") + score_part("P2") + score_part("P3") + group_stop(2);
  EXPECT_EQ(first_pitched_group(text, drum_part_ids(text)), (Ids{"P2", "P3"}));
  // Without percussion ids the first non-empty group is taken.
  EXPECT_EQ(first_pitched_group(text, {}), (Ids{"P1"}));
  // singer_group does not skip percussion: it takes the first bracket, P1 alone. On such a list it
  // and first_pitched_group name different groups.
  EXPECT_EQ(singer_group(text), (std::pair<std::size_t, std::size_t>{0, 1}));
}

TEST(PartNameWriting, NamesAndAbbreviationsInThePartList) {
  // Both parts start with the same name, so a name written to the wrong part would show.
  const std::string text = score_part("P1", "Piano") + score_part("P2", "Piano");
  const std::string out = score_part_xml(text, {{"P2", {"Soprano", "S", 0.9}}});
  // The abbreviation goes directly after the name, on the name's indent and before the instrument.
  const std::string p2 =
      "    <score-part id=\"P2\">\n      <part-name>Soprano</part-name>\n"
      "      <part-abbreviation>S</part-abbreviation>\n      <score-instrument";
  EXPECT_TRUE(out.starts_with(score_part("P1", "Piano")));
  EXPECT_NE(out.find(p2), std::string::npos) << out;
  // The search starts at P2, because P1 rightly keeps its "Piano".
  EXPECT_EQ(out.find("Piano", out.find("P2")), std::string::npos);
  EXPECT_EQ(score_part_xml(text, {}), text);
}

TEST(PartNameWriting, OneElement) {
  struct Case {
    const char* what;
    std::string element, name, abbreviation, expected;
  };
  // Only a bare or self-closing part-name is rewritten. Where it is missing, carries attributes or
  // has no end tag, the whole element comes back unchanged, and no abbreviation is added either.
  const std::vector<Case> cases = {
      {"self-closing with a blank", "<score-part id=\"P1\">\n  <part-name />\n", "Alto", "",
       "<score-part id=\"P1\">\n  <part-name>Alto</part-name>\n"},
      {"self-closing, abbreviation on the name's indent", "<score-part id=\"P1\">\n  <part-name/>\n", "Alto", "A.",
       "<score-part id=\"P1\">\n  <part-name>Alto</part-name>\n  <part-abbreviation>A.</part-abbreviation>\n"},
      {"an empty abbreviation keeps the old one", "<part-name>x</part-name><part-abbreviation>Old</part-abbreviation>",
       "Tenor", "", "<part-name>Tenor</part-name><part-abbreviation>Old</part-abbreviation>"},
      {"an abbreviation replaced", "<part-name>x</part-name><part-abbreviation>Old</part-abbreviation>", "Tenor", "T.",
       "<part-name>Tenor</part-name><part-abbreviation>T.</part-abbreviation>"},
      {"a self-closing abbreviation filled", "<part-name>x</part-name><part-abbreviation />", "Bass", "B.",
       "<part-name>Bass</part-name><part-abbreviation>B.</part-abbreviation>"},
      {"no part-name gets none", "<score-part id=\"P1\">\n</score-part>", "Bass", "B.",
       "<score-part id=\"P1\">\n</score-part>"},
      {"a part-name with attributes stays", "<part-name print-object=\"no\">x</part-name>", "Bass", "B.",
       "<part-name print-object=\"no\">x</part-name>"},
      {"no end tag stays", "<part-name>x", "Bass", "", "<part-name>x"},
  };
  for (const Case& c : cases) EXPECT_EQ(set_part_name(c.element, c.name, c.abbreviation), c.expected) << c.what;
}

TEST(PartNameWriting, NamesAreEscapedAndOddTagsLeftAlone) {
  // The second tag has an attribute after its id. Its empty part-name could be filled, but the
  // writer does not match such a tag and leaves the part alone.
  const std::string text =
      score_part("P1") + "    <score-part id=\"P2\" x=\"1\">\n      <part-name />\n    </score-part>\n";
  const std::string out = score_part_xml(text, {{"P1", {"A & B <i> \"x\"", "", 1}}, {"P2", {"Tenor", "", 1}}});
  // Quotes stay as they are, since the name is written as element text and not into an attribute.
  EXPECT_NE(out.find("<part-name>A &amp; B &lt;i&gt; \"x\"</part-name>"), std::string::npos) << out;
  EXPECT_EQ(out.find("Tenor"), std::string::npos);
}

TEST(PartNameWriting, SettledNamesAreDropped) {
  PartNames names = {{"P1", {"Soprano", "", 1}}, {"P2", {"Alto", "", 1}}, {"P3", {"Tenor", "", 1}}};
  // Codes belong to the ids by position. P2 has code 2, the one written as "role" in the basis
  // fields, and loses its entry; P3 lies past the end of the codes and is kept like P1 with code
  // 0.
  index_part_names(names, {"P1", "P2", "P3"}, BasisCodes{0, 2});
  EXPECT_EQ(names.size(), 2u);
  EXPECT_FALSE(names.contains("P2"));
  PartNames kept = {{"P1", {"Soprano", "", 1}}};
  // Without codes nothing counts as settled.
  index_part_names(kept, {"P1"}, std::nullopt);
  EXPECT_EQ(kept.size(), 1u);
}

// The basis fields of a part list after its <work>.
std::string basis_of(const std::string& text) {
  const std::size_t begin = text.find("  <identification>");
  const std::size_t end = text.find("  </identification>\n");
  if (begin == std::string::npos || end == std::string::npos) return {};
  // The end tag's line is 20 bytes long, two blanks, 17 for the tag and the line break, so the
  // returned block includes it.
  return text.substr(begin, end + 20 - begin);
}

TEST(PartBasis, WordsByCodeAndBinding) {
  // P4 is named with blanks only, which counts as no name.
  const std::string list = score_part("P1", "Soprano") + score_part("P2", "Alto") + score_part("P3", "Tenor") +
                           score_part("P4", " \t") + score_part("P5") + score_part("P6", "Bass");
  const std::string text = "<score-partwise>\n  <work>\n    <work-title>T</work-title>\n  </work>\n" + list;
  // P1 bound by page text; P2 named by its role, P3 by a label before page
  // text; P4 and P5 have no name; P6 inferred.
  const std::string out = write_part_names(text, {{"P1", {"Soprano", "", 1}}}, BasisCodes{0, 2, 1, 0});
  const std::string field = "      <miscellaneous-field name=\"kyv:part-basis:";
  // P1 reads "label" although its code is 0, because a name bound from page text goes before the
  // code. P6 has no code, as the four codes end at P4, and falls back to "inferred". The fields
  // follow the order of the part list.
  EXPECT_EQ(basis_of(out), "  <identification>\n    <miscellaneous>\n" + field + "P1\">label</miscellaneous-field>\n" +
                               field + "P2\">role</miscellaneous-field>\n" + field +
                               "P3\">label</miscellaneous-field>\n" + field +
                               "P6\">inferred</miscellaneous-field>\n    </miscellaneous>\n  </identification>\n");
  // Nothing before the block has changed, so it starts at the offset where the part list began in
  // the input, directly after the work.
  EXPECT_EQ(out.find("  <identification>"), text.find(list));
  // Nothing named: the text stays as it was.
  EXPECT_EQ(write_part_names(score_part("P1"), {}, std::nullopt), score_part("P1"));
}

TEST(PartBasis, Anchors) {
  const std::string list = score_part("P1", "Soprano");
  // P1 has a name in the list but neither a bound name nor a code, hence "inferred". The indent is
  // left to the cases below.
  const std::string field = "<miscellaneous-field name=\"kyv:part-basis:P1\">inferred</miscellaneous-field>\n";
  struct Case {
    const char* what;
    std::string head, expected_head;
  };
  const std::string block =
      "  <identification>\n    <miscellaneous>\n      " + field + "    </miscellaneous>\n  </identification>\n";
  // The first case has both a work and a movement title, and the block goes after the title. An
  // identification already there is filled rather than doubled, its creator staying before the new
  // miscellaneous. A root tag with attributes is no anchor, so in the last case no basis is
  // written.
  const std::vector<Case> cases = {
      {"after the movement title", "<score-partwise>\n  <work>\n  </work>\n  <movement-title>M</movement-title>\n",
       "<score-partwise>\n  <work>\n  </work>\n  <movement-title>M</movement-title>\n" + block},
      {"after the work", "<score-partwise>\n  <work>\n  </work>\n", "<score-partwise>\n  <work>\n  </work>\n" + block},
      {"after the root", "<score-partwise>\n", "<score-partwise>\n" + block},
      {"into an identification without miscellaneous",
       "<score-partwise>\n  <identification>\n    <creator type=\"composer\">C</creator>\n  </identification>\n",
       "<score-partwise>\n  <identification>\n    <creator type=\"composer\">C</creator>\n    <miscellaneous>\n      " +
           field + "    </miscellaneous>\n  </identification>\n"},
      {"into an existing miscellaneous",
       "<score-partwise>\n  <identification>\n    <miscellaneous>\n    </miscellaneous>\n  </identification>\n",
       "<score-partwise>\n  <identification>\n    <miscellaneous>\n      " + field +
           "    </miscellaneous>\n  </identification>\n"},
      {"no anchor", "<score-partwise version=\"4.0\">\n", "<score-partwise version=\"4.0\">\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(write_part_names(c.head + list, {}, std::nullopt), c.expected_head + list) << c.what;
}

}  // namespace
}  // namespace kyv::pipeline::page_text
