// Calling order, in a process of its own: the run options install once, and
// only before any plan; a plan that does not fit counts as none.
#include <gtest/gtest.h>

#include "config/installed_options.hpp"
#include "par/lanes.hpp"
#include "support.hpp"

namespace {

TEST(InterfaceOrder, RunOptionsInstallOnceAndOnlyBeforeAPlan) {
  chorvale_kyv_lane_plan plan{9, 9, 9, 9, 9, 9};
  EXPECT_EQ(chorvale_kyv_configure(859832319, 6, 1, &plan), -1);
  EXPECT_EQ((std::vector<int>{plan.fits, plan.threads, plan.segnet_lanes, plan.decode_units, plan.segnet_batch,
                              plan.accelerated}),
            (std::vector<int>{0, 6, 1, 1, 1, 0}));
  EXPECT_EQ(kyv::par::detail::accelerated_override_slot().load(), -1);  // nothing applied

  // Failed installs leave the way open.
  EXPECT_EQ(chorvale_kyv_set_run_options("{"), KYV_ERR_RUN_OPTIONS_INTERNAL);
  EXPECT_EQ(chorvale_kyv_set_run_options(nullptr), KYV_ERR_RUN_OPTIONS_NULL);
  EXPECT_EQ(chorvale_kyv_set_run_options(R"({"run_options": {"musicxml": {"capo": 12}}})"), KYV_ERR_RUN_OPTIONS_RANGE);
  EXPECT_EQ(chorvale_kyv_set_run_options(R"({"run_options": {"page_text": {"hairpins": false}}})"), KYV_OK);
  EXPECT_FALSE(kyv::abi::current_run_options().page_text.hairpins);

  EXPECT_EQ(chorvale_kyv_set_run_options(R"({"run_options": {"page_text": {"simile": false}}})"), -2);
  EXPECT_TRUE(kyv::abi::current_run_options().page_text.simile);

  ASSERT_EQ(chorvale_kyv_configure(1200ull << 20, 4, 0, &plan), 0);
  EXPECT_EQ((std::vector<int>{plan.fits, plan.threads, plan.segnet_lanes, plan.decode_units, plan.segnet_batch,
                              plan.accelerated}),
            (std::vector<int>{1, 4, 4, 1, 1, 0}));
  EXPECT_EQ(chorvale_kyv_set_run_options(R"({"run_options": {"page_text": {"simile": false}}})"), -1);
  EXPECT_FALSE(kyv::abi::current_run_options().page_text.hairpins);
}

}  // namespace
