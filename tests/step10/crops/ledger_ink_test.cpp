// Ledger lines from ink: rungs drawn under and over staves of a unit of
// 10 px, the crop bottom they move and the overhang band they cut.
#include "step10/crops/ledger_ink.hpp"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "staff_fixtures.hpp"

namespace kyv::step10 {
namespace ledger_ink_test {
namespace {

using fixtures::ink_box;
using fixtures::white_page;

// Lines at 100 to 140, from x 100 to 300.
staff::Staff upper_staff() { return fixtures::straight_staff(100, 300, fixtures::lines(100, 10)); }

// A ledger line two rows thick at row y, columns x0..x1.
void rung(Array3<std::uint8_t>& page, int y, int x0 = 190, int x1 = 210) { ink_box(page, x0, y, x1, y + 1); }

TEST(LedgerStack, CountsStackedRungsAndWalksToTheFarthestInk) {
  struct Case {
    const char* name;
    int rungs;
    int max_depth;
    std::int32_t stack;
    float reach;
  };
  const std::vector<Case> cases = {
      {"four", 4, 6, 4, 181.0f}, {"five", 5, 6, 5, 191.0f},
      {"six", 6, 6, 6, 201.0f},  {"six probed to four", 6, 4, 4, 181.0f},
      {"none", 0, 6, 0, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array3<std::uint8_t> page = white_page(300, 400);
    fixtures::draw_lines(page, upper_staff());
    for (int k = 1; k <= c.rungs; ++k) rung(page, 140 + 10 * k);
    const LedgerStack s = ledger_stack_below(page, upper_staff(), c.max_depth);
    EXPECT_EQ(s.stack, c.stack);
    EXPECT_FLOAT_EQ(s.reach, c.reach);
  }
}

TEST(LedgerStack, ARungIsALedgerLineOnlyAtALedgerLinesLength) {
  // 0.6 u to 3.2 u: 6 to 32 columns.
  for (const auto& [width, stack] : std::vector<std::array<int, 2>>{{5, 0}, {6, 1}, {32, 1}, {33, 0}}) {
    Array3<std::uint8_t> page = white_page(300, 400);
    rung(page, 150, 190, 190 + width - 1);
    EXPECT_EQ(ledger_stack_below(page, upper_staff(), 6).stack, stack) << width << " columns";
  }
}

TEST(LedgerStack, StackedRungsShareAThirdOfAUnit) {
  // Sharing 3 columns the second rung and the third on it stack; sharing 2 the stack ends at the first.
  for (const auto& [shift, stack] : std::vector<std::array<int, 2>>{{18, 3}, {19, 1}}) {
    Array3<std::uint8_t> page = white_page(300, 400);
    rung(page, 150);                            // columns 190..210
    rung(page, 160, 190 + shift, 210 + shift);  // sharing 21 - shift columns
    rung(page, 170, 190 + shift, 210 + shift);
    EXPECT_EQ(ledger_stack_below(page, upper_staff(), 6).stack, stack) << "shift " << shift;
  }
}

TEST(LedgerStack, TheWalkBridgesTwoWhiteRows) {
  for (const auto& [gap, reach] : std::vector<std::pair<int, float>>{{2, 158.0f}, {3, 151.0f}}) {
    Array3<std::uint8_t> page = white_page(300, 400);
    rung(page, 150);
    ink_box(page, 200, 152 + gap, 200, 156 + gap);  // a head below its ledger line
    EXPECT_FLOAT_EQ(ledger_stack_below(page, upper_staff(), 6).reach, reach) << gap << " white rows";
  }
}

TEST(LedgerStack, AboveTheStaffAndItsRefusals) {
  Array3<std::uint8_t> page = white_page(300, 400);
  rung(page, 90);
  rung(page, 80);
  const LedgerStack up = ledger_stack_above(page, upper_staff(), 6);
  EXPECT_EQ(up.stack, 2);
  EXPECT_FLOAT_EQ(up.reach, 80.0f);
  staff::Staff one_line = upper_staff();
  one_line.kind = staff::StaffKind::one_line;
  EXPECT_EQ(ledger_stack_above(page, one_line, 6).stack, 0);
  EXPECT_EQ(ledger_stack(page, upper_staff(), 6, 0).stack, 0);
  EXPECT_EQ(ledger_stack(page, upper_staff(), 0, -1).stack, 0);
  EXPECT_EQ(ledger_stack(Array3<std::uint8_t>(), upper_staff(), 6, -1).stack, 0);
  const staff::Staff narrow = fixtures::straight_staff(100, 102, fixtures::lines(100, 10), 1.0f);
  EXPECT_EQ(ledger_stack_above(page, narrow, 6).stack, 0);  // under four columns wide
}

// The probe reads the blue-first copy: RGB (0, 100, 255) is ink, RGB (255, 100, 0) is
// not; their bytes stand here in blue-green-red order.
TEST(LedgerStack, WeighsTheBlueFirstCopyAsThePageIsWeighed) {
  for (const auto& [bytes, stack] :
       std::vector<std::pair<std::array<std::uint8_t, 3>, int>>{{{255, 100, 0}, 1}, {{0, 100, 255}, 0}}) {
    Array3<std::uint8_t> page = white_page(300, 400);
    for (std::size_t y = 150; y <= 151; ++y)
      for (std::size_t x = 190; x <= 210; ++x)
        for (std::size_t k = 0; k < 3; ++k) page.at(y, x, k) = bytes[k];
    EXPECT_EQ(ledger_stack_below(page, upper_staff(), 6).stack, stack);
  }
}

TEST(LedgerCropBottom, ADeepStackMovesTheBottomWithinItsLimits) {
  struct Case {
    const char* name;
    int rungs;
    float ceiling;
    float min_extension;
    float bottom;
    std::int32_t stack;
  };
  const std::vector<Case> cases = {
      {"four stay in the pad", 4, 1000, 1.0f, 180, 4},
      {"five: 0.3 u under the deepest ink", 5, 1000, 1.0f, 194, 5},
      {"six: never past six units", 6, 1000, 1.0f, 200, 6},
      {"never past halfway to the ceiling", 6, 250, 1.0f, 195, 6},
      {"an extension under the option stays at the base", 5, 1000, 1.5f, 180, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array3<std::uint8_t> page = white_page(300, 400);
    for (int k = 1; k <= c.rungs; ++k) rung(page, 140 + 10 * k);
    const float base = std::min(180.0f, c.ceiling);
    const CropBottom b = ledger_crop_bottom(page, upper_staff(), base, c.ceiling, c.min_extension);
    EXPECT_FLOAT_EQ(b.bottom, c.bottom);
    EXPECT_EQ(b.stack, c.stack);
  }
}

TEST(OverhangCut, CutsTheLedgerInkOfTheStaffAboveKeepingThePad) {
  struct Case {
    const char* name;
    float min_shrink, min_pad;
    float top;
  };
  // The staff below has its top line at 200, its crop starting at 160; the
  // staff above three ledger lines reaching row 171.
  const std::vector<Case> cases = {
      {"cut 0.3 u under the ink", 0.5f, 2.25f, 174.0f},
      {"never into the pad", 0.5f, 3.0f, 170.0f},
      {"too thin a cut is not made", 1.5f, 2.25f, 160.0f},
  };
  const staff::Staff lower = fixtures::straight_staff(100, 300, fixtures::lines(200, 10));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Array3<std::uint8_t> page = white_page(300, 400);
    for (int k = 1; k <= 3; ++k) rung(page, 140 + 10 * k);
    const OverhangCut cut = overhang_cut(page, upper_staff(), lower, 160.0f, c.min_shrink, c.min_pad);
    EXPECT_FLOAT_EQ(cut.top, c.top);
    EXPECT_EQ(cut.stack, 3);
    EXPECT_NEAR(cut.reach, 3.1f, 1e-5);
  }
  Array3<std::uint8_t> blank = white_page(300, 400);
  const OverhangCut none = overhang_cut(blank, upper_staff(), lower, 160.0f, 0.5f, 2.25f);
  EXPECT_FLOAT_EQ(none.top, 160.0f);
  EXPECT_EQ(none.stack, 0);
}

}  // namespace
}  // namespace ledger_ink_test
}  // namespace kyv::step10
