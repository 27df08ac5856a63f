/*
 * Tests the helpers of a page run: claiming an extra lane, the gate for an early decode, the count
 * check on captured streams, the reuse of a stored page text, and the cutting of a page into
 * partitions and fragment bands. The lane tests change process-wide slots and KYV_THREADS, so a
 * fixture saves and restores them; the gate test sets the digest and observer slots and clears
 * them itself. The partition tests build systems from plain row numbers, so that each expected
 * range or band can be worked out by hand.
 */
#include "pipeline/page_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "scratch.hpp"
#include "geomdbg/observer.hpp"
#include "pipeline/boundary_files.hpp"
#include "pipeline/page_boundaries.hpp"
#include "pipeline/page_text_applied.hpp"
#include "par/lanes.hpp"
#include "rundigest/digest.hpp"

namespace {

using kyv::pipeline::claim_extra_lane;
using kyv::pipeline::Decoded;
using kyv::pipeline::ExtraLane;
using kyv::pipeline::PageRun;

// Sets the lane slots and KYV_THREADS for one test and puts them back.
class LaneSlots : public ::testing::Test {
 protected:
  // The old values are read before a test stores its own. Eight threads is the starting point, so
  // the decode units set the limit unless a test lowers the thread count.
  void SetUp() override {
    claims_ = counter().load();
    units_ = kyv::par::detail::decode_units_slot().load();
    // Copied into a string, because the pointer from getenv may go stale once setenv changes the
    // variable.
    if (const char* t = std::getenv("KYV_THREADS")) threads_env_ = t;
    setenv("KYV_THREADS", "8", 1);
  }
  // Runs after a failed assertion too, so a broken test does not leave its counts to the next one.
  // A variable that was unset before is unset again, not left at 8.
  void TearDown() override {
    counter().store(claims_);
    kyv::par::detail::decode_units_slot().store(units_);
    if (threads_env_)
      setenv("KYV_THREADS", threads_env_->c_str(), 1);
    else
      unsetenv("KYV_THREADS");
  }
  static std::atomic<std::uint64_t>& counter() { return kyv::par::detail::extra_lane_claims_slot(); }

