// The ink of a part label in the margin before a staff, found without the
// text detector: small drawn pages of one staff with a bracket beside it.
#include "pipeline/page_text/reading/label_ink.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kyv::pipeline::page_text {
namespace {

// One staff: lines from row 150 to 190, left edge 300, unit 10; its margin
// spans columns 160 to 300.
const StaffGeom kStaff{150, 190, 300, 900, 10};

struct Block {
  std::size_t x0, y0, x1, y1;  // half-open
};

Array3<std::uint8_t> margin_page(const std::vector<Block>& ink) {
  Array3<std::uint8_t> page(300, 1000, 3, 255);
  for (const Block& r : ink)
    for (std::size_t y = r.y0; y < r.y1; ++y)
      for (std::size_t x = r.x0; x < r.x1; ++x)
        for (std::size_t k = 0; k < 3; ++k) page.at(y, x, k) = 0;
  return page;
}

// A bracket down the system's left side, past the staff above and below,
// and the staff's five lines.
std::vector<Block> bracket_and_staff() {
  std::vector<Block> ink = {{288, 100, 295, 260}};
  for (std::size_t k = 0; k < 5; ++k) ink.push_back({300, 150 + 10 * k, 900, 151 + 10 * k});
  return ink;
}

// A capital T, 9 by 13, its top left at (x, y).
std::vector<Block> capital_t(std::size_t x, std::size_t y) { return {{x, y, x + 9, y + 2}, {x + 4, y, x + 6, y + 13}}; }

// A small letter o, 6 by 5, its top left at (x, y).
std::vector<Block> small_o(std::size_t x, std::size_t y) {
  return {{x, y, x + 6, y + 1}, {x, y + 4, x + 6, y + 5}, {x, y, x + 1, y + 5}, {x + 5, y, x + 6, y + 5}};
}

std::vector<Block> together(std::vector<std::vector<Block>> parts) {
  std::vector<Block> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(LabelInk, FindsTheLettersBesideTheStaffAndNothingElse) {
  struct Case {
    const char* name;
    std::vector<Block> ink;
    std::optional<BoxRect> box;
    std::size_t letters;
  } cases[] = {
      {"T. by the bracket", together({bracket_and_staff(), capital_t(260, 163), {{271, 174, 273, 176}}}),
       BoxRect{260, 163, 273, 176}, 1},
      {"To in two letters", together({bracket_and_staff(), capital_t(250, 163), small_o(261, 171)}),
       BoxRect{250, 163, 267, 176}, 2},
      {"the bracket and the staff alone", bracket_and_staff(), std::nullopt, 0},
      // A verse number stands under the staff, not level with it.
      {"a letter under the staff", together({bracket_and_staff(), capital_t(260, 200)}), std::nullopt, 0},
      // Small letters alone are no label: a capital's height is wanted.
      {"a small letter alone", together({bracket_and_staff(), small_o(260, 166)}), std::nullopt, 0},
      {"ink running into the margin's edge", together({bracket_and_staff(), {{150, 160, 175, 172}}}), std::nullopt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<LabelInk> ink = label_ink(margin_page(c.ink), kStaff);
    ASSERT_EQ(ink.has_value(), c.box.has_value());
    if (!ink) continue;
    EXPECT_EQ(ink->box, *c.box);
    EXPECT_EQ(ink->letters.size(), c.letters);
  }
}

TEST(LabelInk, TheCropHoldsTheBoxOnWhite) {
  const Array3<std::uint8_t> page = margin_page(together({bracket_and_staff(), capital_t(260, 163)}));
  const std::optional<LabelInk> ink = label_ink(page, kStaff);
  ASSERT_TRUE(ink.has_value());
  const Array3<std::uint8_t> crop = label_crop(page, *ink, 3);
  // 3 + 9 + 3 columns, 3 + 13 + 3 rows; the bracket two columns right of
  // the box stays out.
  ASSERT_EQ(crop.cols, 15u);
  ASSERT_EQ(crop.rows, 19u);
  std::string columns;
  for (std::size_t c = 0; c < crop.cols; ++c) {
    bool dark = false;
    for (std::size_t r = 0; r < crop.rows; ++r) dark = dark || crop.at(r, c, 0) < 128;
    columns += dark ? '#' : '.';
  }
  EXPECT_EQ(columns, "...#########...");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
