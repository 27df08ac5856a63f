#include "pipeline/page_run.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>

#include "geomdbg/observer.hpp"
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
  void SetUp() override {
    claims_ = counter().load();
    units_ = kyv::par::detail::decode_units_slot().load();
    if (const char* t = std::getenv("KYV_THREADS")) threads_env_ = t;
    setenv("KYV_THREADS", "8", 1);
  }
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
  std::optional<std::string> threads_env_;
};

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
      const ExtraLane lane = claim_extra_lane();
      EXPECT_EQ(lane.held(), c.granted) << c.units << " units, " << c.threads << " threads, " << c.claimed;
      EXPECT_EQ(counter().load(), c.claimed + (c.granted ? 1 : 0));
    }
    EXPECT_EQ(counter().load(), c.claimed) << "the claim outlived its holder";
  }
}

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
  EXPECT_EQ(counter().load(), 0u);
  try {
    const ExtraLane lane = claim_extra_lane();
    ASSERT_EQ(counter().load(), 1u);
    throw std::runtime_error("the page text failed");
  } catch (const std::runtime_error&) {}
  EXPECT_EQ(counter().load(), 0u);

  ExtraLane moved_to;
  {
    ExtraLane lane = claim_extra_lane();
    moved_to = std::move(lane);
  }
  EXPECT_EQ(counter().load(), 1u);  // the claim moved with the holder
  moved_to = ExtraLane{};
  EXPECT_EQ(counter().load(), 0u);
}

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
  kyv::rundigest::detail::digest_path_slot().reset();

  // Only whether an observer is set matters; the page run never calls it here.
  int marker = 0;
  kyv::geomdbg::observer_slot() = static_cast<kyv::geomdbg::Observer*>(static_cast<void*>(&marker));
  EXPECT_FALSE(kyv::pipeline::early_decode_allowed(run, true));
  kyv::geomdbg::observer_slot() = nullptr;
}

TEST(DecodedCounts, AMisfittingDumpNamesBothCounts) {
  Decoded d;
  d.staff_streams.resize(8);
  d.one_line_streams.resize(1);
  EXPECT_NO_THROW(kyv::pipeline::check_decoded_counts("dump/p.decode.kyb", d, 8, 1));
  try {
    kyv::pipeline::check_decoded_counts("dump/p.decode.kyb", d, 8, 0);
    FAIL() << "a misfitting decode was accepted";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "dump/p.decode.kyb: 8 staff and 1 One-Line streams captured, this run decodes 8 and 0");
  }
}

}  // namespace
