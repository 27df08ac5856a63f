// The page-text models of the development models directory through
// onnxruntime: the files the default recogniser rows load, the charset in
// the places they read it from, and one detection and one reading of the
// composer's line of the sample hymn ("Chorvale sample").
#include <gtest/gtest.h>

#include "sample_pages.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace kyv::models_test {
namespace {

namespace fs = std::filesystem;

std::string dev_path(const std::string& name) { return std::string(KYV_MODELS_DEV_DIR) + "/" + name; }

// Reads the bytes unchanged, line ends included. A file that cannot be opened gives an empty
// string, so callers that depend on the content check for that.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Charset entries as the recognisers number their classes: blank, one per
// line, then a space.
std::vector<std::string> charset_of(const std::string& text) {
  // Position in this list is the class number, so "a\nb\n" gives blank 0, a 1, b 2 and space 3. An
  // empty line still takes a number; skipping it would shift every class after it.
  std::vector<std::string> entries{"blank"};
  std::string line;
  for (char ch : text) {
    if (ch == '\n') {
      entries.push_back(line);
      line.clear();
    } else if (ch != '\r') {
      line += ch;
    }
  }
  // A last line without a newline still counts, while a text that ends in a newline gains no extra
  // entry.
  if (!line.empty()) entries.push_back(line);
  entries.push_back(" ");
  return entries;
}

// The composer's line of the hymn page, with a margin of paper.
constexpr int kTextTop = 152, kTextBottom = 212, kTextLeft = 1300, kTextRight = 1680;

// Bilinear resize of a grey crop (pixel centres aligned).
std::vector<float> resize_crop(const GreyPage& page, int top, int left, int rows, int cols, int out_rows,
                               int out_cols) {
  std::vector<float> out(static_cast<std::size_t>(out_rows) * out_cols);
  for (int y = 0; y < out_rows; ++y) {
    // Maps the centre of an output pixel back to the crop. Going from 60 rows to 48, row 0 lands
    // at 0.5 * 1.25 - 0.5 = 0.125 and row 47 at 58.875, between rows 58 and 59. The clamp keeps
    // positions inside the crop when enlarging, where the first one would be negative.
    const float sy = std::clamp((y + 0.5f) * rows / out_rows - 0.5f, 0.0f, rows - 1.0f);
    const int y0 = static_cast<int>(sy), y1 = std::min(y0 + 1, rows - 1);
    for (int x = 0; x < out_cols; ++x) {
      const float sx = std::clamp((x + 0.5f) * cols / out_cols - 0.5f, 0.0f, cols - 1.0f);
      const int x0 = static_cast<int>(sx), x1 = std::min(x0 + 1, cols - 1);
      // The fractions weigh the two neighbours in each direction: at 0.125 the upper row counts
      // 0.875 and the lower one 0.125.
      const float fy = sy - y0, fx = sx - x0;
      auto px = [&](int r, int c) { return static_cast<float>(page.at(top + r, left + c)); };
      out[static_cast<std::size_t>(y) * out_cols + x] =
          (px(y0, x0) * (1 - fx) + px(y0, x1) * fx) * (1 - fy) + (px(y1, x0) * (1 - fx) + px(y1, x1) * fx) * fy;
    }
  }
  return out;
}

class PageTextModels : public ::testing::Test {
 protected:
  void SetUp() override {
    // One file stands for the whole directory. Without it each test of the fixture is skipped;
    // with it, any other missing file is a failure. A skip in SetUp also keeps the test body from
    // running.
    if (!fs::exists(dev_path("ch_PP-OCRv4_rec_infer.onnx")))
      GTEST_SKIP() << "no development models directory at " << KYV_MODELS_DEV_DIR << " (scripts/make-models.sh)";
  }
};

TEST_F(PageTextModels, DirectoryHoldsWhatTheDefaultRowsAndTheLexiconRead) {
  for (const char* name :
       {"ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "en_words.txt", "v6/tiny/det.onnx",
        "v6/tiny/rec.onnx", "v6/tiny/rec.txt", "de_words.txt", "fr_words.txt", "it_words.txt", "hyph_en_US.dic",
        "hyph_de_DE.dic", "hyph_fr.dic", "hyph_it_IT.dic", "hyph_ru_RU.dic", "segnet.onnx", "derived/segnet-int8.onnx"})
    EXPECT_TRUE(fs::is_regular_file(dev_path(name))) << name;
}

TEST_F(PageTextModels, CharsetIsInTheMetadataAndTheSidecarAndMatchesTheClasses) {
  // One sidecar is held against both recognisers, whose last output axis is the number of classes.
  // A charset one entry longer or shorter would make readings come out as the wrong characters.
  const std::string sidecar = read_file(dev_path("v6/tiny/rec.txt"));
  ASSERT_FALSE(sidecar.empty());
  for (const char* model : {"ch_PP-OCRv4_rec_infer.onnx", "v6/tiny/rec.onnx"}) {
    Ort::Session session = open_session(dev_path(model));
    auto shape = session.GetOutputTypeInfo(0).GetTensorTypeAndShapeInfo().GetShape();
    ASSERT_EQ(shape.size(), 3u) << model;
    EXPECT_EQ(shape[2], static_cast<std::int64_t>(charset_of(sidecar).size())) << model;
  }
  Ort::Session v4 = open_session(dev_path("ch_PP-OCRv4_rec_infer.onnx"));
  Ort::AllocatorWithDefaultOptions allocator;
  auto character = v4.GetModelMetadata().LookupCustomMetadataMapAllocated("character", allocator);
  // The lookup gives a null pointer when the model has no such key, so this must hold before the
  // string is built from it.
  ASSERT_TRUE(character);
  EXPECT_EQ(std::string(character.get()), sidecar);
}

TEST_F(PageTextModels, DetectorFindsTheComposerLine) {
  GreyPage page = load_sample("satb-hymn.png");
  // The top band of the page (title and composer), its sides multiples of 32.
  constexpr int kRows = 256, kCols = 1728;
  // The grey value fills all three planes, each scaled with its own mean and deviation. White in
  // plane 0 becomes (1 - 0.406) / 0.225 = 2.64.
  const float mean[3] = {0.406f, 0.456f, 0.485f}, deviation[3] = {0.225f, 0.224f, 0.229f};
  std::vector<float> input(3 * kRows * kCols);
  for (int c = 0; c < 3; ++c)
    for (int y = 0; y < kRows; ++y)
      for (int x = 0; x < kCols; ++x)
        input[(static_cast<std::size_t>(c) * kRows + y) * kCols + x] =
            (page.at(y, x) / 255.0f - mean[c]) / deviation[c];
  Ort::Session det = open_session(dev_path("v6/tiny/det.onnx"));
  Ort::Value out = run_first(det, input, {1, 3, kRows, kCols});
  ASSERT_EQ(out.GetTensorTypeAndShapeInfo().GetShape(), (std::vector<std::int64_t>{1, 1, kRows, kCols}));
  // The pointer looks into memory owned by out, which has to outlive every use of the map.
  const float* map = out.GetTensorData<float>();
  // Gives the fraction of a rectangle's pixels scoring above 0.3; bottom and right are exclusive.
  auto text_share = [&](int top, int bottom, int left, int right) {
    int on = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x) on += map[static_cast<std::size_t>(y) * kCols + x] > 0.3f;
    return static_cast<double>(on) / ((bottom - top) * (right - left));
  };
  // This box has 25 * 320 = 8000 pixels, so more than 4000 must be marked. The empty box below has
  // 48000 and must stay under 480.
  EXPECT_GT(text_share(170, 195, 1330, 1650), 0.5);  // inside the composer's words
  EXPECT_LT(text_share(150, 250, 20, 500), 0.01);    // the empty left of the band
}

