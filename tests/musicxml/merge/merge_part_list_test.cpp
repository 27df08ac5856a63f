// A page's part structure as the merge reads and rewrites it.
#include "musicxml/merge/merge_part_list.hpp"

#include <gtest/gtest.h>

#include "musicxml/xml/xml_text.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml::merge {
namespace merge_part_list_test {
namespace {

using xml::parse;

std::string clef_part(const std::string& first_sign, const std::string& later_sign = "") {
  std::string text =
      "<part><measure><attributes><divisions>1</divisions></attributes></measure>"
      "<measure><attributes><clef><sign>" +
      first_sign + "</sign></clef></attributes></measure>";
  if (!later_sign.empty())
    text += "<measure><attributes><clef><sign>" + later_sign + "</sign></clef></attributes></measure>";
  return text + "</part>";
}

TEST(PartList, UnpitchedPartsGoByTheirFirstClef) {
  EXPECT_FALSE(is_percussion_part(parse(clef_part("G", "percussion"))));
  EXPECT_TRUE(is_percussion_part(parse(clef_part(" percussion\n", "G"))));
  EXPECT_FALSE(is_percussion_part(parse(clef_part("Percussion"))));
  EXPECT_FALSE(is_percussion_part(parse("<part><measure><attributes><clef/></attributes></measure></part>")));
  EXPECT_FALSE(is_percussion_part(parse("<part><measure><note/></measure></part>")));
  const xml::Element root = parse("<score-partwise><part-list/>" + clef_part("G") + clef_part("percussion") + "<x/>" +
                                  clef_part("F") + clef_part("percussion") + "</score-partwise>");
  EXPECT_EQ(percussion_part_indices(root), (std::vector<std::size_t>{1, 3}));
  EXPECT_TRUE(percussion_part_indices(parse("<score-partwise/>")).empty());
}

// A part list written as tokens: "[n" a group start numbered n, "n]" its stop,
// and each score-part's id.
std::string shape(const xml::Element& part_list) {
  std::string out;
  for (const xml::Node& n : part_list.children) {
    if (!n.is_element()) continue;
    if (!out.empty()) out += ' ';
    const xml::Element& e = n.element;
    const std::string* id = xml::attribute(e, "id");
    const std::string* number = xml::attribute(e, "number");
    const std::string* type = xml::attribute(e, "type");
    if (e.name == "score-part")
      out += id != nullptr ? *id : "?";
    else if (type != nullptr && *type == "start")
      out += "[" + (number != nullptr ? *number : std::string("-"));
    else
      out += (number != nullptr ? *number : std::string("-")) + "]";
  }
  return out;
}

// The inverse of shape: "[" and "]" tokens with a number, ids for score-parts.
xml::Element part_list_of(const std::string& tokens) {
  std::string text = "<part-list>";
  std::size_t i = 0;
  while (i < tokens.size()) {
    const std::size_t end = std::min(tokens.find(' ', i), tokens.size());
    const std::string t = tokens.substr(i, end - i);
    if (t.front() == '[')
      text += "<part-group number=\"" + t.substr(1) +
              "\" type=\"start\"><group-symbol>bracket</group-symbol>"
              "</part-group>";
    else if (t.back() == ']')
      text += "<part-group number=\"" + t.substr(0, t.size() - 1) + "\" type=\"stop\"/>";
    else
      text += "<score-part id=\"" + t + "\"><part-name>" + t + "</part-name></score-part>";
    i = end + 1;
  }
  return parse(text + "</part-list>");
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> spans(const std::vector<PartGroupSpan>& groups) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const PartGroupSpan& g : groups) out.emplace_back(g.first, g.last);
  return out;
}

TEST(PartList, ReadPartList) {
  using Spans = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  struct Case {
    const char* part_list;
    Spans spans;
  };
  const Case cases[] = {
      // Without a number a group is number "1".
      {"<part-group type=\"start\"/><score-part/><part-group type=\"stop\"/>"
       "<part-group type=\"start\"/><score-part/><part-group number=\"1\" type=\"stop\"/>",
       {{0, 0}, {1, 1}}},
      // Two nested groups of one number: each stop closes the latest start.
      {"<part-group number=\"1\" type=\"start\"/><score-part/><part-group number=\"1\" type=\"start\"/>"
       "<score-part/><part-group number=\"1\" type=\"stop\"/><score-part/><part-group number=\"1\" type=\"stop\"/>",
       {{0, 2}, {1, 1}}},
      // Spans come out in the order of their starts, the inner one stopping first.
      {"<part-group number=\"1\" type=\"start\"/><part-group number=\"2\" type=\"start\"/><score-part/>"
       "<part-group number=\"2\" type=\"stop\"/><score-part/><part-group number=\"1\" type=\"stop\"/>",
       {{0, 1}, {0, 0}}},
      // Nothing between a start and its stop, a start without a stop, a stop
      // without a start, a group without type, and another type.
      {"<part-group number=\"1\" type=\"start\"/><part-group number=\"1\" type=\"stop\"/>"
       "<part-group number=\"3\" type=\"stop\"/><part-group number=\"4\"/><part-group number=\"5\" type=\"x\"/>"
       "<part-group number=\"2\" type=\"start\"/><score-part/>",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part_list);
    EXPECT_EQ(spans(read_part_list(parse(std::string("<part-list>") + c.part_list + "</part-list>"))), c.spans);
  }
  const std::vector<PartGroupSpan> read = read_part_list(part_list_of("[7 a b 7]"));
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(xml::text_of(read[0].start), "bracket");
  EXPECT_EQ(*xml::attribute(read[0].stop, "type"), "stop");
}

TEST(PartList, RebuildAroundInsertedScoreParts) {
  struct Case {
    const char* page;
    std::uint64_t at;
    const char* rebuilt;
  };
  const Case cases[] = {
      {"a [1 b c d 1]", 2, "a b x [1 c d 1]"},            // the head of one part is no group
      {"[1 a b c d e 1]", 2, "[1 a b 1] x [2 c d e 2]"},  // both pieces stay
      {"a [1 b c 1] d", 2, "a b x c d"},                  // neither piece holds two parts
      {"a [1 b c 1]", 1, "a x [1 b c 1]"},
      {"[1 a b 1]", 2, "[1 a b 1] x"},
      {"a b", 10, "a b x"},  // past the end: at the end
      // Equal firsts nest: outermost first at the start, innermost first at the stop.
      {"[1 [2 a b 2] c 1]", 5, "[1 [2 a b 2] c 1] x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    xml::Element list = part_list_of(c.page);
    rebuild_part_list(list, {{c.at, parse("<score-part id=\"x\"/>")}}, {}, {});
    EXPECT_EQ(shape(list), c.rebuilt);
  }
  // Two inserts in ascending reference order, and the reference page's groups:
  // one whose ends are a kept and an inserted position is added, one with an
  // end that is neither is not, and one the page has already is not doubled.
  xml::Element list = part_list_of("[1 a b 1] c");
  const std::vector<PartGroupSpan> reference = read_part_list(part_list_of("[1 r0 r1 r2 r3 1] [2 r4 r5 2]"));
  std::vector<PartGroupSpan> groups = {reference[0]};
  groups[0].last = 3;  // kept 0 to inserted 3
  groups.push_back(reference[0]);
  groups.back().first = 2;
  groups.back().last = 4;  // 2 is neither
  groups.push_back(reference[0]);
  groups.back().first = 0;
  groups.back().last = 1;  // the page's own [a b]
  rebuild_part_list(list, {{3, parse("<score-part id=\"x\"/>")}, {4, parse("<score-part id=\"y\"/>")}}, groups, {0, 1});
  EXPECT_EQ(shape(list), "[1 [2 a b 2] c x 1] y");
}

TEST(PartList, RenumberPartsAndScoreParts) {
  xml::Element root = parse(
      "<score-partwise><part-list>\n<score-part id=\"S\"><part-name>S</part-name></score-part>"
      "<score-part id=\"A\"><part-name>A</part-name><score-instrument id=\"whatever\"/>"
      "<midi-instrument id=\"other\"/><midi-device/></score-part></part-list>"
      "<part id=\"S\"/><part id=\"A\"/><part/></score-partwise>");
  renumber_parts(root);
  std::string out;
  xml::append_element(out, root);
  EXPECT_EQ(out,
            "<score-partwise><part-list><score-part id=\"P1\"><part-name>S</part-name></score-part>"
            "<score-part id=\"P2\"><part-name>A</part-name><score-instrument id=\"P2-I1\"></score-instrument>"
            "<midi-instrument id=\"P2-I1\"></midi-instrument><midi-device></midi-device></score-part></part-list>"
            "<part id=\"P1\"></part><part id=\"P2\"></part><part id=\"P3\"></part></score-partwise>");
}

// A drum kit as another program writes it: one score-part, two instruments,
// each note naming its own. Renumbered, every id stays distinct and every
// reference names its instrument.
TEST(PartList, RenumberingKeepsSeveralInstrumentsApart) {
  const auto drum = [](const char* step, const char* instrument) {
    return std::string("<note><unpitched><display-step>") + step +
           "</display-step><display-octave>4</display-octave></unpitched><duration>1</duration><instrument id=\"" +
           instrument + "\"/><voice>1</voice><type>quarter</type></note>";
  };
  xml::Element root = parse(
      "<score-partwise version=\"4.0\"><part-list><score-part id=\"Kit\"><part-name>Drums</part-name>"
      "<score-instrument id=\"Kit-snare\"><instrument-name>Snare</instrument-name></score-instrument>"
      "<score-instrument id=\"Kit-kick\"><instrument-name>Kick</instrument-name></score-instrument>"
      "<midi-device id=\"Kit-kick\" port=\"1\"/>"
      "<midi-instrument id=\"Kit-snare\"><midi-channel>10</midi-channel><midi-unpitched>39</midi-unpitched>"
      "</midi-instrument><midi-instrument id=\"Kit-kick\"><midi-channel>10</midi-channel>"
      "<midi-unpitched>37</midi-unpitched></midi-instrument></score-part></part-list>"
      "<part id=\"Kit\"><measure number=\"1\"><attributes><divisions>1</divisions><time><beats>2</beats>"
      "<beat-type>4</beat-type></time><clef><sign>percussion</sign></clef></attributes>" +
      drum("C", "Kit-snare") + drum("F", "Kit-kick") +
      "<direction placement=\"above\"><direction-type><words>x</words></direction-type>"
      "<sound><midi-instrument id=\"Kit-kick\"><midi-unpitched>36</midi-unpitched></midi-instrument></sound>"
      "</direction></measure></part></score-partwise>");
  renumber_parts(root);
  std::vector<std::string> ids;
  const xml::Element& score_part = xml::children_named(*xml::first_child(root, "part-list"), "score-part")[0];
  for (const xml::Node& n : score_part.children)
    if (const std::string* id = n.is_element() ? xml::attribute(n.element, "id") : nullptr) ids.push_back(*id);
  EXPECT_EQ(ids, (std::vector<std::string>{"P1-I1", "P1-I2", "P1-I2", "P1-I1", "P1-I2"}));
  const xml::Element& measure = xml::first_child(root, "part")->children[0].element;
  EXPECT_EQ(*xml::attribute(xml::children_named(measure, "note")[0].get().children[2].element, "id"), "P1-I1");
  EXPECT_EQ(*xml::attribute(xml::children_named(measure, "note")[1].get().children[2].element, "id"), "P1-I2");
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml::WriteState state;
  xml::write_element(text, state, root);
  EXPECT_EQ(text.find("Kit-"), std::string::npos) << text;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text + "\n", "renumbered drum kit"));
}

TEST(PartList, NotePartSymbol) {
  EXPECT_EQ(note_part_symbol(nullptr), "");
  const xml::Element bracket = parse("<part-symbol>\n bracket\t</part-symbol>");
  EXPECT_EQ(note_part_symbol(&bracket), "bracket");
  const xml::Element brace = parse("<part-symbol top-staff=\"1\">brace</part-symbol>");
  EXPECT_EQ(note_part_symbol(&brace), "brace");
  const xml::Element line = parse("<part-symbol>line</part-symbol>");
  EXPECT_EQ(note_part_symbol(&line), "");
}

}  // namespace
}  // namespace merge_part_list_test
}  // namespace kyv::musicxml::merge
