// Bars cut in two at a system break, joined again.
#include "musicxml/merge/merge_bar_joins.hpp"

#include <gtest/gtest.h>

#include "merge_fixtures.hpp"
#include "musicxml/xml/xml_text.hpp"

namespace kyv::musicxml::merge {
namespace merge_bar_joins_test {
namespace {

using kyv::musicxml::testing::markup;
using Joined = std::vector<std::uint64_t>;

std::string note(std::int64_t duration) {
  return "<note><pitch><step>C</step><octave>4</octave></pitch><duration>" + std::to_string(duration) +
         "</duration></note>";
}

std::string time_of(const char* beats, const char* beat_type) {
  return std::string("<time><beats>") + beats + "</beats><beat-type>" + beat_type + "</beat-type></time>";
}

std::string divisions(std::int64_t d) {
  return "<attributes><divisions>" + std::to_string(d) + "</divisions></attributes>";
}

const std::string kNewSystem = "<print new-system=\"yes\"/>";

// A part of the measures, each the markup of its children.
std::string part(const std::vector<std::string>& measures) {
  std::string out = "<part>";
  for (std::size_t i = 0; i < measures.size(); ++i)
    out += "<measure number=\"" + std::to_string(i + 1) + "\">" + measures[i] + "</measure>";
  return out + "</part>";
}

xml::Element score(const std::vector<std::vector<std::string>>& parts) {
  std::string out = "<score-partwise>";
  for (const auto& p : parts) out += part(p);
  return xml::parse(out + "</score-partwise>");
}

// Six bars of 3/4 at divisions 2, then a last bar of one beat and, at a new
// system, a first bar of two.
std::vector<std::string> cut_at_seven(bool new_system = true) {
  std::vector<std::string> m(6, note(6));
  m[0] = "<attributes><divisions>2</divisions>" + time_of("3", "4") + "</attributes>" + note(6);
  m.push_back(note(2));
  m.push_back((new_system ? kNewSystem : "") + note(4));
  m.push_back(note(6));
  return m;
}

TEST(CutBars, WhichPairsJoin) {
  const std::string three_four = "<attributes><divisions>2</divisions>" + time_of("3", "4") + "</attributes>";
  struct Case {
    const char* what;
    std::vector<std::vector<std::string>> parts;
    Joined page_starts;
    Joined joined;
  };
  const std::vector<Case> cases = {
      {"halves at a new system", {cut_at_seven()}, {}, {6}},
      {"halves without one", {cut_at_seven(false)}, {}, {}},
      {"halves at a page start", {cut_at_seven(false)}, {0, 7}, {6}},
      {"one part disagrees",
       {cut_at_seven(), {three_four + note(6), note(6), note(6), note(6), note(6), note(6), note(2), note(2), note(6)}},
       {},
       {}},
      {"a part without divisions abstains",
       {cut_at_seven(), {note(6), note(6), note(6), note(6), note(6), note(6), note(2), note(2), note(6)}},
       {},
       {6}},
      {"every part abstains", {{note(2), kNewSystem + note(4)}}, {}, {}},
      {"three short bars in a row",
       {{three_four + note(3), kNewSystem + note(3), kNewSystem + note(3), note(6)}},
       {},
       {0}},
      // 6/8 asks for three quarters; a beats text "3+2" leaves the time before it.
      {"6/8",
       {{"<attributes><divisions>2</divisions>" + time_of("6", "8") + "</attributes>" + note(2), kNewSystem + note(4)}},
       {},
       {0}},
      {"a sum of beats",
       {{"<attributes><divisions>2</divisions>" + time_of("3", "4") + "</attributes>" + note(6),
         "<attributes>" + time_of("3+2", "4") + "</attributes>" + note(2), kNewSystem + note(4)}},
       {},
       {1}},
      // No time: the part's commonest bar (three bars of 4 at divisions 1).
      {"the commonest bar", {{divisions(1) + note(4), note(4), note(4), note(1), kNewSystem + note(3)}}, {}, {3}},
      {"one measure only", {{three_four + note(2)}}, {0}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xml::Element s = score(c.parts);
    std::vector<std::string> notes;
    EXPECT_EQ(join_cut_bars(s, c.page_starts, notes), c.joined);
    ASSERT_EQ(notes.size(), c.joined.size());
    for (std::size_t i = 0; i < notes.size(); ++i)
      EXPECT_EQ(notes[i], "measures " + std::to_string(c.joined[i] + 1) + " and " + std::to_string(c.joined[i] + 2) +
                              " are one bar the recognizer cut at a system break; joined");
    for (const xml::Element& p : xml::children_named(s, "part"))
      EXPECT_EQ(xml::children_named(p, "measure").size(), c.parts[0].size() - c.joined.size());
  }
}

TEST(CutBars, JoinedBars) {
  struct Case {
    const char* what;
    std::vector<std::string> bars;  // the pair, joined as one bar of 3/4
    std::string joined;
  };
  const std::string three = "<attributes><divisions>2</divisions>" + time_of("3", "4") + "</attributes>";
  const std::vector<Case> cases = {
      {"the notes in order",
       {three + note(2), kNewSystem + "<direction/>" + note(4)},
       "<measure number=\"1\">" + three + note(2) + "<direction></direction>" + note(4) + "</measure>"},
      // The first half in the second's divisions, which govern the bar.
      {"divisions 2 then 4",
       {"<attributes><divisions>2</divisions><key><fifths>0</fifths></key>" + time_of("3", "4") + "</attributes>" +
            note(2),
        kNewSystem + divisions(4) + note(8)},
       "<measure number=\"1\">" + divisions(4) + "<attributes><key><fifths>0</fifths></key>" + time_of("3", "4") +
           "</attributes>" + note(4) + note(8) + "</measure>"},
      {"divisions 4 then 2",
       {"<attributes><divisions>4</divisions>" + time_of("3", "4") + "</attributes>" + note(3) + note(1),
        kNewSystem + divisions(2) + note(4)},
       "<measure number=\"1\">" + divisions(2) + "<attributes>" + time_of("3", "4") + "</attributes>" + note(2) +
           note(1) + note(4) + "</measure>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    xml::Element s = score({c.bars});
    std::vector<std::string> notes;
    ASSERT_EQ(join_cut_bars(s, {}, notes), Joined{0});
    std::string found = markup(xml::children_named(s, "part")[0].get());
    EXPECT_EQ(found, "<part>" + c.joined + "</part>");
  }
}

TEST(CutBars, WholeBarRestsAndWidths) {
  // Part 2 has no divisions and abstains; its two whole-bar rests become one.
  const std::string rest4 = "<note><rest measure=\"yes\"/><duration>4</duration></note>";
  const std::string four = "<attributes><divisions>1</divisions>" + time_of("4", "4") + "</attributes>";
  xml::Element s = xml::parse("<score-partwise><part><measure number=\"1\" width=\"200\">" + four + note(1) +
                              "</measure><measure number=\"2\" width=\" 150.5 \">" + kNewSystem + note(3) +
                              "</measure></part><part><measure number=\"1\">" + rest4 +
                              "</measure><measure number=\"2\" width=\"9\">" + kNewSystem + rest4 +
                              "</measure></part></score-partwise>");
  std::vector<std::string> notes;
  ASSERT_EQ(join_cut_bars(s, {}, notes), Joined{0});
  const auto parts = xml::children_named(s, "part");
  EXPECT_EQ(*xml::attribute(*xml::first_child(parts[0], "measure"), "width"), "350.5");
  // A width on one half only is dropped.
  EXPECT_EQ(markup(parts[1]),
            "<part><measure number=\"1\"><note><rest measure=\"yes\"></rest><duration>8</duration>"
            "</note></measure></part>");
}

// Lengths and divisions near the ends of the 64-bit range: products that do
// not fit make a part abstain, durations that would not fit stay.
TEST(CutBars, HugeNumbers) {
  const std::string big = std::to_string(std::int64_t{1} << 62);
  // 3/16 with halves of the largest length at the largest divisions: the
  // test's products leave 128 bits.
  const std::string near = std::to_string(INT64_MAX);
  xml::Element s = score({{"<attributes><divisions>" + near + "</divisions>" + time_of("3", "16") + "</attributes>" +
                               "<note><duration>" + near + "</duration></note>",
                           kNewSystem + "<note><duration>" + near + "</duration></note>"}});
  std::vector<std::string> notes;
  EXPECT_EQ(join_cut_bars(s, {}, notes), Joined{});

  // Two quarters at divisions 2 and one at divisions 2^62: the first half's
  // 4 in the second's divisions is 2^63, which no 64-bit duration holds.
  s = score({{"<attributes><divisions>2</divisions>" + time_of("3", "4") + "</attributes>" + note(4),
              kNewSystem + "<attributes><divisions>" + big + "</divisions></attributes><note><duration>" + big +
                  "</duration></note>"}});
  ASSERT_EQ(join_cut_bars(s, {}, notes), Joined{0});
  const auto durations =
      xml::children_named(*xml::first_child(xml::children_named(s, "part")[0].get(), "measure"), "note");
  EXPECT_EQ(xml::text_of(*xml::first_child(durations[0], "duration")), "4");
  EXPECT_EQ(xml::text_of(*xml::first_child(durations[1], "duration")), big);
}

}  // namespace
}  // namespace merge_bar_joins_test
}  // namespace kyv::musicxml::merge