 private:
  std::uint64_t claims_ = 0, units_ = 0;
  // Empty when the variable was not set at all.
  std::optional<std::string> threads_env_;
};

// A claim is granted while claimed + 1 stays below the smaller of the two limits, the 1 standing
// for the lane the run already has. With 4 units and 8 threads, 2 claims give 3 < 4 and pass; with
// 8 units and 2 threads, 1 claim gives 2, which is not below 2.
TEST_F(LaneSlots, ClaimsOnlyBelowTheSmallerOfDecodeUnitsAndThreads) {
  struct Case {
    std::uint64_t units;
    const char* threads;
    std::uint64_t claimed;
    bool granted;
  };
  const Case cases[] = {
      {4, "8", 0, true},  {4, "8", 2, true},  {4, "8", 3, false},  // 3 + 1 reaches 4 units
      {8, "2", 0, true},  {8, "2", 1, false},                      // two threads
      {8, "x", 0, false},                                          // unreadable: one thread
      {1, "8", 0, false},
  };
  for (const Case& c : cases) {
    kyv::par::detail::decode_units_slot().store(c.units);
    setenv("KYV_THREADS", c.threads, 1);
    counter().store(c.claimed);
    {
      // The inner block ends the holder's life before the last check. A refused holder must leave
      // the count alone both when it is made and when it is destroyed.
      const ExtraLane lane = claim_extra_lane();
      EXPECT_EQ(lane.held(), c.granted) << c.units << " units, " << c.threads << " threads, " << c.claimed;
      EXPECT_EQ(counter().load(), c.claimed + (c.granted ? 1 : 0));
    }
    EXPECT_EQ(counter().load(), c.claimed) << "the claim outlived its holder";
  }
}

// Follows one claim through an explicit release, an exception and a move; in each case the count
// must drop by exactly one.
TEST_F(LaneSlots, ReleasesTheLaneOnSuccessAndOnException) {
  kyv::par::detail::decode_units_slot().store(4);
  counter().store(0);
  {
    ExtraLane lane = claim_extra_lane();
    ASSERT_TRUE(lane.held());
    lane.release();
    lane.release();  // a second release gives nothing back twice
    EXPECT_EQ(counter().load(), 0u);
  }
  // The destructor has now run on a holder already released. The counter is unsigned, so one
  // decrement too many would wrap from 0 to a huge number and block later claims.
  EXPECT_EQ(counter().load(), 0u);
  // Unwinding destroys the holder before the handler is entered, so the count is back at 0 without
  // any release call.
  try {
    const ExtraLane lane = claim_extra_lane();
    ASSERT_EQ(counter().load(), 1u);
    throw std::runtime_error("the page text failed");
  } catch (const std::runtime_error&) {}
  EXPECT_EQ(counter().load(), 0u);

  // Declared outside the block, so that it outlives the holder it takes the claim from.
  ExtraLane moved_to;
  {
    ExtraLane lane = claim_extra_lane();
    moved_to = std::move(lane);
  }
  EXPECT_EQ(counter().load(), 1u);  // the claim moved with the holder
  // Assigning an empty holder gives up the claim held until then; without that the count would
  // stay at 1.
  moved_to = ExtraLane{};
  EXPECT_EQ(counter().load(), 0u);
}

// Starts from a plain run that is allowed, then changes one condition at a time, so each refusal
// has a single cause.
TEST(EarlyDecode, IsGatedByPageTextResumeDebugDirectoryAndHooks) {
  PageRun run;
  EXPECT_TRUE(kyv::pipeline::early_decode_allowed(run, true));
  EXPECT_FALSE(kyv::pipeline::early_decode_allowed(run, false));

  PageRun resumed;
  resumed.resume_step = 100;
  EXPECT_FALSE(kyv::pipeline::early_decode_allowed(resumed, true));
  resumed.resume_step = 10;  // resumes before the decode: the decode still runs
  EXPECT_TRUE(kyv::pipeline::early_decode_allowed(resumed, true));

  PageRun debug;
  debug.debug_output_dir = "/tmp/kyv-debug";
  EXPECT_FALSE(kyv::pipeline::early_decode_allowed(debug, true));

  kyv::rundigest::detail::digest_path_slot() = "/tmp/kyv-digest.jsonl";
  EXPECT_FALSE(kyv::pipeline::early_decode_allowed(run, true));
  kyv::rundigest::detail::digest_path_slot() = "";
  EXPECT_TRUE(kyv::pipeline::early_decode_allowed(run, true));
  // The slot is process-wide, so it is cleared again for the tests that follow.
  kyv::rundigest::detail::digest_path_slot().reset();

  // Only whether an observer is set matters; the page run never calls it here.
  int marker = 0;
  kyv::geomdbg::observer_slot() = static_cast<kyv::geomdbg::Observer*>(static_cast<void*>(&marker));
  EXPECT_FALSE(kyv::pipeline::early_decode_allowed(run, true));
  // Cleared before marker leaves scope, or the slot would keep a pointer to a dead local variable.
  kyv::geomdbg::observer_slot() = nullptr;
}

// Empty streams are enough, since only the sizes of the two lists are compared. The message gives
// the captured counts first, then those this run expects.
TEST(DecodedCounts, AMisfittingDumpNamesBothCounts) {
  Decoded d;
  d.staff_streams.resize(8);
  d.one_line_streams.resize(1);
  EXPECT_NO_THROW(kyv::pipeline::check_decoded_counts("dump/p.decode.kyb", d, 8, 1));
  try {
    kyv::pipeline::check_decoded_counts("dump/p.decode.kyb", d, 8, 0);
    // FAIL returns from the test, so acceptance is not mistaken for the expected exception.
    FAIL() << "a misfitting decode was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "dump/p.decode.kyb: 8 staff and 1 One-Line streams captured, this run decodes 8 and 0");
  }
}

// A stored reading is found by page key, and used only if the run resumes and the language fits. A
// reading in "ru" asked for in "en" gives no value, not an error.
TEST(StoredPageText, IsTakenOnlyOnResumeAndWhereItFitsTheLanguage) {
  kyv::pipeline::testing::Scratch scratch;
  const std::uint64_t key = 0x1234;
  kyv::pipeline::PageTextRead read{"", "ru", {}};
  read.page_text.other.push_back({10.0, 20.0, "stored", 0.9, 0.0, 20.0, 15.0, 25.0});
  kyv::pipeline::write_page_text_read(kyv::pipeline::page_text_read_path(scratch.dir, key), key, read);

  PageRun run;
  run.resume_dir = scratch.dir;
  run.resume_step = 100;
  struct Case {
    const char* language;
    bool taken;
  };
  for (const Case c : {Case{"", true}, Case{"ru", true}, Case{"en", false}}) {
    const std::optional<kyv::pipeline::PageTextRead> got = kyv::pipeline::stored_page_text_read(run, key, c.language);
    EXPECT_EQ(got.has_value(), c.taken) << c.language;
    if (got) {
      // Comparing the whole struct also shows that writing and reading back lose nothing.
      EXPECT_EQ(*got, read);
    }
  }
  EXPECT_FALSE(kyv::pipeline::stored_page_text_read(run, key + 1, "").has_value());  // another page
  run.resume_step = 0;
  EXPECT_FALSE(kyv::pipeline::stored_page_text_read(run, key, "").has_value());

  // A stored reading of another page under this page's name is refused loudly.
  std::filesystem::rename(kyv::pipeline::page_text_read_path(scratch.dir, key),
                          kyv::pipeline::page_text_read_path(scratch.dir, key + 1));
  run.resume_step = 10;
  EXPECT_THROW(kyv::pipeline::stored_page_text_read(run, key + 1, ""), std::runtime_error);
}

namespace partitions {

using kyv::staff::HeadingBand;
using kyv::staff::HeadingPartition;
using kyv::staff::MultiStaff;
using kyv::staff::Staff;
using kyv::staff::StaffKind;

// Sets only the vertical extent and the kind; a staff is 40 rows high.
Staff staff_at(float top, StaffKind kind = StaffKind::five_line) {
  Staff s;
  s.min_y = top;
  s.max_y = top + 40.0f;
  s.kind = kind;
  return s;
}

// Systems of the given staff counts, 200 rows apart from row 100.
std::vector<MultiStaff> systems_of(std::vector<std::size_t> counts) {
  // Staves of one system start 50 rows apart, so up to four fit before the next system: the fourth
  // ends at 150 + 40 = 190, below 200.
  std::vector<MultiStaff> out;
  float top = 100.0f;
  for (std::size_t n : counts) {
    std::vector<Staff> staves;
    for (std::size_t k = 0; k < n; ++k) staves.push_back(staff_at(top + 50.0f * static_cast<float>(k)));
    out.emplace_back(std::move(staves), std::vector<kyv::geometry::RotatedBoundingBox>{});
    top += 200.0f;
  }
  return out;
}

// System bounds are inclusive, the staff range returned is half open. Systems 2 to 4 follow 2 + 2
// staves and hold 9, which gives 4 to 13; bounds past the page give an empty range at the total.
TEST(PartitionStaffRange, CountsTheStavesOfTheSystemsBefore) {
  const auto systems = systems_of({2, 2, 3, 3, 3});
  using Range = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(kyv::pipeline::partition_staff_range(systems, 0, 1), (Range{0, 4}));
  EXPECT_EQ(kyv::pipeline::partition_staff_range(systems, 2, 4), (Range{4, 13}));
  EXPECT_EQ(kyv::pipeline::partition_staff_range(systems, 7, 9), (Range{13, 13}));  // past the page
}

TEST(PartitionFullSystems, AOneLineStaffGoesWithItsSystem) {
  // System 0: five-line; system 1: one-line only (not counted); system 2
  // (index 1 among the others): five-line and one-line; system 3 (index 2):
  // five-line with one-line.
  std::vector<MultiStaff> all;
  all.emplace_back(std::vector<Staff>{staff_at(100)}, std::vector<kyv::geometry::RotatedBoundingBox>{});
  all.emplace_back(std::vector<Staff>{staff_at(300, StaffKind::one_line)},
                   std::vector<kyv::geometry::RotatedBoundingBox>{});
  all.emplace_back(std::vector<Staff>{staff_at(500), staff_at(560, StaffKind::one_line)},
                   std::vector<kyv::geometry::RotatedBoundingBox>{});
  all.emplace_back(std::vector<Staff>{staff_at(700, StaffKind::one_line), staff_at(760)},
                   std::vector<kyv::geometry::RotatedBoundingBox>{});
  // One stream for each one-line staff, in page order. "a" belongs to the system that is not
  // counted, yet it still takes its place, so the second partition starts at "b".
  const std::vector<kyv::music::SymbolStream> one_line = {
      {kyv::music::EncodedSymbol("a")}, {kyv::music::EncodedSymbol("b")}, {kyv::music::EncodedSymbol("c")}};
  const auto first = kyv::pipeline::partition_full_systems(all, one_line, 0, 0);
  EXPECT_EQ(first.systems.size(), 1u);
  EXPECT_TRUE(first.one_line_streams.empty());
  const auto second = kyv::pipeline::partition_full_systems(all, one_line, 1, 2);
  ASSERT_EQ(second.systems.size(), 2u);
  EXPECT_EQ(second.systems[0].staves.size(), 2u);
  ASSERT_EQ(second.one_line_streams.size(), 2u);
  EXPECT_EQ(second.one_line_streams[0][0].rhythm, "b");
  EXPECT_EQ(second.one_line_streams[1][0].rhythm, "c");
}

// A gap of n puts the heading before system n; a gap equal to the system count puts it below the
// last one.
HeadingBand band(float y0, std::size_t gap) {
  HeadingBand b;
  b.y0 = y0;
  b.y1 = y0 + 30.0f;
  b.gap = gap;
  return b;
}

// The last system is inclusive, so 0 to 4 holds all of 5. Two partitions are refused even when
// together they cover every system.
TEST(OnePartition, OnlyWhenItHoldsEverySystemOrThereAreNone) {
  EXPECT_TRUE(kyv::pipeline::of_one_partition({}, 0));
  EXPECT_TRUE(kyv::pipeline::of_one_partition({{0, 4, std::nullopt, {}}}, 5));
  EXPECT_TRUE(kyv::pipeline::of_one_partition({{0, 4, band(10, 0), {}}}, 5));
  EXPECT_FALSE(kyv::pipeline::of_one_partition({{0, 3, std::nullopt, {}}}, 5));
  EXPECT_FALSE(kyv::pipeline::of_one_partition({{1, 4, std::nullopt, {}}}, 5));  // the first system left out
  EXPECT_FALSE(kyv::pipeline::of_one_partition({{0, 2, std::nullopt, {}}, {3, 5, std::nullopt, {}}}, 6));
}

// The heading in gap 2 splits four systems into 0 to 1 and 2 to 3, and the second part carries it.
TEST(PagePartitions, AreCutAtTheGivenHeadingsWhenTheRunDoesNotLookForThem) {
  kyv::pipeline::PageRun run;
  run.heading_bands = {band(480, 2)};
  const auto systems = systems_of({1, 1, 1, 1});
  const auto parts = kyv::pipeline::page_partitions(run, {}, {}, systems);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].last_system, 1u);
  EXPECT_EQ(parts[1].first_system, 2u);
  ASSERT_TRUE(parts[1].heading);
  EXPECT_EQ(parts[1].heading->y0, 480.0f);
  run.heading_bands.clear();
  EXPECT_EQ(kyv::pipeline::page_partitions(run, {}, {}, systems).size(), 1u);
}

