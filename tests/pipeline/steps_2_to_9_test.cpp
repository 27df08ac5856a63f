// Steps 2 to 9 of a page through the runner and the Processor, with the
// development segmentation graph of the build tree.
#include "pipeline/steps_2_to_9.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "par/progress.hpp"
#include "pipeline/processor.hpp"

namespace {

using kyv::pipeline::PageRun;
using kyv::pipeline::Processor;

std::vector<int>& reported() {
  static std::vector<int> kinds;
  return kinds;
}

// Collects the kinds reported while it lives.
struct Progress {
  Progress() {
    reported().clear();
    kyv::progress::callback_slot().store([](int kind, int, int) { reported().push_back(kind); });
  }
  ~Progress() { kyv::progress::callback_slot().store(nullptr); }
};

kyv::config::RunOptions uncached() {
  kyv::config::RunOptions o;
  o.inference_seam.cache = "";
  return o;
}

TEST(Steps2To9, ASamplePageReportsThreeKindsAndKeepsOnlyTheMasksAskedFor) {
  const kyv::ml::SegmentationModel model(std::string(KYV_SEGNET_DIR) + "/segnet.onnx");
  PageRun run;
  run.options = uncached();
  run.detect_number_headings = true;
  const std::filesystem::path dumps = std::filesystem::path(testing::TempDir()) / "kyv-steps-2-to-9-dumps";
  std::filesystem::remove_all(dumps);
  run.debug_output_dir = dumps;
  const auto image = kyv::imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/percussion.png");
  Progress progress;
  const kyv::pipeline::Step10Input in = kyv::pipeline::run_steps_2_to_9(model, image, run, false, false);
  EXPECT_EQ(reported(), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(in.staff_page.staffs.size(), 3u);
  EXPECT_EQ(in.staff_page.systems.size(), 2u);
  EXPECT_EQ(in.staff_mask.rows, in.page.rows);  // kept for the number headings
  EXPECT_TRUE(in.notehead_mask.empty());
  EXPECT_TRUE(in.stems_rests_mask.empty());
  EXPECT_EQ(in.input_image.rows, image.rows);
  EXPECT_EQ(in.input_image.cols, image.cols);
  EXPECT_EQ(in.cropped.cols, image.cols);
  EXPECT_TRUE(in.input_image.data.empty());  // sizes only: the pixels are not held to the page's end
  EXPECT_TRUE(in.cropped.data.empty());
  EXPECT_EQ(in.crop_width, image.cols);  // a page already cropped to its paper
  EXPECT_DOUBLE_EQ(in.scale_x, 1.0);
  EXPECT_EQ(in.grey.rows, in.adjusted.rows);
  // Step 9's pair reading goes to the debug directory; no decisions without braces_debug.
  EXPECT_TRUE(std::filesystem::exists(dumps / "09_pairs.json"));
  EXPECT_FALSE(std::filesystem::exists(dumps / "09_decisions.json"));
  std::filesystem::remove_all(dumps);
}

TEST(Steps2To9, ABlankPageHasNoStavesAndReportsNoThirdKind) {
  Processor processor(KYV_SEGNET_DIR, uncached());
  PageRun run;
  run.options = uncached();
  const kyv::Array3<std::uint8_t> blank(600, 400, 3, 255);
  Progress progress;
  EXPECT_THAT([&] { processor.prepare_page(blank, run); },
              ::testing::ThrowsMessage<kyv::pipeline::NoStaffsDetected>("No staffs detected in image"));
  EXPECT_EQ(reported(), (std::vector<int>{1, 2}));
}

TEST(Steps2To9, PreparePageRefusesResumedRunsAndOtherSessionsBeforeAnyWork) {
  // No models here: the refusals come before the model is opened (page text
  // off, whose models are checked when the Processor is made).
  kyv::config::RunOptions without_text = uncached();
  without_text.page_text.page_text = false;
  Processor processor(testing::TempDir(), without_text);
  const kyv::Array3<std::uint8_t> page(4, 4, 3, 255);
  PageRun resumed;
  resumed.options = without_text;
  resumed.resume_step = 10;
  EXPECT_THAT([&] { processor.prepare_page(page, resumed); },
              ::testing::ThrowsMessage<std::runtime_error>("prepare_page: a run that resumes Steps 2-9 is run_page's"));
  PageRun other;
  other.options = without_text;
  other.options.step5_segmentation.seg_intra = 3;
  EXPECT_THROW(processor.prepare_page(page, other), kyv::pipeline::SessionOptionsDiffer);
}

TEST(Steps2To9, SegmentationDigestHashesTheMasksInClassOrder) {
  kyv::ml::SegmentationLayers layers;
  auto mask = [](std::uint8_t a, std::uint8_t b) {
    kyv::Array2<std::uint8_t> m(1, 2, 0);
    m.at(0, 0) = a;
    m.at(0, 1) = b;
    return m;
  };
  layers.stems_rests = mask(1, 2);
  layers.noteheads = mask(3, 4);
  layers.clefs_keys = mask(5, 6);
  layers.staff = mask(7, 8);
  layers.connectors = mask(9, 10);
  // FNV-1a from 0x14650FB0739D0383 over the bytes 1 to 10.
  EXPECT_EQ(kyv::pipeline::segmentation_digest(layers), 0x650d1a2a6838858cULL);
}

}  // namespace
