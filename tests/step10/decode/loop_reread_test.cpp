// Staves whose reading repeats one sign are read again from the page moved.
#include "step10/decode/loop_reread.hpp"

#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kyv::step10 {
namespace loop_reread_test {
namespace {

// Notes and clefs get a pitch and a position, other signs the rhythm alone. The pitch is the same
// C4 throughout, so two signs built here with different rhythms differ in that text.
music::SymbolStream stream_of(const std::vector<std::string>& rhythms) {
  music::SymbolStream out;
  for (const std::string& r : rhythms) {
    if (r.starts_with("note") || r.starts_with("clef"))
      out.emplace_back(r, "C4", "_", "_", "upper");
    else
      out.emplace_back(r);
  }
  return out;
}

// Clefs, key signatures and meters are each a family, and different members of one family add to
// the same run: F4, G2, F4 makes 3. A note or a sign of another family ends the run, so two
// meters, a note and two meters make 2, not 4.
TEST(SignLoop, TheLongestRunCountsOneFamilyOfSignsStandingTogether) {
  struct Case {
    std::vector<std::string> rhythms;
    std::size_t run;
  };
  const std::vector<Case> cases = {
      {{"clef_G2", "keySignature_-2", "timeSignature/4", "note_4"}, 1},
      {{"barline", "timeSignature/4", "timeSignature/4", "timeSignature/4", "timeSignature/4", "timeSignature/4",
        "timeSignature/4", "note_2"},
       6},
      // A courtesy meter beside the new one is printed music.
      {{"timeSignature/4", "timeSignature/8", "note_8"}, 2},
      {{"keySignature_3", "keySignature_3", "keySignature_3"}, 3},
      {{"clef_F4", "clef_G2", "clef_F4", "note_4"}, 3},
      {{"timeSignature/4", "clef_G2", "timeSignature/4", "keySignature_1", "timeSignature/4"}, 1},
      {{"timeSignature/4", "timeSignature/4", "note_4", "timeSignature/4", "timeSignature/4"}, 2},
      {{}, 0},
  };
  for (const Case& c : cases) {
    const music::SymbolStream s = stream_of(c.rhythms);
    EXPECT_EQ(longest_sign_run(s), c.run) << ::testing::PrintToString(c.rhythms);
    // A loop starts at three in a row. Two must pass, since a change of meter can print a pair; an
    // empty stream has a run of 0 and is no loop.
    EXPECT_EQ(reads_sign_loop(s), c.run > 2) << ::testing::PrintToString(c.rhythms);
  }
}

TEST(SignLoop, TheMovedPageTakesItsFreedColumnsFromItsEdge) {
  // Two channels rather than three: the shift has to follow the array's own channel count.
  Array3<std::uint8_t> page(2, 4, 2);
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t c = 0; c < 4; ++c) {
      // Each value names its place: row 1 of the first channel reads 10, 11, 12, 13, and the
      // second channel adds 100. A wrong row, column or channel shows in the number.
      page.at(r, c, 0) = static_cast<std::uint8_t>(10 * r + c);
      page.at(r, c, 1) = static_cast<std::uint8_t>(100 + 10 * r + c);
    }
  const Array3<std::uint8_t> right = shifted_columns(page, 1), left = shifted_columns(page, -1);
  std::vector<int> right_row, left_row, right_second;
  for (std::size_t c = 0; c < 4; ++c) {
    right_row.push_back(right.at(1, c, 0));
    left_row.push_back(left.at(1, c, 0));
    right_second.push_back(right.at(0, c, 1));
  }
  // A positive shift moves the content right. The freed first column repeats the old edge value
  // 10, and 13 drops off the other side.
  EXPECT_THAT(right_row, ::testing::ElementsAre(10, 10, 11, 12));
  EXPECT_THAT(left_row, ::testing::ElementsAre(11, 12, 13, 13));
  EXPECT_THAT(right_second, ::testing::ElementsAre(100, 100, 101, 102));
  EXPECT_EQ(shifted_columns(page, 0), page);
}

TEST(SignLoop, ALoopedStaffTakesTheFirstMovedReadingWithoutALoop) {
  const music::SymbolStream clean = stream_of({"clef_G2", "timeSignature/4", "note_2", "note_2"});
  const music::SymbolStream looped =
      stream_of({"clef_G2", "timeSignature/4", "timeSignature/4", "timeSignature/4", "note_2"});
  // Staff 0 reads clean; staff 1 loops at +1 px and reads clean at -1 px;
  // staff 2 loops at every shift.
  std::vector<music::SymbolStream> streams = {clean, looped, looped};
  // One slot per staff, in step with streams. Staff 1 starts with a kept reading and staff 2 with
  // none, so both replacing and leaving alone can be seen.
  std::vector<std::optional<StaffDecoder::Kept>> kept(3);
  kept[1] = StaffDecoder::Kept{};
  kept[1]->reading.steps = 5;
  std::vector<std::pair<std::size_t, int>> asked;
  // The chord makes this differ from clean, so the check on streams[1] can only pass with the
  // reading made at -1 px.
  const music::SymbolStream mended = stream_of({"clef_G2", "timeSignature/4", "note_2", "chord", "note_2"});
  const ShiftedRead read = [&](std::size_t staff, int dx) {
    asked.emplace_back(staff, dx);
    LoopReading r;
    r.stream = staff == 1 && dx == -1 ? mended : looped;
    r.kept = StaffDecoder::Kept{};
    // The step count records the shift: 101 for +1 px and 99 for -1 px.
    r.kept->reading.steps = 100 + dx;
    return r;
  };
  const std::vector<std::string> lines = reread_looped_staves(streams, kept, read);
  // +1 px is tried before -1 px, and the second only because the first still loops. Staff 0 is
  // never read again.
  EXPECT_THAT(asked, ::testing::ElementsAre(std::pair<std::size_t, int>{1, 1}, std::pair<std::size_t, int>{1, -1},
                                            std::pair<std::size_t, int>{2, 1}, std::pair<std::size_t, int>{2, -1}));
  EXPECT_EQ(streams[0], clean);
  EXPECT_EQ(streams[1], mended);
  EXPECT_EQ(streams[2], looped);
  ASSERT_TRUE(kept[1]);
  EXPECT_EQ(kept[1]->reading.steps, 99);  // the reading that was taken, at -1 px
  // Both moved readings carried a kept value, but neither was taken, so the slot stays empty like
  // the first reading it belongs to.
  EXPECT_FALSE(kept[2]);
  // The numbers are longest sign runs: 3 in the first reading, then one for each shift tried.
  // Staff 1 falls to 1 at -1 px, under the limit of three.
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "sign_loop: staff 1 reads one sign 3 times in a row; moved 1 px 3; moved -1 px 1; kept",
                         "sign_loop: staff 2 reads one sign 3 times in a row; moved 1 px 3; moved -1 px 3; first "
                         "reading kept"));
}

// An empty kept vector means that no slots exist: it must not be indexed by staff, nor grow, even
// though the new reading brings a kept value. The three clefs are just enough for a loop, and the
// first shift already reads clean.
TEST(SignLoop, WithoutKeptReadingsOnlyTheStreamIsReplaced) {
  std::vector<music::SymbolStream> streams = {stream_of({"clef_C3", "clef_C3", "clef_C3", "note_4"})};
  std::vector<std::optional<StaffDecoder::Kept>> kept;
  const ShiftedRead read = [&](std::size_t, int) {
    LoopReading r;
    r.stream = stream_of({"clef_C3", "note_4"});
    r.kept = StaffDecoder::Kept{};
    return r;
  };
  reread_looped_staves(streams, kept, read);
  EXPECT_EQ(streams[0], stream_of({"clef_C3", "note_4"}));
  EXPECT_TRUE(kept.empty());
}

}  // namespace
}  // namespace loop_reread_test
}  // namespace kyv::step10
