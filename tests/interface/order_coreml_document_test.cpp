// Calling order, in a process of its own: a run-options document that turns
// Core ML on, a Processor prepared with it, then a plan for the CPU. The plan
// must drop that Processor, or every later run would be refused for a
// session option that differs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/installed_options.hpp"
#include "imageio/imageio.hpp"
#include "interface/state.hpp"
#include "support.hpp"

namespace {

using kyv::interface::testing::Text;

TEST(InterfaceOrder, ACpuPlanAfterACoreMlDocumentLeavesNoStaleProcessor) {
  kyv::interface::testing::ScratchDir dir;
  const std::string models = KYV_ENGINE_MODELS;
  const std::string bare = dir.make_text_only_dir("models", KYV_ENGINE_MODELS);
  const std::string page = dir / "page.png";
  kyv::imageio::save_rgb(page, kyv::Array3<std::uint8_t>(20, 30, 3, 255));
  Text error;

  ASSERT_EQ(chorvale_kyv_set_run_options(R"({"run_options": {"inference_seam": {"coreml": true}}})"), KYV_OK);
  ASSERT_EQ(chorvale_kyv_prepare(models.c_str(), error.slot()), 0);
  ASSERT_TRUE(kyv::interface::prepared_processor(models)->session_options().coreml);

  chorvale_kyv_lane_plan plan{};
  ASSERT_EQ(chorvale_kyv_configure(1200ull << 20, 4, 0, &plan), 0);
  EXPECT_EQ(plan.accelerated, 0);
  EXPECT_FALSE(kyv::abi::current_run_options().inference_seam.coreml);
  EXPECT_EQ(kyv::interface::processor_count(), 0u);

  EXPECT_EQ(chorvale_kyv_recognize_image(page.c_str(), bare.c_str(), error.slot(), nullptr), nullptr);
  EXPECT_THAT(error.str(), ::testing::HasSubstr("segnet.onnx"));  // the empty models directory lacks it
  EXPECT_FALSE(kyv::interface::prepared_processor(bare)->session_options().coreml);
}

}  // namespace