TEST_F(PageTextModels, RecogniserReadsTheComposerLine) {
  GreyPage page = load_sample("satb-hymn.png");
  const int rows = kTextBottom - kTextTop, cols = kTextRight - kTextLeft;
  constexpr int kHeight = 48;
  // Keeps the proportions of the crop: 380 columns by 60 rows at height 48 give a width of 304.
  const int width = cols * kHeight / rows;
  std::vector<float> grey = resize_crop(page, kTextTop, kTextLeft, rows, cols, kHeight, width);
  std::vector<float> input(3 * grey.size());
  // Maps grey 0 to -1 and 255 to 1, the same in all three planes.
  for (int c = 0; c < 3; ++c)
    for (std::size_t i = 0; i < grey.size(); ++i) input[c * grey.size() + i] = (grey[i] / 255.0f - 0.5f) * 2.0f;

  Ort::Session rec = open_session(dev_path("v6/tiny/rec.onnx"));
  Ort::Value out = run_first(rec, input, {1, 3, kHeight, width});
  auto out_shape = out.GetTensorTypeAndShapeInfo().GetShape();
  ASSERT_EQ(out_shape.size(), 3u);
  const std::int64_t steps = out_shape[1], classes = out_shape[2];
  const float* probs = out.GetTensorData<float>();

  const std::vector<std::string> charset = charset_of(read_file(dev_path("v6/tiny/rec.txt")));
  // The reading below indexes the charset by class number, so the sizes must agree before the loop
  // starts.
  ASSERT_EQ(static_cast<std::int64_t>(charset.size()), classes);
  std::string text;
  std::int64_t previous = -1;
  // Greedy reading: take the best class of each step, merge repeats, then drop class 0. The steps
  // a, a, blank, a read "aa": previous is updated on blanks too, which is what lets a double
  // letter through.
  for (std::int64_t t = 0; t < steps; ++t) {
    const float* row = probs + t * classes;
    const std::int64_t best = std::max_element(row, row + classes) - row;
    if (best != 0 && best != previous) text += charset[best];
    previous = best;
  }
  // The engine trims the blanks a reading begins or ends with.
  const auto first = text.find_first_not_of(' '), last = text.find_last_not_of(' ');
  // Text of nothing but spaces has no first position, and substr would throw on npos.
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(text.substr(first, last - first + 1), "Chorvale sample");
}

}  // namespace
}  // namespace kyv::models_test
