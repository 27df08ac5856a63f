// The page pass over a sample page with the development models: Steps 2 to
// 9 find the staves once, and each recogniser row (our trained v6-tiny
// default and PP-OCRv4) reads the title, the composer line and the words
// under the soprano; our Cyrillic recogniser reads a Russian page; the
// default detector over widely spaced verse rows.
// Skipped, naming the file, when the development models directory lacks one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "image/convert.hpp"
#include "imageio/imageio.hpp"
#include "pipeline/page_text/marks/bar_numbers.hpp"
#include "pipeline/page_text/reading/candidates.hpp"
#include "pipeline/page_text/reading/detector.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"
#include "pipeline/page_text/reading/pass.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace {

struct RowCase {
  const char* rec;  // "" is the language's default row
  std::vector<const char*> words;
};

// The first of the files that the development models directory lacks.
std::optional<std::string> missing_model_file(const std::filesystem::path& models,
                                              std::initializer_list<const char*> files) {
  for (const char* file : files)
    if (!std::filesystem::is_regular_file(models / file)) return file;
  return std::nullopt;
}

// The texts of the page's lines, and the words read under two staves.
struct PageTexts {
  std::vector<std::string> lines, words;
};
PageTexts page_texts(const PageTextResult& result, std::size_t staff, std::size_t other_staff) {
  PageTexts out;
  for (const OtherLine& l : result.other) out.lines.push_back(l.text);
  for (const StaffToken& t : result.staffs)
    if (t.staff == staff || t.staff == other_staff) out.words.push_back(t.text);
  return out;
}

// The English page of `file` (from the source tree) through Steps 2 to 9,
// with its shape.
struct PreparedPage {
  config::RunOptions options;
  std::shared_ptr<Step10Input> input;
  PageShape shape;
};
PreparedPage prepared_english_page(const std::filesystem::path& models, const std::string& file) {
  PreparedPage out;
  out.options.inference_seam.cache = "";
  out.options.page_text.lang = "en";
  Processor processor(models.string(), out.options);
  PageRun run;
  run.options = out.options;
  out.input = processor.prepare_page(imageio::load_rgb(std::string(KYV_SOURCE_DIR) + file), run);
  out.shape = make_page_shape(out.input->staff_page.staffs, out.input->staff_page.systems, nullptr);
  return out;
}

// The files every English page needs whatever its row.
const std::initializer_list<const char*> kEnglishPageFiles = {
    "segnet.onnx",    "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx",
    "en_words.txt",   "v6/tiny/det.onnx",           "v6/tiny/rec.onnx",
    "v6/tiny/rec.txt"};

TEST(PageTextPassRealModels, ReadsTheHymnsTitleComposerAndWords) {
  const std::filesystem::path models(KYV_DEV_MODELS);
  if (const auto file = missing_model_file(models, kEnglishPageFiles))
    GTEST_SKIP() << "the development models directory " << models.string() << " has no " << *file;
  const PreparedPage prepared = prepared_english_page(models, "/samples/satb-hymn.png");
  const config::RunOptions& options = prepared.options;
  const std::shared_ptr<Step10Input>& page = prepared.input;
  const PageShape& shape = prepared.shape;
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
    const PageTexts read = page_texts(result, 0, 4);
    EXPECT_THAT(read.lines, ::testing::Contains("Morning Light"));
    EXPECT_THAT(read.lines, ::testing::Contains("Chorvale sample"));
    for (const char* word : row.words)
      EXPECT_THAT(read.words, ::testing::Contains(word)) << ::testing::PrintToString(read.words);
  }
}

TEST(PageTextPassRealModels, ReadsTheBarNumbersOverABracketsHook) {
  // A page of ours (pages/bracketed-numbers.ly, by LilyPond): three systems
  // of four staves in a bracket, each numbered at its start, 7, 11 and 15,
  // in small digits just over the bracket's hook, where the detector sees
  // the hook and the digits as one mark. Every system is numbered as printed.
  const std::filesystem::path models(KYV_DEV_MODELS);
  if (const auto file = missing_model_file(models, kEnglishPageFiles))
    GTEST_SKIP() << "the development models directory " << models.string() << " has no " << *file;
  const PreparedPage page = prepared_english_page(models, "/tests/pipeline/page_text/pages/bracketed-numbers.png");
  ASSERT_EQ(page.shape.staffs.size(), 12u);

  PageTextEngine engine(text_testing::onnx_model);
  PageTextResult result;
  ASSERT_TRUE(run_page_text_pass(page.options.page_text, {}, engine, page.input->page, page.input->staff_mask,
                                 page.shape, models.string(), result));
  EXPECT_EQ(bar_number::printed_bar_anchors(result, page.shape.staffs, page.shape.page_staffs_per_system),
            (std::vector<bar_number::Anchor>{{0, 7}, {1, 11}, {2, 15}}));
}

