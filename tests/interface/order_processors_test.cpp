// Calling order, in a process of its own: Processors prepared before any plan,
// plans that keep them and plans that drop them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/installed_options.hpp"
#include "imageio/imageio.hpp"
#include "interface/state.hpp"
#include "support.hpp"

namespace {

using kyv::interface::testing::Text;

using kyv::interface::prepared_processor;

TEST(InterfaceOrder, APlanDropsTheProcessorsOnlyWhenTheCoreMlChoiceChanges) {
  kyv::interface::testing::ScratchDir dir;
  const std::string models = KYV_ENGINE_MODELS;
  const std::string bare = dir.make_text_only_dir("models", KYV_ENGINE_MODELS);
  const std::string page = dir / "page.png";
  kyv::imageio::save_rgb(page, kyv::Array3<std::uint8_t>(20, 30, 3, 255));
  Text error;

  ASSERT_EQ(chorvale_kyv_prepare(models.c_str(), error.slot()), 0);
  const auto* first = prepared_processor(models);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(chorvale_kyv_set_run_options("{}"), -1);  // a Processor exists

  // A first plan for the CPU keeps it.
  ASSERT_EQ(chorvale_kyv_configure(1200ull << 20, 4, 0, nullptr), 0);
  EXPECT_EQ(prepared_processor(models), first);

  // A switch to Core ML drops it; the next recognise builds one for Core ML.
  chorvale_kyv_lane_plan plan{};
  ASSERT_EQ(chorvale_kyv_configure(1024ull << 20, 4, 1, &plan), 0);
  ASSERT_EQ(plan.accelerated, 1);
  EXPECT_EQ(kyv::interface::processor_count(), 0u);
  EXPECT_EQ(chorvale_kyv_recognize_image(page.c_str(), bare.c_str(), error.slot(), nullptr), nullptr);
  EXPECT_THAT(error.str(), ::testing::HasSubstr("segnet.onnx"));  // the empty models directory lacks it
  const auto* second = prepared_processor(bare);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->session_options().coreml);

  // An unchanged choice keeps it.
  ASSERT_EQ(chorvale_kyv_configure(16384ull << 20, 12, 2, &plan), 0);
  ASSERT_EQ(plan.accelerated, 1);
  EXPECT_EQ(prepared_processor(bare), second);

  // A plan for the CPU drops it, even one that does not fit.
  EXPECT_EQ(chorvale_kyv_configure(1ull << 20, 4, 0, &plan), -1);
  EXPECT_EQ(kyv::interface::processor_count(), 0u);
}

TEST(InterfaceOrder, AFirstPlanForCoreMlDropsProcessorsPreparedBeforeIt) {
  // Runs after the test above in one process, or alone under ctest: either
  // way the installed choice is the CPU's here.
  const std::string models = KYV_ENGINE_MODELS;
  ASSERT_EQ(chorvale_kyv_configure(1200ull << 20, 4, 0, nullptr), 0);
  ASSERT_EQ(chorvale_kyv_prepare(models.c_str(), nullptr), 0);
  ASSERT_EQ(chorvale_kyv_configure(1024ull << 20, 4, 1, nullptr), 0);
  EXPECT_EQ(prepared_processor(models), nullptr);
}

}  // namespace
