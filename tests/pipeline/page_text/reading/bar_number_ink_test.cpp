// The ink of a printed bar number at a system's start, found without the text
// detector: small drawn pages of one staff with a bracket's hook beside the
// number.
#include "pipeline/page_text/reading/bar_number_ink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kyv::pipeline::page_text {
namespace {

// One staff: top 150, left 100, unit 10; the window's centres span columns
// 70 to 150 and rows 90 to 147.
const std::vector<StaffGeom> kStaffs = {{150, 190, 100, 290, 10}};

struct Rect {
  std::size_t x0, y0, x1, y1;  // half-open
};

Array3<std::uint8_t> page_with(const std::vector<Rect>& ink, const std::vector<Rect>& grey = {}) {
  Array3<std::uint8_t> page(220, 300, 3, 255);
  const auto paint = [&](const std::vector<Rect>& rects, std::uint8_t level) {
    for (const Rect& r : rects)
      for (std::size_t y = r.y0; y < r.y1; ++y)
        for (std::size_t x = r.x0; x < r.x1; ++x)
          for (std::size_t k = 0; k < 3; ++k) page.at(y, x, k) = level;
  };
  paint(ink, 0);
  paint(grey, 110);  // ink at the usual level, not in the darker core
  return page;
}

// A bracket down the system's left side, its hook rising to the right above
// the top line in steps of 2 by 2.
std::vector<Rect> bracket() {
  std::vector<Rect> ink = {{90, 146, 97, 220}};
  for (std::size_t k = 0; k < 8; ++k) ink.push_back({96 + 2 * k, 144 - 2 * k, 100 + 2 * k, 148 - 2 * k});
  return ink;
}

// A digit-sized glyph, 7 by 13, its top left at (x, y): a ring, as a 0 is.
std::vector<Rect> digit(std::size_t x, std::size_t y) {
  return {{x, y, x + 7, y + 2}, {x, y + 11, x + 7, y + 13}, {x, y, x + 2, y + 13}, {x + 5, y, x + 7, y + 13}};
}

std::vector<Rect> joined(std::vector<std::vector<Rect>> parts) {
  std::vector<Rect> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(BarNumberInk, FindsTheDigitsBesideABracketsHookAndNothingElse) {
  const bar_number::NumberWindow window = bar_number::number_window(kStaffs, {0, 1});
  struct Case {
    const char* name;
    std::vector<Rect> ink;
    std::optional<BoxRect> box;
    std::size_t glyphs;
  } cases[] = {
      {"two digits left of the hook", joined({bracket(), digit(70, 122), digit(80, 122)}), BoxRect{70, 122, 87, 135},
       2},
      {"one digit over the staff's corner", joined({bracket(), digit(98, 110)}), BoxRect{98, 110, 105, 123}, 1},
      {"the hook alone", bracket(), std::nullopt, 0},
      {"a dot", joined({bracket(), {{80, 125, 82, 127}}}), std::nullopt, 0},
      // Ink that runs down into the staff: a clef's top above the line.
      {"ink reaching the staff", joined({bracket(), {{110, 125, 114, 160}}}), std::nullopt, 0},
      // Six glyphs close together make a word, wider than three digits.
      {"a word",
       joined({digit(70, 122), digit(79, 122), digit(88, 122), digit(97, 122), digit(106, 122), digit(115, 122)}),
       std::nullopt, 0},
      {"a number right of the window", joined({bracket(), digit(160, 122)}), std::nullopt, 0},
      {"a number too high", joined({bracket(), digit(80, 70)}), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<NumberInk> ink = bar_number_ink(page_with(c.ink), window);
    ASSERT_EQ(ink.has_value(), c.box.has_value());
    if (!ink) continue;
    EXPECT_EQ(ink->box, *c.box);
    EXPECT_EQ(ink->glyphs.size(), c.glyphs);
  }
}

// "14" set against the hook: the 4 meets the hook's foot through a grey
// pixel column, as a scaled page gives it.
TEST(BarNumberInk, ADigitJoinedToTheHookThroughGreyStillCounts) {
  const bar_number::NumberWindow window = bar_number::number_window(kStaffs, {0, 1});
  const std::vector<Rect> ink = joined({bracket(), digit(80, 126), digit(89, 126)});
  const std::vector<Rect> join = {{96, 138, 98, 145}};
  const std::optional<NumberInk> both = bar_number_ink(page_with(ink, join), window);
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(both->box, (BoxRect{80, 126, 96, 139}));
  EXPECT_EQ(both->glyphs.size(), 2u);
  // Joined by black ink the second digit is the hook's, as before.
  const std::optional<NumberInk> one = bar_number_ink(page_with(joined({ink, join})), window);
  ASSERT_TRUE(one.has_value());
  EXPECT_EQ(one->glyphs.size(), 1u);
  // A digit whose stroke is grey across its middle is one digit, though the
  // core breaks it in two: "15" stays two digits.
  const std::vector<Rect> digits = joined({bracket(), digit(80, 122), digit(89, 122)});
  const std::optional<NumberInk> thin = bar_number_ink(page_with(digits, {{89, 128, 96, 129}}), window);
  ASSERT_TRUE(thin.has_value());
  EXPECT_EQ(thin->glyphs.size(), 2u);
}

TEST(BarNumberInk, SpacedGlyphsStandApartOnWhite) {
  const Array3<std::uint8_t> page = page_with(joined({digit(70, 122), digit(78, 122)}));
  const std::optional<NumberInk> ink = bar_number_ink(page, bar_number::number_window(kStaffs, {0, 1}));
  ASSERT_TRUE(ink.has_value());
  const Array3<std::uint8_t> spaced = spaced_glyphs(page, *ink, 3);
  // 3 + 7 + 3 + 7 + 3 columns, 3 + 13 + 3 rows.
  ASSERT_EQ(spaced.cols, 23u);
  ASSERT_EQ(spaced.rows, 19u);
  std::string columns;
  for (std::size_t c = 0; c < spaced.cols; ++c) {
    bool dark = false;
    for (std::size_t r = 0; r < spaced.rows; ++r) dark = dark || spaced.at(r, c, 0) < 128;
    columns += dark ? '#' : '.';
  }
  EXPECT_EQ(columns, "...#######...#######...");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
