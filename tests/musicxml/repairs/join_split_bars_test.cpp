// A repeat sign printed inside a bar: the two short measures the decoder's
// bar tokens made of it stay two, written as notation programs write the
// halves of one bar (the second implicit, under the first one's number); and
// a part's lost silent pickup bar given back.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace join_split_bars_test {
namespace {

using testing::elements_of;
using testing::pitched;

// A part in 4/4 at one division a quarter of the given measures, each a
// run of quarter notes (`quarters` per measure), with two voices where
// `second` is set.
Part part_of(const std::vector<int>& quarters, bool second = false) {
  Part p;
  p.id = "P1";
  for (std::size_t i = 0; i < quarters.size(); ++i) {
    Measure m;
    m.number = std::to_string(i + 1);
    if (i == 0) m.elements.emplace_back(testing::time_attributes(1, "4", "4"));
    for (int q = 0; q < quarters[i]; ++q) m.elements.emplace_back(pitched("C", 5, 1, "quarter"));
    if (second) {
      m.elements.emplace_back(Backup{quarters[i]});
      Note low = pitched("E", 4, quarters[i], quarters[i] == 2 ? "half" : "whole");
      low.voice = "2";
      m.elements.emplace_back(low);
    }
    p.measures.push_back(std::move(m));
  }
  return p;
}

std::vector<std::string> numbers_of(const Part& p) {
  std::vector<std::string> out;
  for (const Measure& m : p.measures) out.push_back(m.number);
  return out;
}

std::vector<bool> implicit_of(const Part& p) {
  std::vector<bool> out;
  for (const Measure& m : p.measures) out.push_back(m.implicit);
  return out;
}

TEST(MarkBarsSplitByRepeats, TheSecondHalfIsImplicitUnderItsBarsNumber) {
  struct Case {
    const char* what;
    bool backward, forward, second_opens_system;
  } cases[] = {
      {"a backward repeat ends the first half", true, false, false},
      {"a forward repeat opens the second half", false, true, false},
      {"both", true, true, false},
      {"the second half opens a system", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Part> parts{part_of({4, 2, 2, 4, 4}, true), part_of({4, 2, 2, 4, 4})};
    parts[1].id = "P2";
    for (Part& p : parts) {
      if (c.backward) p.measures[1].elements.emplace_back(testing::repeat_barline("right", "backward"));
      if (c.forward)
        p.measures[2].elements.insert(p.measures[2].elements.begin(), testing::repeat_barline("left", "forward"));
      if (c.second_opens_system) {
        Print print;
        print.new_system = "yes";
        p.measures[2].elements.insert(p.measures[2].elements.begin(), print);
      }
    }
    mark_bars_split_by_repeats(parts);
    for (const Part& p : parts) {
      SCOPED_TRACE(p.id);
      EXPECT_EQ(numbers_of(p), (std::vector<std::string>{"1", "2", "2", "3", "4"}));
      EXPECT_EQ(implicit_of(p), (std::vector<bool>{false, false, true, false, false}));
      EXPECT_EQ(elements_of<Note>(p.measures[1]).size(), p.id == "P1" ? 3u : 2u);
      EXPECT_EQ(elements_of<Note>(p.measures[2]).size(), p.id == "P1" ? 3u : 2u);
    }
    EXPECT_TRUE(testing::validates(parts, "the halves of a bar split by a repeat"));
  }
}

TEST(MarkBarsSplitByRepeats, MeasuresThatAreNotTwoHalvesStayBars) {
  struct Case {
    const char* what;
    std::vector<int> first, second;
    bool repeat = true;
  } cases[] = {
      {"no repeat between them", {4, 2, 2, 4}, {4, 2, 2, 4}, false},
      {"the halves make more than the bar", {4, 2, 3, 4}, {4, 2, 3, 4}},
      {"a full bar before the repeat", {4, 4, 2, 4}, {4, 4, 2, 4}},
      {"one part's halves fall short of the bar", {4, 2, 2, 4}, {4, 2, 1, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Part> parts{part_of(c.first), part_of(c.second)};
    if (c.repeat)
      for (Part& p : parts) p.measures[1].elements.emplace_back(testing::repeat_barline("right", "backward"));
    mark_bars_split_by_repeats(parts);
    for (const Part& p : parts) {
      EXPECT_EQ(numbers_of(p), (std::vector<std::string>{"1", "2", "3", "4"}));
      EXPECT_EQ(implicit_of(p), std::vector<bool>(4, false));
    }
  }
}

// A voice that rests through the pickup the piano plays, its silent bar lost
// by the reader: one measure short, its first a full bar of notes. The others
// are measures of quarters at one division; the piano's first is its pickup.
TEST(RestoreSilentPickups, AVoiceOneBarShortOfThePianosPickupGetsItsPickupBack) {
  struct Case {
    const char* what;
    std::vector<int> voice, piano;
    bool piano_pickup = true;
    bool voice_rests_first = false;  // its first bar a rest, not notes
    bool restored;
  } cases[] = {
      {"a pickup of two quarters", {4, 4, 4}, {2, 4, 4, 4}, true, false, true},
      {"bars of other lengths fitting one on", {4, 6, 4}, {2, 4, 6, 4}, true, false, true},
      // the piano's last bar read short: one on fits as many as beside
      {"a piano bar read short", {4, 4, 4}, {2, 4, 4, 3}, true, false, true},
      // the voice's bars fit the piano's beside them: its last bar was lost
      {"bars fitting beside the piano's", {4, 4, 6}, {2, 4, 6, 4}, true, false, false},
      {"two bars short", {4, 4}, {2, 4, 4, 4}, true, false, false},
      {"the piano opens with a full bar", {4, 4, 4}, {4, 4, 4, 4}, false, false, false},
      {"the voice's first bar a rest", {4, 4, 4}, {2, 4, 4, 4}, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Part> parts{part_of(c.voice), part_of(c.piano)};
    parts[1].id = "P2";
    parts[1].measures[0].implicit = c.piano_pickup;
    if (c.voice_rests_first) {
      std::vector<MeasureElement>& first = parts[0].measures[0].elements;
      first.erase(first.begin() + 1, first.end());
      Note rest;
      rest.rest = Rest{"yes"};
      rest.duration = 4;
      first.emplace_back(rest);
    }
    const std::vector<Part> before = parts;
    restore_silent_pickups(parts);
    if (!c.restored) {
      EXPECT_EQ(numbers_of(parts[0]), numbers_of(before[0]));
      EXPECT_EQ(parts[0].measures.size(), before[0].measures.size());
      EXPECT_EQ(implicit_of(parts[0]), implicit_of(before[0]));
      continue;
    }
    fill_empty_measures(parts, false);
    const Part& voice = parts[0];
    ASSERT_EQ(voice.measures.size(), c.piano.size());
    EXPECT_EQ(numbers_of(voice), numbers_of(parts[1]));
    EXPECT_EQ(implicit_of(voice), implicit_of(parts[1]));
    // the pickup opens with the part's attributes and holds one rest of the
    // piano's two quarters; the first bar of notes follows, as read
    ASSERT_EQ(elements_of<Attributes>(voice.measures[0]).size(), 1u);
    EXPECT_TRUE(elements_of<Attributes>(voice.measures[1]).empty());
    const std::vector<Note> rests = elements_of<Note>(voice.measures[0]);
    ASSERT_EQ(rests.size(), 1u);
    EXPECT_TRUE(rests[0].rest.has_value());
    EXPECT_EQ(rests[0].duration, 2);
    EXPECT_EQ(elements_of<Note>(voice.measures[1]).size(), static_cast<std::size_t>(c.voice[0]));
    EXPECT_TRUE(testing::validates(parts, c.what));
  }
}

}  // namespace
}  // namespace join_split_bars_test
}  // namespace kyv::musicxml
