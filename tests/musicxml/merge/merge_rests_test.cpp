// Lone rests become whole-measure rests of the bar their part is silent
// for: the full bar, the opening pickup, or what the sounding parts wrote
// beside a repeat sign.
#include "musicxml/merge/merge_rests.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "merge_fixtures.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_rests_test {
namespace {

using kyv::musicxml::testing::markup;

// The numbers come in as text, so a test can write divisions and beats whose product no 64-bit
// integer holds. The bar length that the expectations rest on is 4 x divisions x beats / beat
// type: "2", "4", "4" gives 32 / 4 = 8.
std::string opening(const std::string& divisions, const std::string& beats, const std::string& beat_type) {
  return "<attributes><divisions>" + divisions + "</divisions><time><beats>" + beats + "</beats><beat-type>" +
         beat_type + "</beat-type></time></attributes>";
}
std::string sounding(std::int64_t d) {
  return "<note><pitch><step>C</step><octave>4</octave></pitch><duration>" + std::to_string(d) + "</duration></note>";
}
// Whatever stands in more follows the duration, the place where a note carries its voice, type,
// dots and time modification.
std::string rest(std::int64_t d, const std::string& more = "") {
  return "<note><rest/><duration>" + std::to_string(d) + "</duration>" + more + "</note>";
}

// The outer list is the parts, the inner one their measures. Parts get the ids P1, P2 and so on,
// which the trace lines quote; measures get no number attribute, so the m1 and m2 of a trace can
// only come from their position.
xml::Element root_of(const std::vector<std::vector<std::string>>& parts) {
  std::string text = "<score-partwise>";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    text += "<part id=\"P" + std::to_string(k + 1) + "\">";
    for (const std::string& m : parts[k]) text += "<measure>" + m + "</measure>";
    text += "</part>";
  }
  return xml::parse(text + "</score-partwise>");
}

// Both indices count from zero and are not checked, so a test must ask only for measures it built.
std::string measure(const xml::Element& root, std::size_t part, std::size_t m) {
  return markup(xml::children_named(xml::children_named(root, "part")[part].get(), "measure")[m]);
}
// Expected text goes through the same parse and markup as the result, so an empty element written
// in its short form still compares equal.
std::string compact(const std::string& inner) { return markup(xml::parse("<measure>" + inner + "</measure>")); }

TEST(BarRests, PickupAndFullBar) {
  const std::string head = opening("2", "4", "4");  // a bar of 8
  struct Case {
    std::int64_t written;  // the silent part's opening rest
    std::int64_t opening;  // the sounding part's pickup
    std::int64_t expected;
  };
  // In each of these cases the result is the larger of the written rest and the pickup: a rest of
  // 1 beside a pickup of 2 grows to 2, while a rest of 3 beside the same pickup keeps its 3.
  for (const Case& c : {Case{2, 2, 2}, Case{8, 2, 8}, Case{3, 2, 3}, Case{1, 2, 2}}) {
    xml::Element root = root_of({{head + sounding(c.opening), sounding(8)}, {head + rest(c.written), rest(3)}});
    std::ostringstream trace;
    fill_bar_rests(root, true, &trace);
    EXPECT_EQ(measure(root, 1, 0), compact(head + "<note><rest measure=\"yes\"/><duration>" +
                                           std::to_string(c.expected) + "</duration></note>"))
        << c.written;
    // Later lone rests fill the whole bar; one trace line per rewrite.
    EXPECT_EQ(measure(root, 1, 1), compact("<note><rest measure=\"yes\"/><duration>8</duration></note>"));
    // The whole trace is compared, so a rewrite that leaves the duration as it was, such as 2
    // beside a pickup of 2, must still give its line.
    EXPECT_EQ(trace.str(), "bar-rest: P2 m1 duration \u2192 " + std::to_string(c.expected) +
                               "\nbar-rest: P2 m2 duration \u2192 8\n");
  }
}

