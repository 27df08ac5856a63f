// Token rows to decoded symbols, and the per-thread log sink.
#include "step10/decode/token_rows.hpp"

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kyv::step10 {
namespace token_rows_test {
namespace {

using Row = StaffDecoder::TokenRow;

// Markers are matched as whole, case-sensitive tokens, so "BOS " with a trailing space, "eos" and
// "PADDING" stay. Nine rows go in, three are dropped and six symbols come out in row order.
TEST(TokenRows, SequenceMarkersAreDroppedAndEveryOtherRowKept) {
  const std::vector<Row> rows = {
      {"BOS", ".", ".", ".", "."},     {"clef_G2", ".", "_", ".", "upper"},
      {"PAD", "C4", "_", "_", "."},    {"note_4", "C4", "#", "staccato_slurStart", "lower"},
      {"EOS", ".", ".", ".", "."},     {"UNK_300", ".", ".", ".", "."},
      {"BOS ", ".", ".", ".", "."},    {"eos", ".", ".", ".", "."},
      {"PADDING", ".", ".", ".", "."},
  };
  const auto symbols = symbols_of_rows(rows);
  std::vector<std::string> rhythms;
  for (const auto& s : symbols) rhythms.push_back(s.rhythm);
  EXPECT_THAT(rhythms, ::testing::ElementsAre("clef_G2", "note_4", "UNK_300", "BOS ", "eos", "PADDING"));
  // Index 1 is the fourth row, since the BOS and PAD rows before it leave no gap. The row's last
  // column fills the symbol's fifth argument and sets no stem.
  EXPECT_EQ(symbols[1], music::EncodedSymbol("note_4", "C4", "#", "staccato_slurStart", "lower"));
  EXPECT_EQ(symbols[1].stem, music::Stem::none);
  EXPECT_FALSE(symbols[1].reread_lift);
  EXPECT_TRUE(symbols_of_rows({}).empty());
}

TEST(TokenRows, TheLogSinkGathersThatThreadsLinesOnly) {
  std::vector<std::string> gathered;
  *global_list_slot() = &gathered;
  log_line("reask: {\"rung\":\"kept\"}");
  std::string other_thread;
  // The new thread finds its own slot null although this thread's slot is set, so its line goes to
  // stderr. The join must come before other_thread is read, because the lambda writes it by
  // reference.
  std::thread([&] {
    other_thread = *global_list_slot() == nullptr ? "null" : "set";
    ::testing::internal::CaptureStderr();
    log_line("pair_stutter: {}");
    other_thread += " " + ::testing::internal::GetCapturedStderr();
  }).join();
  log_line("second");
  *global_list_slot() = nullptr;
  EXPECT_THAT(gathered, ::testing::ElementsAre("reask: {\"rung\":\"kept\"}", "second"));
  EXPECT_EQ(other_thread, "null pair_stutter: {}\n");
  ::testing::internal::CaptureStderr();
  log_line("after");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "after\n");
  // The line logged after the slot was cleared did not reach the list.
  EXPECT_EQ(gathered.size(), 2u);
}

}  // namespace
}  // namespace token_rows_test
}  // namespace kyv::step10
