// Bar lines, repeats and endings of the merged parts.
#include "musicxml/merge/merge_barlines.hpp"

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_barlines_test {
namespace {

using kyv::musicxml::testing::markup;
using xml::parse;

// The measure's children by name, with a bar line's location.
std::string shape(const xml::Element& measure) {
  std::string out;
  for (const xml::Node& n : measure.children) {
    if (!out.empty()) out += ' ';
    // Text between elements shows as "#", so a shape also tells where whitespace ended up after an
    // insertion or a reordering.
    if (n.is_text()) {
      out += "#";
      continue;
    }
    out += n.element.name;
    // The location is added to whichever element has one, so a bar line without it shows as plain
    // "barline" and can be told from "barline:right".
    if (const std::string* at = xml::attribute(n.element, "location")) out += ":" + *at;
  }
  return out;
}

TEST(Barlines, ReadAndFind) {
  // A null pointer reads as an empty record, so the result of a search that found nothing can be
  // passed on directly.
  EXPECT_EQ(read_barline(nullptr), BarlineRecord{});
  const xml::Element two_repeats =
      parse("<barline location=\"right\"><repeat direction=\"backward\"/><repeat direction=\"forward\"/></barline>");
  // The record's fields are the repeat's direction, the ending's type, the ending's number and the
  // bar style, in that order. It has room for one direction: of two repeats the first gives it,
  // and "forward" is dropped here.
  EXPECT_EQ(read_barline(&two_repeats), (BarlineRecord{"backward", {}, {}, {}}));
  const xml::Element full = parse(
      "<barline><bar-style> light-heavy</bar-style><ending type=\"stop\" number=\"1, 2\" type=\"x\"/>"
      "<repeat/></barline>");
  // The first of the two type attributes counts, so the ending reads "stop" and not "x". A repeat
  // without a direction leaves that field empty, and the bar style keeps its leading space because
  // text is taken over untrimmed.
  EXPECT_EQ(read_barline(&full), (BarlineRecord{{}, "stop", "1, 2", " light-heavy"}));

  xml::Element measure = parse(
      "<measure><barline location=\"right\"><bar-style>a</bar-style></barline><note/>"
      "<barline location=\"right\"><bar-style>b</bar-style></barline><barline/></measure>");
  const xml::Element* right = find_barline(std::span<xml::Node>(measure.children), "right");
  ASSERT_NE(right, nullptr);
  // Two bar lines share the location "right", and the later one, with style "b", is the one found.
  // The third has no location and does not match, although it comes last.
  EXPECT_EQ(read_barline(right).bar_style, "b");
  EXPECT_EQ(find_barline(std::span<const xml::Node>(measure.children), "left"), nullptr);
  // A bar line without a location is never found: a second one is added.
  xml::Element unlocated = parse("<measure><note/><barline><bar-style>x</bar-style></barline></measure>");
  put_barline(unlocated, "right", BarlineRecord{"backward", {}, {}, {}});
  EXPECT_EQ(shape(unlocated), "note barline barline:right");
}

TEST(Barlines, StartingEndingNumber) {
  const auto number = [](const char* left) {
    return starting_ending_number(parse(std::string("<measure>") + left + "<note/></measure>").children);
  };
  // A start without a number counts as ending 1. The cases below show that the bar line must be at
  // the left and the type must be "start"; otherwise there is no number at all.
  EXPECT_EQ(number("<barline location=\"left\"><ending type=\"start\"/></barline>"), "1");
  EXPECT_EQ(number("<barline location=\"left\"><ending type=\"start\" number=\"2\"/></barline>"), "2");
  EXPECT_EQ(number("<barline location=\"left\"><ending type=\"stop\" number=\"2\"/></barline>"), std::nullopt);
  EXPECT_EQ(number("<barline location=\"right\"><ending type=\"start\"/></barline>"), std::nullopt);
  EXPECT_EQ(number(""), std::nullopt);
}

TEST(Barlines, BuildInsertAndOrder) {
  // The children are written as bar style, ending, repeat, whatever the record's own field order.
  // An ending without a number is written as number 1, matching how a missing number is read.
  EXPECT_EQ(markup(barline_element("right", BarlineRecord{"backward", "stop", {}, {}})),
            "<barline location=\"right\"><ending type=\"stop\" number=\"1\"></ending>"
            "<repeat direction=\"backward\"></repeat></barline>");
  EXPECT_EQ(markup(barline_element("left", BarlineRecord{{}, {}, {}, "heavy-light"})),
            "<barline location=\"left\"><bar-style>heavy-light</bar-style></barline>");
  // An empty record still gives an element with its location, which the insertion cases below use
  // as a bare marker.
  EXPECT_EQ(markup(barline_element("left", {})), "<barline location=\"left\"></barline>");

  // A left bar line goes behind the attributes that open the measure, but ahead of a leading
  // print: "print attributes note" gets it at the very front. A right bar line goes ahead of the
  // prints that end the measure, including text between them. In an empty measure it becomes the
  // only child.
  struct Case {
    const char* measure;
    const char* location;
    const char* shape;
  };
  const Case cases[] = {
      {"<measure><print/><attributes/><note/></measure>", "left", "barline:left print attributes note"},
      {"<measure><attributes/>\n<attributes/><note/></measure>", "left", "attributes attributes barline:left note"},
      {"<measure><note/><note/><print/></measure>", "right", "note note barline:right print"},
      {"<measure><note/><print/> <print/></measure>", "right", "note barline:right print # print"},
      {"<measure/>", "left", "barline:left"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measure);
    xml::Element m = parse(c.measure);
    insert_barline(m, barline_element(c.location, {}));
    EXPECT_EQ(shape(m), c.shape);
  }

  xml::Element bar = parse("<barline><repeat/> <ending/><bar-style/><fermata/><bar-style/></barline>");
  order_barline_children(bar);
  // The first bar-style moves to the front, the ending and the repeat to the back. What remains,
  // here the space, the fermata and the second bar-style, stays in its old order between them.
  EXPECT_EQ(shape(bar), "bar-style # fermata bar-style ending repeat");
}

// The steps share one measure, so each expected markup builds on the step before it, and moving a
// step changes what the later ones must show.
TEST(Barlines, PutBarline) {
  xml::Element m = parse(
      "<measure><barline location=\"left\"><repeat direction=\"backward\"/><bar-style>x</bar-style></barline>"
      "<note/></measure>");
  // The bar line found at the left is not even reordered here: its repeat still stands before its
  // bar style.
  put_barline(m, "left", BarlineRecord{{}, {}, {}, "heavy"});  // a bar style alone changes nothing
  EXPECT_EQ(markup(m.children[0].element),
            "<barline location=\"left\"><repeat direction=\"backward\"></repeat><bar-style>x</bar-style></barline>");
  put_barline(m, "left", BarlineRecord{"forward", {}, {}, {}});  // the repeat it has stays; reordered
  EXPECT_EQ(markup(m.children[0].element),
            "<barline location=\"left\"><bar-style>x</bar-style><repeat direction=\"backward\"></repeat></barline>");
  // The bar line had no ending, so this one is added, and it lands between the style and the
  // repeat that are already there.
  put_barline(m, "left", BarlineRecord{{}, "start", "2", {}});
  EXPECT_EQ(markup(m.children[0].element),
            "<barline location=\"left\"><bar-style>x</bar-style><ending type=\"start\" number=\"2\"></ending>"
            "<repeat direction=\"backward\"></repeat></barline>");
  // No right bar line exists yet, so a new one is appended after the note. Being new, it takes the
  // record's bar style, which an existing bar line ignored above.
  put_barline(m, "right", BarlineRecord{"backward", {}, {}, "light-heavy"});
  EXPECT_EQ(markup(m.children.back().element),
            "<barline location=\"right\"><bar-style>light-heavy</bar-style><repeat direction=\"backward\"></repeat>"
            "</barline>");
  // Location and direction must both match: the left bar line still has its backward repeat,
  // because the forward one was never put in.
  EXPECT_TRUE(has_repeat_barline(m.children, "right", "backward"));
  EXPECT_TRUE(has_repeat_barline(m.children, "left", "backward"));
  EXPECT_FALSE(has_repeat_barline(m.children, "left", "forward"));
}

TEST(Barlines, Votes) {
  using V = std::vector<std::optional<std::string>>;
  // Empty entries count in the total: two votes of three win, two of four do not. A lone vote
  // fails even when nobody is against it, so one part by itself can never form a majority.
  const std::optional<std::string> none;
  EXPECT_EQ(majority_value(V{"backward", "backward", "backward", none}), "backward");
  EXPECT_EQ(majority_value(V{"backward", "backward", none, none}), std::nullopt);
  EXPECT_EQ(majority_value(V{"backward", "backward", none}), "backward");
  EXPECT_EQ(majority_value(V{"backward"}), std::nullopt);
  EXPECT_EQ(majority_value(V{none, none, "backward"}), std::nullopt);
  EXPECT_EQ(majority_value(V{"forward", "backward", "forward", "backward"}), std::nullopt);
  EXPECT_EQ(majority_value(V{}), std::nullopt);
  using E = std::vector<std::optional<EndingKey>>;
  // Endings follow another rule than repeats: parts without one abstain, so a single ending is
  // enough. Two different numbers cancel each other, and with no ending at all there is no result.
  EXPECT_EQ(unanimous_ending(E{std::nullopt, EndingKey{"start", "2"}, std::nullopt}), (EndingKey{"start", "2"}));
  EXPECT_EQ(unanimous_ending(E{EndingKey{"start", "1"}, EndingKey{"start", "2"}}), std::nullopt);
  EXPECT_EQ(unanimous_ending(E{std::nullopt}), std::nullopt);
}

std::string right_repeat(const char* direction) {
  return std::string("<barline location=\"right\"><repeat direction=\"") + direction + "\"/></barline>";
}

TEST(Barlines, AlignPhaseOneMovesForwardRepeatsLeft) {
  xml::Element part = parse("<part><measure><attributes/><note/>" + right_repeat("forward") +
                            "</measure><measure><note/><barline location=\"right\"><bar-style>light-light</bar-style>"
                            "<repeat direction=\"forward\"/><repeat/></barline></measure></part>");
  // The list holds references, so the part itself is changed and can be checked afterwards.
  align_barlines({part});
  // The right bar line held nothing but the moved repeat, so it disappears. The new left one goes
  // behind the attributes.
  EXPECT_EQ(markup(part.children[0].element),
            "<measure><attributes></attributes><barline location=\"left\"><repeat direction=\"forward\"></repeat>"
            "</barline><note></note></measure>");
  // Here a style and a repeat without a direction are left over, so the right bar line stays and
  // loses only its forward repeat.
  EXPECT_EQ(markup(part.children[1].element),
            "<measure><barline location=\"left\"><repeat direction=\"forward\"></repeat></barline><note></note>"
            "<barline location=\"right\"><bar-style>light-light</bar-style><repeat></repeat></barline></measure>");
}

// Four parts: three show a backward repeat at position 2 and one part an
// ending at position 1; every part ends with both.
TEST(Barlines, AlignPhaseTwoGivesEveryPartTheAgreedSigns) {
  // Each part has three measures: the ending can open the second, index 1, and the repeat can
  // close the third, index 2.
  const auto part = [](bool repeat, bool ending) {
    std::string text = "<part><measure><note/></measure><measure>";
    if (ending) text += "<barline location=\"left\"><ending type=\"start\" number=\"2\"/></barline>";
    text += "<note/></measure><measure><note/>";
    if (repeat) text += right_repeat("backward");
    return parse(text + "</measure></part>");
  };
  // The backward repeat has three votes of four at index 2, a majority. The ending at index 1 has
  // one voice and no contradiction, which is enough for an ending. The third part starts with
  // neither sign.
  std::vector<xml::Element> parts = {part(true, false), part(true, true), part(false, false), part(true, false)};
  parts.push_back(parse("<part><measure><note/></measure></part>"));  // a short part takes part where it has measures
  // The references are taken only after the last push_back, since a growing vector may move its
  // elements and leave earlier references dangling.
  std::vector<std::reference_wrapper<xml::Element>> refs(parts.begin(), parts.end());
  align_barlines(refs);
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const std::vector<xml::Node>& m = parts[i].children;
    EXPECT_EQ(starting_ending_number(m[1].element.children), "2");
    EXPECT_TRUE(has_repeat_barline(m[2].element.children, "right", "backward"));
    // One bar line at each place shows that parts which already had the sign did not get a second
    // one, and index 0, where no part shows a sign, stays bare.
    EXPECT_EQ(shape(m[1].element), "barline:left note");
    EXPECT_EQ(shape(m[2].element), "note barline:right");
    EXPECT_EQ(shape(m[0].element), "note");
  }
  // The short part has no measure at index 1 or 2, so it neither gains a sign nor grows to the
  // others' length.
  EXPECT_EQ(markup(parts[4]), "<part><measure><note></note></measure></part>");
  // Two of four is no majority against two without.
  std::vector<xml::Element> split = {part(true, false), part(true, false), part(false, false), part(false, false)};
  align_barlines(std::vector<std::reference_wrapper<xml::Element>>(split.begin(), split.end()));
  EXPECT_FALSE(has_repeat_barline(split[2].children[2].element.children, "right", "backward"));
  // An empty list of parts has no result to compare; the call only has to return.
  align_barlines({});
}

}  // namespace
}  // namespace merge_barlines_test
}  // namespace kyv::musicxml::merge
