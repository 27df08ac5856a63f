// The page pass over a sample page with the development models: Steps 2 to
// 9 find the staves once, and each recogniser row (our trained v6-tiny
// default and PP-OCRv4) reads the title, the composer line and the words
// under the soprano. Skipped, naming the file, when the development models
// directory lacks one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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

struct RowCase {
  const char* rec;  // "" is the language's default row
  std::vector<const char*> words;
};

TEST(PageTextPassRealModels, ReadsTheHymnsTitleComposerAndWords) {
  const std::filesystem::path models(KYV_DEV_MODELS);
  // Every page needs the base files whatever its row.
  for (const char* file : {"segnet.onnx", "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "en_words.txt",
                           "v6/tiny/det.onnx", "v6/tiny/rec.onnx", "v6/tiny/rec.txt"})
    if (!std::filesystem::is_regular_file(models / file))
      GTEST_SKIP() << "the development models directory " << models.string() << " has no " << file;

  config::RunOptions options;
  options.inference_seam.cache = "";
  options.page_text.lang = "en";
  Processor processor(models.string(), options);
  PageRun run;
  run.options = options;
  const Array3<std::uint8_t> image = imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png");
  const std::shared_ptr<Step10Input> page = processor.prepare_page(image, run);
  const PageShape shape = make_page_shape(page->staff_page.staffs, page->staff_page.systems, nullptr);
  ASSERT_EQ(shape.staffs.size(), 8u);

  // Words of both verses' rows, as printed under the soprano staves; the
  // small default row runs some words together ("ofmorning,"), so its list
  // holds the words it reads alone.
  const RowCase rows[] = {
      {"", {"Light", "gen-", "tle", "lead", "way;", "Brighter", "still", "end-", "less", "hold"}},
      {"v4", {"Light", "of", "gen-", "tle", "lead", "way;", "still", "end-", "less", "hold", "end."}},
  };
  for (const RowCase& row : rows) {
    SCOPED_TRACE(std::string("row '") + row.rec + "'");
    config::PageTextOptions text_options = options.page_text;
    text_options.rec = row.rec;
    PageTextEngine engine(text_testing::onnx_model);
    PageTextResult result;
    ASSERT_TRUE(
        run_page_text_pass(text_options, {}, engine, page->page, page->staff_mask, shape, models.string(), result));
    std::vector<std::string> lines, soprano;
    for (const OtherLine& l : result.other) lines.push_back(l.text);
    for (const StaffToken& t : result.staffs)
      if (t.staff == 0 || t.staff == 4) soprano.push_back(t.text);
    EXPECT_THAT(lines, ::testing::Contains("Morning Light"));
    EXPECT_THAT(lines, ::testing::Contains("Chorvale sample"));
    for (const char* word : row.words)
      EXPECT_THAT(soprano, ::testing::Contains(word)) << ::testing::PrintToString(soprano);
  }
}

}  // namespace
}  // namespace kyv::pipeline::page_text
