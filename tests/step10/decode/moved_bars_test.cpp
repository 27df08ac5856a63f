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

// Staves of one system, each "a b c" its bars' notes; every bar is closed.
music::SymbolStream staff_of(const std::vector<std::string>& bars) {
  std::string text = "clef_G2 timeSignature/4";
  for (const std::string& b : bars) text += " " + b + " barline";
  return stream(text);
}

TEST(MovedBars, AStaffIsClaimedWhereItsSystemsOtherStavesAgreeOnAnotherLength) {
  using reask::Claim;
  const std::string whole = "note_1", three = "note_2.", quarter = "note_4", over = "note_1 note_8";
  struct Case {
    std::string what;
    std::vector<std::vector<std::string>> staves;
    std::vector<std::vector<Claim>> expected;
    bool page_edges = true;  // the page's first and last system both
  };
  const std::vector<Case> cases = {
      {"a middle bar over-full in one staff: the meter the other holds",
       {{whole, over, whole, whole}, {whole, whole, whole, whole}},
       {{{1, {9, 8}, {1, 1}}}, {}}},
      {"a pickup read as a whole bar in one staff: the other's short first bar",
       {{quarter, whole, whole, whole}, {whole, whole, whole, whole}},
       {{}, {{0, {1, 1}, {1, 4}}}}},
      {"the bar completing a pickup read long",
       {{quarter, whole, whole, three}, {quarter, whole, whole, whole}},
       {{}, {{3, {1, 1}, {3, 4}}}}},
      // The one middle bar of a short system reads 1 and 9/8: the system's
      // meter is the length most of its bars hold, not that bar's median.
      {"a system of three bars, its middle bar over-full in one staff",
       {{whole, over, whole}, {whole, whole, whole}},
       {{{1, {9, 8}, {1, 1}}}, {}}},
      {"the other staff short of the meter in a middle bar: only it is claimed",
       {{whole, whole, whole, whole}, {whole, three, whole, whole}},
       {{}, {{1, {3, 4}, {1, 1}}}}},
      // Each staff alone takes its upper median, 1, for its meter; the
      // system reads both three-quarter bars alike in every staff.
      {"the whole system reads a bar so: no staff's own meter claims it",
       {{whole, three, three, whole}, {whole, three, three, whole}},
       {{}, {}}},
      {"three staves that do not agree: each staff's own claims only",
       {{whole, whole, whole}, {whole, over, whole}, {whole, "note_1 note_4", whole}},
       {{}, {{1, {9, 8}, {1, 1}}}, {{1, {5, 4}, {1, 1}}}}},
      // A system between others has no pickup and no closing bar: its edge
      // bars are held to the meter like the rest.
      {"a last bar one staff reads short, on the page's last system",
       {{whole, whole, whole, whole}, {whole, whole, whole, three}},
       {{{3, {1, 1}, {3, 4}}}, {}}},
      {"a last bar one staff reads short, in a system between others",
       {{whole, whole, whole, whole}, {whole, whole, whole, three}},
       {{}, {{3, {3, 4}, {1, 1}}}},
       false},
      {"staves of other bar counts: each staff's own claims only",
       {{quarter, whole, whole}, {whole, whole, whole, whole}},
       {{}, {}}},
  };
  for (const Case& c : cases) {
    std::vector<music::SymbolStream> staves;
    for (const std::vector<std::string>& s : c.staves) staves.push_back(staff_of(s));
    EXPECT_EQ(system_claims(staves, c.page_edges, c.page_edges), c.expected) << c.what;
  }
}

TEST(MovedBars, APickupReadLongIsTakenFromAMovedReadingThatHoldsTheSystemsShortBar) {
  // Two systems of two staves; the first system's lower staff reads the
  // page's pickup as a whole bar, the moved page gives the quarter the upper
  // reads.
  const music::SymbolStream upper = staff_of({"note_4:D4", "note_1", "note_1"});
  const music::SymbolStream fits = staff_of({"note_1", "note_1", "note_1"});
  std::vector<music::SymbolStream> streams = {upper, fits, fits, fits};
  std::mutex lock;
  std::vector<std::size_t> asked;
  const MovedRead read = [&](std::size_t staff, int) {
    const std::lock_guard<std::mutex> hold(lock);
    asked.push_back(staff);
    return staff_of({"note_4:E4", "note_1", "note_1"});
  };
  const std::vector<std::string> lines = splice_moved_bars(streams, read, {2, 2});
  EXPECT_THAT(asked, ::testing::ElementsAre(1u, 1u));
  EXPECT_EQ(streams[1], staff_of({"note_4:E4", "note_1", "note_1"}));
  EXPECT_EQ(streams[0], upper);
  EXPECT_EQ(streams[2], fits);
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "moved_bars: staff 1 reads 1 bars off its meter or its system; 1 taken from the page moved"));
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
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "moved_bars: staff 1 reads 1 bars off its meter or its system; 1 taken from the page moved"));
}

}  // namespace
}  // namespace moved_bars_test
}  // namespace kyv::step10
