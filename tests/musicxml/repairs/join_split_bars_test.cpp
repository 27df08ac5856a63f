// A repeat sign printed inside a bar: the two short measures the decoder's
// bar tokens made of it are one measure again, the repeat in its middle.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace {

using testing::elements_of;
using testing::pitched;

Barline repeat_bar(const std::string& location, const std::string& direction) {
  Barline b;
  b.location = location;
  b.repeat = direction;
  b.bar_style = direction == "backward" ? "light-heavy" : "heavy-light";
  return b;
}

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

TEST(JoinBarsSplitByRepeats, TheHalvesOfABarAreOneMeasureWithTheRepeatInside) {
  std::vector<Part> parts{part_of({4, 2, 2, 4}, true), part_of({4, 2, 2, 4})};
  parts[1].id = "P2";
  for (Part& p : parts) {
    p.measures[1].elements.emplace_back(repeat_bar("right", "backward"));
    p.measures[2].elements.insert(p.measures[2].elements.begin(), repeat_bar("left", "forward"));
  }
  join_bars_split_by_repeats(parts);
  for (const Part& p : parts) {
    SCOPED_TRACE(p.id);
    ASSERT_EQ(p.measures.size(), 3u);
    EXPECT_EQ(p.measures[1].number, "2");
    EXPECT_EQ(p.measures[2].number, "3");
    std::int64_t first_voice = 0;
    for (const Note& n : elements_of<Note>(p.measures[1]))
      if (n.voice == "1") first_voice += *n.duration;
    EXPECT_EQ(first_voice, 4);
    const std::vector<Barline> bars = elements_of<Barline>(p.measures[1]);
    ASSERT_EQ(bars.size(), 2u);
    EXPECT_EQ(bars[0].location, "middle");
    EXPECT_EQ(bars[0].repeat, "backward");
    EXPECT_EQ(bars[1].location, "middle");
    EXPECT_EQ(bars[1].repeat, "forward");
    EXPECT_EQ(elements_of<Note>(p.measures[1]).size(), p.id == "P1" ? 6u : 4u);
    EXPECT_TRUE(testing::no_voice_overlaps(p.measures[1].elements));
  }
  EXPECT_TRUE(testing::validates(parts, "a bar with a repeat inside"));
}

TEST(JoinBarsSplitByRepeats, MeasuresThatAreNotTwoHalvesStayApart) {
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
      for (Part& p : parts) p.measures[1].elements.emplace_back(repeat_bar("right", "backward"));
    join_bars_split_by_repeats(parts);
    EXPECT_EQ(parts[0].measures.size(), 4u);
    EXPECT_EQ(parts[1].measures.size(), 4u);
  }
}

}  // namespace
}  // namespace kyv::musicxml
