// The page pass over a sample page with the development models: Steps 2 to
// 9 find the staves, and the PP-OCRv4 detector and recogniser read the
// title, the composer line and the words under the soprano. Skipped, naming
// the file, when the development models directory lacks one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "pipeline/page_text/pass.hpp"
#include "pipeline/page_text/shape.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace {

TEST(PageTextPassRealModels, ReadsTheHymnsTitleComposerAndWords) {
  const std::filesystem::path models(KYV_DEV_MODELS);
  for (const char* file : {"segnet.onnx", "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx"})
    if (!std::filesystem::is_regular_file(models / file))
      GTEST_SKIP() << "the development models directory " << models.string() << " has no " << file;

  config::RunOptions options;
  options.inference_seam.cache = "";
  options.page_text.rec = "v4";
  options.page_text.lang = "en";
  Processor processor(models.string(), options);
  PageRun run;
  run.options = options;
  const Array3<std::uint8_t> image = imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png");
  const std::shared_ptr<Step10Input> page = processor.prepare_page(image, run);
  const PageShape shape = make_page_shape(page->staff_page.staffs, page->staff_page.systems, nullptr);
  ASSERT_EQ(shape.staffs.size(), 8u);

  PageTextEngine engine(text_testing::onnx_model);
  PageTextResult result;
  ASSERT_TRUE(
      run_page_text_pass(options.page_text, {}, engine, page->page, page->staff_mask, shape, models.string(), result));
  std::vector<std::string> lines, soprano;
  for (const OtherLine& l : result.other) lines.push_back(l.text);
  for (const StaffToken& t : result.staffs)
    if (t.staff == 0 || t.staff == 4) soprano.push_back(t.text);
  EXPECT_THAT(lines, ::testing::Contains("Morning Light"));
  EXPECT_THAT(lines, ::testing::Contains("Chorvale sample"));
  // Words of both verses' rows, as printed under the soprano staves.
  for (const char* word : {"Light", "of", "gen-", "tle", "lead", "way;", "still", "end-", "less", "hold", "end."})
    EXPECT_THAT(soprano, ::testing::Contains(word)) << ::testing::PrintToString(soprano);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