// A band opens at the highest heading before the partition's first system, or at that system's top
// when there is none. It ends where the next partition opens, so in the third case the empty
// heading at 430 cuts before the main one at 460. An end above the start is raised to it: 50
// becomes 100.
TEST(FragmentBands, RunFromTheHeadingOrFirstSystemToTheNextHeadingOrThePageFoot) {
  const auto systems = systems_of({1, 1, 1, 1});  // tops 100, 300, 500, 700; bottoms 140 ... 740
  const kyv::pipeline::page_text::PageTextApplied text;
  struct Case {
    const char* what;
    std::vector<HeadingPartition> partitions;
    std::size_t fragments;
    std::size_t rows;
    std::vector<std::pair<float, float>> bands;
  };
  const Case cases[] = {
      {"one partition, the page's foot", {{0, 3, std::nullopt, {}}}, 1, 1000, {{100, 1000}}},
      {"a heading ends the fragment before it",
       {{0, 1, std::nullopt, {}}, {2, 3, band(460, 2), {}}},
       2,
       1000,
       {{100, 460}, {460, 1000}}},
      {"an empty heading within the partition opens it first",
       {{0, 1, band(60, 0), {band(20, 0), band(40, 0)}}, {2, 3, band(460, 2), {band(430, 2)}}},
       2,
       1000,
       {{20, 430}, {430, 1000}}},
      {"never above its own start",
       {{0, 1, std::nullopt, {}}, {2, 3, band(50, 2), {}}},
       2,
       1000,
       {{100, 100}, {50, 1000}}},
      {"an empty heading in the gap of the partition's last system opens it",
       {{0, 1, std::nullopt, {}}, {2, 2, band(460, 2), {band(430, 2)}}, {3, 3, band(660, 3), {}}},
       3,
       1000,
       {{100, 430}, {430, 660}, {660, 1000}}},
      {"an empty heading under the last system stands outside the partition",
       {{0, 3, std::nullopt, {band(900, 4)}}},
       1,
       1000,
       {{100, 1000}}},
      {"no rows: the last system's foot", {{0, 3, std::nullopt, {}}}, 1, 0, {{100, 740}}},
      {"a fragment beyond the partitions covers every system", {}, 1, 0, {{100, 740}}},
  };
  for (const Case& c : cases) {
    // The fragments start out blank; the call fills index and band in place, matching fragment and
    // partition by position.
    std::vector<kyv::pipeline::PageFragment> fragments(c.fragments);
    kyv::pipeline::set_fragment_bands(fragments, systems, c.partitions, c.rows, text);
    ASSERT_EQ(fragments.size(), c.bands.size()) << c.what;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
      EXPECT_EQ(fragments[i].partition_index, i) << c.what;
      EXPECT_EQ(fragments[i].band_y0, c.bands[i].first) << c.what << " fragment " << i;
      EXPECT_EQ(fragments[i].band_y1, c.bands[i].second) << c.what << " fragment " << i;
    }
  }
  // With no systems at all, the last index must stay 0: taking 1 from a count of 0 would wrap.
  std::vector<kyv::pipeline::PageFragment> past(1);
  kyv::pipeline::set_fragment_bands(past, {}, {}, 0, text);
  EXPECT_EQ(past[0].band_y0, 0.0f);
  EXPECT_EQ(past[0].band_y1, 0.0f);
  EXPECT_EQ(past[0].last_system, 0u);
}

}  // namespace partitions

}  // namespace
