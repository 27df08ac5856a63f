// Step 11 over a document's pages: the gathering pass pools each staff
// line's texture counts by slot, the deciding pass judges every page on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "musicxml/writer.hpp"
#include "pipeline/document_pages.hpp"
#include "sung_pages.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::pipeline {
namespace {

using musicxml::divisi::PageLedger;
using testing::divided;
using testing::sung_page;

TEST(DocumentScores, TheDecidingPassJudgesEachPageOnTheWholeDocument) {
  const std::vector<Step11Page> pages{sung_page(8, 7), sung_page(8, 7), sung_page(12, 7)};
  // No page alone prints the 24 columns a staff needs.
  for (const Step11Page& page : pages) EXPECT_FALSE(divided(build_step11_page(page, nullptr)));
  const std::vector<musicxml::Score> scores = build_document_scores(pages);
  ASSERT_EQ(scores.size(), 3u);
  for (const musicxml::Score& s : scores) {
    EXPECT_TRUE(divided(s));
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(musicxml::write_musicxml(s), "a page of a divided document"));
  }
}

TEST(DocumentScores, AStaffWithoutASlotIsJudgedOnItsPageAlone) {
  const std::vector<Step11Page> unslotted{sung_page(8, PageLedger::kNoSlot), sung_page(28, PageLedger::kNoSlot)};
  const std::vector<musicxml::Score> scores = build_document_scores(unslotted);
  ASSERT_EQ(scores.size(), 2u);
  EXPECT_FALSE(divided(scores[0]));
  EXPECT_TRUE(divided(scores[1]));

  // Two slots: a line printed twice short is not helped by another line's counts.
  const std::vector<musicxml::Score> apart =
      build_document_scores({sung_page(12, 1), sung_page(12, 1), sung_page(20, 2)});
  EXPECT_TRUE(divided(apart[0]));
  EXPECT_TRUE(divided(apart[1]));
  EXPECT_FALSE(divided(apart[2]));
}

TEST(DocumentScores, TheLedgerCountsOnTheGatheringPassOnly) {
  PageLedger ledger;
  ledger.gathering = true;
  for (const Step11Page& page : {sung_page(8, 4), sung_page(12, 4), sung_page(12, PageLedger::kNoSlot)}) {
    ledger.slots = page.slots;
    (void)build_step11_page(page, &ledger);
  }
  ASSERT_EQ(ledger.entries.size(), 1u);
  EXPECT_EQ(ledger.entries.at(4).halves[0].events, 20u);
  EXPECT_EQ(ledger.entries.at(4).halves[0].pair, 20u);
  ledger.gathering = false;
  ledger.slots = {4};
  EXPECT_FALSE(divided(build_step11_page(sung_page(8, 4), &ledger)));  // 20 pooled columns are too few
  EXPECT_EQ(ledger.entries.at(4).halves[0].events, 20u);
  // A slot the gathering pass never met starts at zero and refuses.
  ledger.slots = {9};
  EXPECT_FALSE(divided(build_step11_page(sung_page(28, 9), &ledger)));
  EXPECT_EQ(ledger.entries.count(9), 1u);
  // A part past the slot list has no slot.
  ledger.slots = {};
  EXPECT_TRUE(divided(build_step11_page(sung_page(28, 9), &ledger)));
}

TEST(DocumentSlots, FirstTrackedStaffOfEachStream) {
  constexpr std::size_t kNone = 99;
  const std::vector<music::VoiceSlot> streams{{std::nullopt, 2}, {1, 0}, {std::nullopt}, {5}};
  const std::vector<std::size_t> table{kNone, 3, 6};
  EXPECT_EQ(document_slots(streams, table, kNone),
            (std::vector<std::uint64_t>{6, 3, PageLedger::kNoSlot, PageLedger::kNoSlot}));
}

}  // namespace
}  // namespace kyv::pipeline