TEST(BarRests, BesideARepeatTheSiblingsLengthWhenTheOptionIsOn) {
  const std::string head = opening("2", "4", "4");
  const std::string forward = "<barline location=\"left\"><repeat direction=\"forward\"/></barline>";
  std::vector<std::vector<std::string>> parts(4, std::vector<std::string>(8, sounding(8)));
  for (auto& p : parts) {
    p[0] = head + sounding(8);
    // The seventh measure is cut to half a bar in every part, and the measure after it opens with
    // the forward repeat.
    p[6] = sounding(4);
    p[7] = forward + sounding(8);
  }
  // The last part is silent in the short measure but wrote a full bar of 8, which disagrees with
  // the 4 its siblings sound there.
  parts[3][6] = rest(8);
  // With the option on the rest takes the siblings' 4; with it off it keeps the bar's 4 x 2 x 4 /
  // 4 = 8.
  for (const auto& [at_repeat, expected] : {std::pair{true, 4}, std::pair{false, 8}}) {
    xml::Element root = root_of(parts);
    fill_bar_rests(root, at_repeat, nullptr);
    EXPECT_EQ(measure(root, 3, 6),
              compact("<note><rest measure=\"yes\"/><duration>" + std::to_string(expected) + "</duration></note>"));
  }
}

TEST(BarRests, WhatIsRewrittenAndWhatIsLeftAlone) {
  struct Case {
    std::string before, after;
  };
  // A bar of 3/8 at 2 divisions is 4 x 2 x 3 / 8 = 3, so a written 9 shrinks to 3. On a rewrite
  // the type, dot and time modification go, since they spell the old length, and the voice stays.
  // Two rests, a backup beside the rest, or no time signature keep the measure as written. In the
  // last case 4 x 2^62 passes 64 bits on the way, yet the quotient 2^62 fits.
  const Case cases[] = {
      // 4 x 3 x 3 is no multiple of 8.
      {opening("3", "3", "8") + rest(9), opening("3", "3", "8") + rest(9)},
      {opening("2", "3", "8") + rest(9),
       opening("2", "3", "8") + "<note><rest measure=\"yes\"/><duration>3</duration></note>"},
      {opening("2", "4", "4") + rest(8,
                                     "<voice>1</voice><type>half</type><dot/><time-modification><actual-notes>3"
                                     "</actual-notes><normal-notes>2</normal-notes></time-modification>"),
       opening("2", "4", "4") + "<note><rest measure=\"yes\"/><duration>8</duration><voice>1</voice></note>"},
      {opening("2", "4", "4") + rest(4) + rest(4), opening("2", "4", "4") + rest(4) + rest(4)},
      {opening("2", "4", "4") + rest(8) + "<backup><duration>8</duration></backup>",
       opening("2", "4", "4") + rest(8) + "<backup><duration>8</duration></backup>"},
      {"<attributes><divisions>2</divisions></attributes>" + rest(8),
       "<attributes><divisions>2</divisions></attributes>" + rest(8)},
      // The products of huge numbers are exact: a bar that does not fit 64
      // bits is left alone, one that does is written.
      {opening("9223372036854775807", "9223372036854775807", "4") + rest(1),
       opening("9223372036854775807", "9223372036854775807", "4") + rest(1)},
      {opening("4611686018427387904", "1", "4") + rest(4611686018427387904),
       opening("4611686018427387904", "1", "4") +
           "<note><rest measure=\"yes\"/><duration>4611686018427387904</duration></note>"},
  };
  for (const Case& c : cases) {
    // One part alone has no sounding sibling, so the result hangs on the time signature only.
    xml::Element root = root_of({{c.before}});
    fill_bar_rests(root, true, nullptr);
    EXPECT_EQ(measure(root, 0, 0), compact(c.after)) << c.before;
  }
  // A pickup whose comparison overflows 64 bits: 2^62 x 1 against 2^62 x 2.
  xml::Element root =
      root_of({{opening("2", "4", "4") + sounding(1)}, {opening("4611686018427387904", "1", "4") + rest(1)}});
  // The two parts count in different divisions. The pickup is 1 of 2 divisions, half a quarter,
  // and half of 2^62 divisions is 2^61, the 2305843009213693952 expected below; the silent part's
  // own 1 is far shorter and gives way.
  fill_bar_rests(root, true, nullptr);
  EXPECT_EQ(measure(root, 1, 0),
            compact(opening("4611686018427387904", "1", "4") +
                    "<note><rest measure=\"yes\"/><duration>2305843009213693952</duration></note>"));
}

}  // namespace
}  // namespace merge_rests_test
}  // namespace kyv::musicxml::merge
