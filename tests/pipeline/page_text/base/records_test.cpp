// The page-text records: role names and the per-page record's start.
#include <gtest/gtest.h>

#include <type_traits>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {
namespace {

TEST(PageTextRecords, RolesAreNamedAndThePageRecordStartsEmpty) {
  const char* const names[] = {"lyric",   "dynamic", "tempo", "part-label",   "title",
                               "creator", "unknown", "chord", "speaker-label"};
  // The table is indexed by role number, so its order must be that of the TextRole values. A role
  // added past 8 needs a name here, or the loop reads beyond the array.
  for (std::uint8_t r = 0; r <= kLargestTextRole; ++r) EXPECT_EQ(role_name(r), names[r]);
  // Numbers past the last role get the name that role 6 also has, so "unknown" alone does not tell
  // a real role from a bad number.
  EXPECT_EQ(role_name(9), "unknown");
  EXPECT_EQ(role_name(255), "unknown");
  EXPECT_EQ(role_name(TextRole::part_label), "part-label");
  EXPECT_EQ(StaffToken{}.role, TextRole::lyric);
  EXPECT_EQ(OtherLine{}.role, TextRole::unknown);

  // A page record can be handed on but not duplicated. The move must not throw, so that a growing
  // std::vector can keep its contents intact.
  static_assert(!std::is_copy_constructible_v<PageTextPage> && std::is_nothrow_move_constructible_v<PageTextPage>);
  PageTextPage page;
  EXPECT_TRUE(page.caption_capitals);
  EXPECT_TRUE(page.result.staffs.empty() && page.result.other.empty() && page.musicxml.empty());
  EXPECT_EQ(page.printed_page, std::nullopt);
  EXPECT_EQ(page.numbering, bar_number::Numbering{});
  page.musicxml = "<score-partwise/>";
  page.numbering.anchors = {{1, 9}};
  const PageTextPage moved = std::move(page);
  EXPECT_EQ(moved.musicxml, "<score-partwise/>");
  EXPECT_EQ(moved.numbering.anchors, (std::vector<bar_number::Anchor>{{1, 9}}));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