TEST(PageTextPassRealModels, ReadsARussianVerseInTwoFaces) {
  // A page of ours (pages/russian-verse.ly, by LilyPond): the title in
  // DejaVu Sans bold, the composer, the part labels and the words under the
  // upper staff in Liberation Serif. Read in Russian by the default Russian
  // row, whose two recognisers are our Cyrillic one.
  const std::filesystem::path models(KYV_DEV_MODELS);
  if (const auto file = missing_model_file(
          models, {"segnet.onnx", "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "en_words.txt",
                   "v6/tiny/det.onnx", "v6/tiny/rec.onnx", "v6/tiny/rec.txt", "ru_words.txt",
                   "cyrillic_PP-OCRv5_ft2_rec_infer.onnx", "cyrillic_PP-OCRv5_rec_infer.onnx"}))
    GTEST_SKIP() << "the development models directory " << models.string() << " has no " << *file;

  config::RunOptions options;
  options.inference_seam.cache = "";
  options.page_text.lang = "ru";
  // The page passes the model-file check of a Russian page.
  EXPECT_NO_THROW(check_page_text_files(options.page_text, models.string(), "ru"));
  Processor processor(models.string(), options);
  PageRun run;
  run.options = options;
  const Array3<std::uint8_t> image =
      imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/tests/pipeline/page_text/pages/russian-verse.png");
  const std::shared_ptr<Step10Input> page = processor.prepare_page(image, run);
  const PageShape shape = make_page_shape(page->staff_page.staffs, page->staff_page.systems, nullptr);
  ASSERT_EQ(shape.staffs.size(), 4u);

  PageTextEngine engine(text_testing::onnx_model);
  PageTextResult result;
  ASSERT_TRUE(
      run_page_text_pass(options.page_text, {}, engine, page->page, page->staff_mask, shape, models.string(), result));
  // The printed texts (the title's face is the sans one).
  const PageTexts read = page_texts(result, 0, 2);
  for (const char* line : {"Вечерняя песня", "Иван Петров", "Сопрано", "Альт"})
    EXPECT_THAT(read.lines, ::testing::Contains(line)) << ::testing::PrintToString(read.lines);
  for (const char* word : {"Све-", "ти-", "хий,", "свя-", "той", "сла-", "вы,", "чер,", "тём-", "лес", "спит."})
    EXPECT_THAT(read.words, ::testing::Contains(word)) << ::testing::PrintToString(read.words);
}

TEST(PageTextDetectorRealModels, FindsTheSyllablesOfWidelySpacedVerseRows) {
  // The first system of a page of ours set by MuseScore 3 (pages.py, four
  // staves, real words), at the scale the page pass detects it: three verse
  // rows whose syllables stand far apart, each alone between hyphens. Each
  // syllable is an ink run of its row's band; hyphens are runs of little
  // height, bar lines through the band runs of a column or two. Every
  // syllable of three letters or more (16 columns or wider here) needs a
  // detector box over it; of the narrower ones ("e", "es", "it") the
  // detector still finds few, and they are only counted.
  const std::filesystem::path models(KYV_DEV_MODELS);
  if (!std::filesystem::is_regular_file(models / "v6/tiny/det.onnx"))
    GTEST_SKIP() << "the development models directory " << models.string() << " has no v6/tiny/det.onnx";
  const Array3<std::uint8_t> rgb =
      imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/tests/pipeline/page_text/pages/verse-rows.png");
  config::PageTextOptions options;
  options.lang = "en";
  PageTextEngine engine(text_testing::onnx_model);
  const std::shared_ptr<const PageTextSessions> sessions = engine.sessions(options, models.string(), "en");
  std::vector<BoxRect> boxes;
  for (const TextQuad& q : detect_text(options, {}, *sessions, image::rgb_to_bgr(rgb))) boxes.push_back(box_bounds(q));

  struct Band {
    std::size_t top, bottom;  // rows of the verse, from its ink
  };
  std::size_t syllables = 0, wide = 0;
  for (const Band band : {Band{87, 107}, Band{186, 207}, Band{287, 308}}) {
    // Columns with ink in the band, from the clef on (the bracket stands left of it).
    std::vector<std::pair<std::size_t, std::size_t>> runs;  // first and last column
    std::vector<std::size_t> heights;
    std::size_t gap = 99;
    for (std::size_t x = 52; x < rgb.cols; ++x) {
      std::size_t first = band.bottom, last = 0;
      for (std::size_t y = band.top; y < band.bottom; ++y)
        if (rgb.at(y, x, 0) < 128) first = std::min(first, y), last = std::max(last, y);
      if (first > last) {
        ++gap;
        continue;
      }
      if (gap >= 6) {
        runs.push_back({x, x});
        heights.push_back(0);
      }
      gap = 0;
      runs.back().second = x;
      heights.back() = std::max(heights.back(), last - first + 1);
    }
    for (std::size_t k = 0; k < runs.size(); ++k) {
      if (heights[k] < 6 || runs[k].second - runs[k].first < 3) continue;  // a hyphen or a bar line
      ++syllables;
      if (runs[k].second - runs[k].first < 16) continue;
      ++wide;
      const double x0 = static_cast<double>(runs[k].first), x1 = static_cast<double>(runs[k].second);
      const double y = (static_cast<double>(band.top) + static_cast<double>(band.bottom)) / 2.0;
      const bool found = std::any_of(boxes.begin(), boxes.end(), [&](const BoxRect& b) {
        const double over = std::min(b.x1, x1) - std::max(b.x0, x0);
        return over >= 0.5 * (x1 - x0) && b.y0 <= y && y <= b.y1;
      });
      EXPECT_TRUE(found) << "no box over the syllable at columns " << x0 << " to " << x1 << ", rows " << band.top
                         << " to " << band.bottom;
    }
  }
  // 15, 8 and 10 runs ("shep-herd morn" stand close enough to make one), 23 of them wide.
  EXPECT_EQ(syllables, 33u);
  EXPECT_EQ(wide, 23u);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
