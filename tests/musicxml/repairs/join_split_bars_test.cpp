// A repeat sign printed inside a bar: the two short measures the decoder's
// bar tokens made of it stay two, written as notation programs write the
// halves of one bar (the second implicit, under the first one's number).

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

}  // namespace
}  // namespace join_split_bars_test
}  // namespace kyv::musicxml
