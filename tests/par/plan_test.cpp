/*
 * Checks how a memory budget, a core count and the accelerator permission become a LanePlan, and
 * how applying that plan changes state shared by the whole process. Resolving is tested mostly
 * through detail::resolve_with, which is handed its threads option and so needs no fixture.
 * Applying writes to lane slots, environment variables and the installed run options, so those
 * tests use PlanTest to reset the slots and options, and EnvVar to hold the variables they depend
 * on. A refused plan is applied after an accepted one, so that any value it changed would show.
 */
#include "par/plan.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>

#include "config/installed_options.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"

namespace kyv::par {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in LanePlan's own
// namespace. Without it a failed comparison would not name the fields.
void PrintTo(const LanePlan& p, std::ostream* os) {
  *os << "{fits " << p.fits << ", threads " << p.threads << ", lanes " << p.segnet_lanes << ", units " << p.decode_units
      << ", batch " << p.segnet_batch << ", intra " << p.intra_threads << ", overlap " << p.page_text_overlap
      << ", accelerated " << p.accelerated << ", text intra " << p.page_text_intra << "}";
}

}  // namespace kyv::par

namespace {

using namespace kyv::par;

// Sets an environment variable for one scope and puts back what was there.
class EnvVar {
 public:
  // A null value unsets the variable for the scope. The old value is copied into a string first,
  // since setenv may overwrite or move the text getenv points to.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvVar() {
    if (saved_)
      setenv(name_, saved_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  // Held as a pointer, not a copy, so the name must outlive the object; the tests pass string
  // literals.
  const char* name_;
  std::optional<std::string> saved_;
};

// Keeps the lane slots and the installed threads and coreml options of one
// test away from the next.
class PlanTest : public ::testing::Test {
 protected:
  // Only the two maxima are read back here, as applying a plan can raise them but does not lower
  // them again. The other slots go back to fixed values in TearDown.
  void SetUp() override {
    saved_max_segnet_ = detail::max_segnet_units_slot().load();
    saved_max_decode_ = detail::max_decode_units_slot().load();
  }
  void TearDown() override {
    detail::max_segnet_units_slot().store(saved_max_segnet_);
    detail::max_decode_units_slot().store(saved_max_decode_);
    detail::segnet_units_slot().store(8);
    detail::decode_units_slot().store(8);
    detail::segnet_batch_size_slot().store(8);
    // Applying a plan stores 0 or 1 here, so -1 leaves neither choice behind for the next test.
    detail::accelerated_override_slot().store(-1);
    detail::page_text_intra_slot().store(1);
    std::lock_guard lock(kyv::abi::settings_mutex());
    kyv::abi::installed_run_options().inference_seam.threads = 0;
    kyv::abi::installed_run_options().inference_seam.coreml = false;
  }
  std::uint64_t saved_max_segnet_ = 8, saved_max_decode_ = 8;
};

// The arguments run in LanePlan's own order. Most are plain unsigned numbers, so two swapped ones
// would still compile.
LanePlan plan_of(bool fits, unsigned threads, unsigned lanes, unsigned units, unsigned batch, unsigned intra,
                 bool overlap, bool accelerated, unsigned text_intra = 1) {
  return LanePlan{fits, threads, lanes, units, batch, intra, overlap, accelerated, text_intra};
}

// The last value of each expected plan is the page text's share: half the threads rounded down,
// held within 1 to 4. Twelve threads give 6, held to 4; one thread gives 0, raised to 1. The row
// that does not fit keeps 1 although its 4 threads would give 2.
TEST(Resolve, WorkedBudgets) {
  struct Case {
    std::uint64_t budget;
    std::uint32_t cores;
    bool allowed;
    std::uint64_t threads_option;
    LanePlan expected;
  };
  const Case cases[] = {
      // One byte below the floor nothing fits; the thread count still shows.
      {kMemoryFloorBytes - 1, 4, false, 0, plan_of(false, 4, 1, 1, 1, 1, true, false, 1)},
      {kMemoryFloorBytes, 4, false, 0, plan_of(true, 4, 1, 1, 1, 1, true, false, 2)},
      // need 1060 MiB, score 9.675
      {1200 * kMiB, 4, false, 0, plan_of(true, 4, 4, 1, 1, 1, true, false, 2)},
      // need 2020 MiB
      {2048 * kMiB, 8, false, 0, plan_of(true, 8, 8, 3, 1, 1, false, false, 4)},
      // base need 985 MiB at batch 4
      {1024 * kMiB, 4, true, 0, plan_of(true, 4, 1, 1, 4, 1, true, true, 2)},
      {16384 * kMiB, 12, true, 0, plan_of(true, 12, 12, 12, 8, 4, false, false, 4)},
      // The threads option replaces the core count.
      {4096 * kMiB, 1, false, 12, plan_of(true, 12, 12, 8, 1, 1, false, false, 4)},
      {4096 * kMiB, 1, true, 12, plan_of(true, 12, 12, 8, 1, 4, false, false, 4)},
      // Threads above 32 are clamped; zero cores count as one.
      {kMemoryFloorBytes, 64, false, 0, plan_of(true, 32, 1, 1, 1, 1, true, false, 4)},
      {kMemoryFloorBytes, 0, false, 0, plan_of(true, 1, 1, 1, 1, 1, true, false, 1)},
      // The page text takes half the threads: none to spare at 2 or 3, two at 5.
      {kMemoryFloorBytes, 3, false, 0, plan_of(true, 3, 1, 1, 1, 1, true, false, 1)},
      {kMemoryFloorBytes, 5, false, 0, plan_of(true, 5, 1, 1, 1, 1, true, false, 2)},
  };
  for (const Case& c : cases) {
    // The option comes in through a callable, so each row can set its own without touching the
    // installed options. A value of 0 leaves the count to the cores.
    const LanePlan got = detail::resolve_with({c.budget, c.cores, c.allowed}, [&] { return c.threads_option; });
    EXPECT_EQ(got, c.expected) << c.budget / kMiB << " MiB, " << c.cores << " cores, allowed " << c.allowed;
  }
}

TEST_F(PlanTest, ResolveReadsTheInstalledThreadsOption) {
  EXPECT_EQ(kyv_resolve({4096 * kMiB, 1, false}).threads, 1u);
  {
    // The inner braces end the lock before kyv_resolve runs, so the test does not hold the
    // settings mutex during the call.
    std::lock_guard lock(kyv::abi::settings_mutex());
    kyv::abi::installed_run_options().inference_seam.threads = 12;
  }
  EXPECT_EQ(kyv_resolve({4096 * kMiB, 1, false}), plan_of(true, 12, 12, 8, 1, 1, false, false, 4));
}

// The exception must not leave resolve_with. The plan falls back to one lane, one unit and no
// acceleration, marked as not fitting, while the 6 cores still give 6 threads.
TEST(Resolve, AFailingPlannerStillReportsAThreadCount) {
  const LanePlan got =
      detail::resolve_with({4096 * kMiB, 6, true}, []() -> std::uint64_t { throw std::runtime_error("no options"); });
  EXPECT_EQ(got, plan_of(false, 6, 1, 1, 1, 1, true, false));
}

TEST_F(PlanTest, ApplyStoresTheSlotsAndTheInstalledCoreMlChoice) {
  // A KYV_THREADS set outside would decide kyv_threads and hide the plan's 6.
  EnvVar threads("KYV_THREADS", nullptr);
  LanePlan plan = plan_of(true, 6, 3, 20, 0, 1, true, true);
  ASSERT_EQ(kyv_apply_plan(plan), 0);
  EXPECT_EQ(detail::max_decode_units_slot().load(), 20u);
  EXPECT_EQ(detail::decode_units_slot().load(), 20u);
  EXPECT_EQ(detail::segnet_units_slot().load(), 3u);
  EXPECT_EQ(detail::segnet_batch_size_slot().load(), 1u);  // batch 0 counts as 1
  EXPECT_EQ(detail::accelerated_override_slot().load(), 1);
  EXPECT_EQ(kyv_threads(), 6u);
  // Six threads need five workers, as the calling thread is the sixth. The pool is shared and may
  // already be larger, hence a lower bound.
  EXPECT_GE(detail::Pool::instance().worker_count(), 5u);
  EXPECT_TRUE(kyv::abi::current_run_options().inference_seam.coreml);

  // The maximum never goes down; the slot follows the plan.
  plan = plan_of(true, 4, 1, 3, 12, 1, true, false);
  ASSERT_EQ(kyv_apply_plan(plan), 0);
  EXPECT_EQ(detail::max_decode_units_slot().load(), 20u);
  EXPECT_EQ(detail::decode_units_slot().load(), 3u);
  // The plan's batch of 12 is held to 8.
  EXPECT_EQ(detail::segnet_batch_size_slot().load(), 8u);
  EXPECT_EQ(detail::accelerated_override_slot().load(), 0);
  EXPECT_FALSE(kyv::abi::current_run_options().inference_seam.coreml);

  // A plan that does not fit changes nothing.
  plan = plan_of(false, 2, 7, 7, 7, 1, true, true);
  // Each value checked below differs between this plan and the one before it, 7 units against 3
  // and 2 threads against 4, so a partly applied plan would be noticed.
  EXPECT_EQ(kyv_apply_plan(plan), -1);
  EXPECT_EQ(detail::decode_units_slot().load(), 3u);
  EXPECT_EQ(kyv_threads(), 4u);
  EXPECT_FALSE(kyv::abi::current_run_options().inference_seam.coreml);
}

// Both variables start unset, so the first plan writes them. The second asks for 2 and for
// overlap, yet the first plan's "4" and "0" stay.
TEST_F(PlanTest, ApplySetsTheEnvironmentOnlyOnce) {
  EnvVar intra("KYV_INTRA", nullptr);
  EnvVar overlap("KYV_PAGE_TEXT_OVERLAP", nullptr);
  ASSERT_EQ(kyv_apply_plan(plan_of(true, 4, 1, 1, 1, 4, false, false)), 0);
  EXPECT_STREQ(std::getenv("KYV_INTRA"), "4");
  EXPECT_STREQ(std::getenv("KYV_PAGE_TEXT_OVERLAP"), "0");
  ASSERT_EQ(kyv_apply_plan(plan_of(true, 4, 1, 1, 1, 2, true, false)), 0);
  EXPECT_STREQ(std::getenv("KYV_INTRA"), "4");
  EXPECT_STREQ(std::getenv("KYV_PAGE_TEXT_OVERLAP"), "0");
}

// Unlike the environment, the page-text threads follow each plan applied,
// within 1 to 4 and never above the thread count.
TEST_F(PlanTest, ApplyStoresThePageTextThreads) {
  EnvVar threads("KYV_THREADS", nullptr);
  struct Case {
    unsigned threads, text_intra;
    std::uint64_t slot, used;
  };
  // In the last row the slot keeps 4 while the query gives 3: the thread count limits the value
  // when it is read, not when it is stored.
  const Case cases[] = {{8, 4, 4, 4}, {8, 2, 2, 2}, {8, 9, 4, 4}, {8, 0, 1, 1}, {3, 4, 4, 3}};
  for (const Case& c : cases) {
    ASSERT_EQ(kyv_apply_plan(plan_of(true, c.threads, 1, 1, 1, 1, true, false, c.text_intra)), 0);
    EXPECT_EQ(detail::page_text_intra_slot().load(), c.slot) << c.threads << " " << c.text_intra;
    EXPECT_EQ(kyv_page_text_intra(), c.used) << c.threads << " " << c.text_intra;
  }
  // A plan that does not fit leaves them.
  EXPECT_EQ(kyv_apply_plan(plan_of(false, 8, 1, 1, 1, 1, true, false, 2)), -1);
  // Still the 4 of the last row, not the 2 of the refused plan.
  EXPECT_EQ(detail::page_text_intra_slot().load(), 4u);
}

TEST_F(PlanTest, KyvThreadsInTheEnvironmentKeepsTheThreadSlot) {
  // "-1" names no usable count, but being set at all is enough to keep a plan from writing the
  // slot.
  for (const char* value : {"6", "-1"}) {
    EnvVar threads("KYV_THREADS", value);
    const std::uint64_t before = detail::thread_count_slot().load();
    // The plan asks for a count other than the present one, since an equal one could not show
    // whether the slot was written.
    ASSERT_EQ(kyv_apply_plan(plan_of(true, before == 3 ? 5 : 3, 1, 1, 1, 1, true, false)), 0);
    EXPECT_EQ(detail::thread_count_slot().load(), before) << value;
  }
  EnvVar threads("KYV_THREADS", "6");
  EXPECT_EQ(kyv_threads(), 6u);
}

// The option is only raised to at least 1, while the count in use is also capped: 100 stays 100 in
// the option and gives 32 threads.
TEST_F(PlanTest, SetThreadsWritesTheOptionAndTheSlot) {
  EnvVar threads("KYV_THREADS", nullptr);
  struct Case {
    int n;
    std::uint64_t option, threads;
  };
  for (Case c : {Case{5, 5, 5}, Case{0, 1, 1}, Case{-4, 1, 1}, Case{100, 100, 32}}) {
    EXPECT_EQ(kyv_set_threads(c.n), c.threads) << c.n;
    EXPECT_EQ(kyv::abi::current_run_options().inference_seam.threads, c.option) << c.n;
  }
}

}  // namespace
