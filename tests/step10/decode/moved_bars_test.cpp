// Bars off their meter taken from the staff read again on the page moved.
#include "step10/decode/moved_bars.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"

namespace kyv::step10 {
namespace moved_bars_test {
namespace {

using music::testing::stream;

// Four bars of 4/4, the second a quarter short; its notes are C4.
const std::string kFirst =
    "clef_G2 timeSignature/4 note_4 note_4 note_4 note_4 barline note_2 note_4 barline note_2 note_2 barline "
    "note_1 barline";
const std::string kHead = "clef_G2 timeSignature/4 note_4:D4 note_4:D4 note_4:D4 note_4:D4 barline ";
const std::string kTail = " barline note_2:D4 note_2:D4 barline note_1:D4 barline";

TEST(MovedBars, OnlyTheBarsOffTheMeterAreTakenFromAMovedReadingThatHoldsThem) {
  const std::string mended_first =
      "clef_G2 timeSignature/4 note_4 note_4 note_4 note_4 barline note_2:E4 note_4:E4 note_4:E4 barline note_2 "
      "note_2 barline note_1 barline";
  struct Case {
    std::string what;
    std::string first;
    std::vector<std::string> others;
    std::string expected;
    std::size_t taken;
  };
  const std::vector<Case> cases = {
      {"the moved bar fits; every other bar stays as first read",
       kFirst,
       {kHead + "note_2:E4 note_4:E4 note_4:E4" + kTail},
       mended_first,
       1},
      {"the moved bar is short too", kFirst, {kHead + "note_2:E4 note_4:E4" + kTail}, kFirst, 0},
      {"the moved reading has another bar line",
       kFirst,
       {kHead + "note_2:E4 barline note_4:E4 note_4:E4" + kTail},
       kFirst,
       0},
      {"the first moved reading that holds the bar gives it",
       kFirst,
       {kHead + "note_2:E4 barline note_4:E4 note_4:E4" + kTail, kHead + "note_2:E4 note_4:E4 note_4:E4" + kTail},
       mended_first,
       1},
      // Whole at the chords' shortest members, but the lower staff holds
      // three quarters: the two staves met the meter by chance.
      {"one staff of the pair falls short",
       kFirst,
       {kHead + "note_4:E4 chord note_2:E3@lower note_4:E4 note_4:E4 chord note_4:E3@lower note_4:E4" + kTail},
       kFirst,
       0},
      {"the moved bar reads a clef the first does not",
       kFirst,
       {kHead + "note_2:E4 clef_F4 note_4:E4 note_4:E4" + kTail},
       kFirst,
       0},
      // A pickup is a short first bar, and the bar completing it a short last one.
      {"a short first and last bar are the print's",
       "clef_G2 timeSignature/4 note_4 barline note_1 barline note_1 barline note_1 barline note_2. barline",
       {"clef_G2 timeSignature/4 note_1:E4 barline note_1 barline note_1 barline note_1 barline note_1:E4 barline"},
       "clef_G2 timeSignature/4 note_4 barline note_1 barline note_1 barline note_1 barline note_2. barline",
       0},
  };
  for (const Case& c : cases) {
    std::vector<music::SymbolStream> others;
    for (const std::string& o : c.others) others.push_back(stream(o));
    const SplicedStream spliced = splice_fitting_bars(stream(c.first), others);
    EXPECT_EQ(spliced.stream, stream(c.expected)) << c.what;
    EXPECT_EQ(spliced.taken, c.taken) << c.what;
  }
}

TEST(MovedBars, OnlyStavesOffTheirMeterAreReadMovedAndALoopedReadingGivesNothing) {
  const std::string fits = "clef_G2 timeSignature/4 note_1 barline note_1 barline note_1 barline note_1 barline";
  std::vector<music::SymbolStream> streams = {stream(fits), stream(kFirst)};
  std::mutex lock;
  std::vector<std::pair<std::size_t, int>> asked;
  const MovedRead read = [&](std::size_t staff, int dx) {
    {
      const std::lock_guard<std::mutex> hold(lock);
      asked.emplace_back(staff, dx);
    }
    // At +1 px the decoder stands on the meter sign; at -1 px it reads the bar whole.
    if (dx == 1)
      return stream(
          "clef_G2 timeSignature/4 timeSignature/4 timeSignature/4 note_4:D4 note_4:D4 note_4:D4 "
          "note_4:D4 barline note_2:F4 note_2:F4" +
          kTail);
    return stream(kHead + "note_2:E4 note_4:E4 note_4:E4" + kTail);
  };
  const std::vector<std::string> lines = splice_moved_bars(streams, read);
  std::sort(asked.begin(), asked.end());
  EXPECT_THAT(asked, ::testing::ElementsAre(std::pair<std::size_t, int>{1, -1}, std::pair<std::size_t, int>{1, 1}));
  EXPECT_EQ(streams[0], stream(fits));
  EXPECT_EQ(streams[1], stream("clef_G2 timeSignature/4 note_4 note_4 note_4 note_4 barline note_2:E4 note_4:E4 "
                               "note_4:E4 barline note_2 note_2 barline note_1 barline"));
  EXPECT_THAT(lines,
              ::testing::ElementsAre("moved_bars: staff 1 reads 1 bars off its meter; 1 taken from the page moved"));
}

}  // namespace
}  // namespace moved_bars_test
}  // namespace kyv::step10
