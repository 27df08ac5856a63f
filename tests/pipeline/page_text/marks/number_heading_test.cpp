// The heading of a Number: its printed number and its title, from the lines
// recorded where it begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/marks/number_heading.hpp"

namespace kyv::pipeline::page_text {
namespace {

OtherLine boxed(std::string text, double x0, double x1, double y0, double y1) {
  OtherLine l;
  l.text = std::move(text);
  l.x0 = x0;
  l.x1 = x1;
  l.y0 = y0;
  l.y1 = y1;
  return l;
}

Heading heading(std::string number, std::string text) { return {std::move(number), std::move(text)}; }

TEST(NumberHeading, ThePrintedNumberAndTheTitle) {
  struct Case {
    std::vector<std::string> lines;
    Heading expected;
  };
  const Case cases[] = {
      {{"\xe2\x84\x96 12. Ave verum"}, heading("12", "Ave verum")},
      {{"No. 5"}, {"5", std::nullopt}},
      {{"N\xc2\xba 8 Agnus Dei"}, heading("8", "Agnus Dei")},
      {{"N 5"}, {std::nullopt, "N 5"}},
      {{"No title"}, {std::nullopt, "No title"}},
      {{"3. Chorale"}, heading("3", "Chorale")},
      {{"7: Hallelujah"}, heading("7", "Hallelujah")},
      // Marks after the number go only from the start of the joined text.
      {{"Messiah", "7: Hallelujah"}, heading("7", "Messiah : Hallelujah")},
      {{"7 - Gloria", "(Finale)"}, heading("7", "Gloria (Finale)")},
      {{"\xc2\xa0 4\xc2\xa0", "  "}, {"4", std::nullopt}},
      {{"Intro", "2 Kyrie", "3 Credo"}, heading("2", "Intro Kyrie 3 Credo")},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<OtherLine> lines;
    for (const std::string& t : c.lines) lines.push_back(boxed(t, 0, 10, 0, 10));
    EXPECT_EQ(heading_of_lines(lines), c.expected) << (c.lines.empty() ? "" : c.lines[0]);
  }
  EXPECT_EQ(parse_number_heading("  No.12"), (std::pair<std::string, std::string>{"12", ""}));
  EXPECT_EQ(parse_number_heading("Nox"), std::nullopt);
  EXPECT_EQ(trim_blanks("\xc2\xa0\t x \xc2\xa0"), "x");
  EXPECT_EQ(trim_blanks("\xc2"), "\xc2");
}

TEST(NumberHeading, OnlyTheLinesOfThePageInTheBandAreRead) {
  const std::vector<CollectionPageLine> lines = {
      {boxed("Ave verum", 300, 700, 140, 160), 2},  // a title above the numbered line
      {boxed("12. Corpus", 300, 700, 170, 190), 2},  {boxed("5. Elsewhere", 300, 700, 170, 190), 3},  // another page
      {boxed("Far right", 1200, 1400, 170, 190), 2},  // centre 1300, past 700 + 15 % of 400
      {boxed("Just inside", 700, 860, 170, 190), 2},  // centre 780 = 700 + 0.2 x 400: out
      {boxed("Edge", 740, 760, 120, 138), 2},         // centre 750: in, and first by y0
      {boxed("Straddling", 300, 700, 60, 110), 2},    // overlaps the top, centre 85 outside
      {boxed("Half in", 300, 700, 190, 230), 2},      // overlaps the bottom, centre 210 inside
  };
  const std::vector<OtherLine> in = lines_in_place(2, lines, 100, 220, 300, 700);
  std::vector<std::string> texts;
  for (const OtherLine& l : in) texts.push_back(l.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"Edge", "Ave verum", "12. Corpus", "Half in"}));
  EXPECT_EQ(number_heading(2, lines, 100, 220, 300, 700), heading("12", "Edge Ave verum Corpus Half in"));
  // left >= right: no test on x.
  EXPECT_EQ(lines_in_place(2, lines, 165, 195, 0, 0).size(), 3u);
  EXPECT_EQ(number_heading(9, lines, 0, 1000, 0, 2000), Heading{});
}

}  // namespace
}  // namespace kyv::pipeline::page_text
