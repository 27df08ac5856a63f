// Page folios: which margin number is the page's folio, and when the folios
// of a document's sheets chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/marks/folios.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Two staves of unit 10: the block spans x 100..900 and y 100..340.
const std::vector<StaffGeom> kStaves = {{100, 140, 100, 900, 10}, {300, 340, 120, 880, 8}};

PageTextResult lines_of(std::vector<OtherLine> lines) {
  PageTextResult r;
  r.other = std::move(lines);
  return r;
}

OtherLine line_at(double x, double y, std::string text) {
  OtherLine l;
  l.x = x;
  l.y = y;
  l.text = std::move(text);
  return l;
}

std::optional<std::int64_t> folio(std::vector<OtherLine> lines) {
  return page_folio(config::PageTextDiagnostics{}, lines_of(std::move(lines)), kStaves);
}

TEST(PageFolio, OneMarginNumberIsTheFolio) {
  // 7 units under the lowest staff at its right edge; 5 units gives none.
  EXPECT_EQ(folio({line_at(890, 340 + 70, "12")}), 12);
  EXPECT_EQ(folio({line_at(890, 340 + 50, "12")}), std::nullopt);
  EXPECT_EQ(folio({line_at(130, 100 - 61, " 5\t")}), 5);
  EXPECT_EQ(folio({line_at(130, 100 - 61, "007")}), 7);
  // Centred on the page, more than 4 units inside both edges of the block.
  EXPECT_EQ(folio({line_at(500, 420, "12")}), std::nullopt);
  EXPECT_EQ(folio({line_at(141, 420, "12")}), std::nullopt);
  EXPECT_EQ(folio({line_at(140, 420, "12")}), 12);
  // A bar number over the first staff is within 6 units of the block.
  EXPECT_EQ(folio({line_at(100, 80, "17")}), std::nullopt);
  // Not folios: four digits, a letter after the digits, 0, nothing.
  for (const char* text : {"1234", "12a", "0", "000", "", "\xef\xbc\x91"})
    EXPECT_EQ(folio({line_at(890, 420, text)}), std::nullopt) << text;
  // A second margin number makes none; other lines leave it alone.
  EXPECT_EQ(folio({line_at(890, 420, "12"), line_at(110, 20, "3")}), std::nullopt);
  EXPECT_EQ(folio({line_at(890, 420, "12"), line_at(500, 420, "Fine")}), 12);
  EXPECT_EQ(page_folio({}, lines_of({line_at(890, 420, "12")}), {}), std::nullopt);
}

TEST(PageFolio, TheDebugLineGivesTheVerdict) {
  config::PageTextDiagnostics debug;
  debug.page_numbers_debug = true;
  EXPECT_TRUE(page_numbers_debug(debug));
  EXPECT_FALSE(page_numbers_debug({}));
  const std::pair<std::vector<OtherLine>, std::string> cases[] = {
      {{line_at(890, 420, "12")}, "printed page 12"},
      {{line_at(890, 420, "12"), line_at(110, 20, "3")}, "2 digits in the margin, which is none"},
      {{}, "no digit in the margin"},
  };
  for (const auto& [lines, verdict] : cases) {
    ::testing::internal::CaptureStderr();
    (void)page_folio(debug, lines_of(lines), kStaves);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "page-numbers: staves [100..900]x[100..340] unit 10.0 -> " + verdict + "\n");
  }
  ::testing::internal::CaptureStderr();
  (void)page_folio(debug, lines_of({}), {});
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST(FolioChain, ACommonOffsetOverRisingSheets) {
  EXPECT_EQ(folio_chain_offset({{1, 5}, {2, 6}, {3, 7}}), 4);
  EXPECT_EQ(folio_chain_offset({{2, 1}, {5, 4}}), -1);
  EXPECT_EQ(folio_chain_offset({{1, 5}, {2, 7}}), std::nullopt);
  EXPECT_EQ(folio_chain_offset({{1, 5}}), std::nullopt);
  EXPECT_EQ(folio_chain_offset({}), std::nullopt);
  EXPECT_EQ(folio_chain_offset({{0, 4}, {1, 5}}), std::nullopt);
  EXPECT_EQ(folio_chain_offset({{2, 6}, {2, 6}}), std::nullopt);
  EXPECT_EQ(folio_chain_offset({{3, 7}, {1, 5}}), std::nullopt);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
