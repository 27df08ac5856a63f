// The detector pass: the size rules, the map of a fake detector turned into
// boxes in reading order and page pixels, the output ranks it takes, and
// pages whose working image would pass the pixel budget.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/reading/detector.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"
#include "pipeline/page_text/reading/sessions.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace {

using pipeline::testing::message_of;
using text_testing::ScriptedSession;

struct DetSizeCase {
  std::size_t rows, cols;
  std::uint64_t limit;
  std::size_t guarded_rows, guarded_cols, pad, input_rows, input_cols;
};

TEST(DetectorSizes, GuardPaddingAndInputFollowTheRules) {
  const DetSizeCase cases[] = {
      {20, 400, 0, 32, 608, 60, 160, 608},
      {3000, 2000, 0, 1984, 1344, 0, 1984, 1344},
      {3000, 2000, 960, 1984, 1344, 0, 960, 640},
      {1000, 40, 0, 1000, 40, 0, 1600, 64},
      {10, 10, 0, 32, 32, 0, 64, 64},
      {100, 400, 0, 100, 400, 0, 96, 384},
  };
  for (const DetSizeCase& c : cases) {
    const DetSizes s = det_sizes(c.rows, c.cols, c.limit);
    const std::string at = std::to_string(c.rows) + "x" + std::to_string(c.cols) + " limit " + std::to_string(c.limit);
    EXPECT_EQ(s.guarded_rows, c.guarded_rows) << at;
    EXPECT_EQ(s.guarded_cols, c.guarded_cols) << at;
    EXPECT_EQ(s.pad, c.pad) << at;
    EXPECT_EQ(s.padded_rows, c.guarded_rows + 2 * c.pad) << at;
    EXPECT_EQ(s.input_rows, c.input_rows) << at;
    EXPECT_EQ(s.input_cols, c.input_cols) << at;
  }
  // The guard itself gives the sizes worked out beforehand, and its factors.
  const ScaledText g = bound_image_size(Array3<std::uint8_t>(20, 400, 3, 255));
  EXPECT_EQ(g.image.rows, 32u);
  EXPECT_EQ(g.image.cols, 608u);
  EXPECT_DOUBLE_EQ(g.fy, 20.0 / 32.0);
  EXPECT_DOUBLE_EQ(g.fx, 400.0 / 608.0);
  EXPECT_FALSE(det_input_size(0, 5, 0).has_value());
}

// Sessions of the default row whose detector answers with `map`.
struct FakeDetector {
  text_testing::TextModels models;
  config::PageTextOptions options;
  std::vector<std::int64_t> shape;  // of the answer
  Array2<float> map;
  std::atomic<int> runs{0};
  std::vector<std::int64_t> input_shape;

  PageTextSessions sessions() {
    models.write("v6/tiny/rec.txt", "a\n");
    const PageTextEngine engine([this](const std::string& path, int, bool) {
      if (path.find("det") == std::string::npos)
        return PageTextEngine::Model{
            std::make_unique<ScriptedSession>([](const auto&) { return std::vector<ml::Tensor>{}; }), ""};
      return PageTextEngine::Model{std::make_unique<ScriptedSession>([this](const std::vector<ml::Tensor>& in) {
                                     ++runs;
                                     input_shape = in.at(0).shape;
                                     return std::vector<ml::Tensor>{ml::f32_tensor(
                                         "y", shape, std::vector<float>(map.data.begin(), map.data.end()))};
                                   }),
                                   ""};
    });
    return PageTextSessions(engine, options, models.dir, "en", true);
  }
};

void fill(Array2<float>& map, std::size_t y0, std::size_t x0, std::size_t y1, std::size_t x1) {
  for (std::size_t y = y0; y < y1; ++y)
    for (std::size_t x = x0; x < x1; ++x) map.at(y, x) = 0.9f;
}

TEST(DetectText, TwoWordsAndALineComeInReadingOrderInPagePixels) {
  // A 192 x 288 page is its own detector input, so the map is in page pixels.
  FakeDetector fake;
  fake.map = Array2<float>(192, 288, 0.0f);
  fill(fake.map, 42, 150, 62, 200);   // the second word, two rows higher
  fill(fake.map, 44, 30, 64, 100);    // the first word
  fill(fake.map, 120, 20, 140, 260);  // a line below
  const Array3<std::uint8_t> page(192, 288, 3, 255);
  struct Blob {
    double x0, y0, x1, y1;
  };
  const Blob blobs[] = {{30, 44, 100, 64}, {150, 42, 200, 62}, {20, 120, 260, 140}};

  std::vector<std::vector<TextQuad>> by_rank;
  for (const std::vector<std::int64_t>& shape :
       std::vector<std::vector<std::int64_t>>{{1, 1, 192, 288}, {1, 192, 288}, {192, 288}}) {
    fake.shape = shape;
    const PageTextSessions sessions = fake.sessions();
    by_rank.push_back(detect_text(fake.options, {}, sessions, page));
    EXPECT_EQ(fake.input_shape, (std::vector<std::int64_t>{1, 3, 192, 288}));
  }
  const std::vector<TextQuad>& boxes = by_rank[0];
  ASSERT_EQ(boxes.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const BoxRect r = box_bounds(boxes[i]);
    // Each box holds its blob, grown by the unclip of a few pixels only.
    EXPECT_LE(r.x0, blobs[i].x0) << i;
    EXPECT_LE(r.y0, blobs[i].y0) << i;
    EXPECT_GE(r.x1, blobs[i].x1 - 1) << i;
    EXPECT_GE(r.y1, blobs[i].y1 - 1) << i;
    EXPECT_GT(r.x0, blobs[i].x0 - 16) << i;
    EXPECT_GT(r.y0, blobs[i].y0 - 16) << i;
    EXPECT_LT(r.x1, blobs[i].x1 + 16) << i;
    EXPECT_LT(r.y1, blobs[i].y1 + 16) << i;
    // Corners top-left, top-right, bottom-right, bottom-left.
    EXPECT_LT(boxes[i].corners[0].x, boxes[i].corners[1].x);
    EXPECT_LT(boxes[i].corners[1].y, boxes[i].corners[2].y);
    EXPECT_GT(boxes[i].corners[2].x, boxes[i].corners[3].x);
  }
  for (const auto& other : by_rank)
    for (std::size_t i = 0; i < other.size(); ++i)
      for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(other[i].corners[k].x, boxes[i].corners[k].x);
        EXPECT_EQ(other[i].corners[k].y, boxes[i].corners[k].y);
      }

  // A map of rank 1 is refused; an empty page is nothing to look at.
  fake.shape = {192 * 288};
  const PageTextSessions sessions = fake.sessions();
  EXPECT_EQ(message_of([&] { (void)detect_text(fake.options, {}, sessions, page); }), "page-text det unexpected shape");
  EXPECT_TRUE(detect_text(fake.options, {}, sessions, Array3<std::uint8_t>(0, 5, 3)).empty());
}

TEST(DetectText, AShortPageIsPaddedAndItsBoxesMappedBack) {
  // 20 x 400: guarded to 32 x 608, 60 black rows above and below, input 160 x 608.
  FakeDetector fake;
  fake.shape = {1, 1, 160, 608};
  fake.map = Array2<float>(160, 608, 0.0f);
  fill(fake.map, 64, 100, 96, 300);  // rows 64..96 of the padded 152 rows, scaled by 152/160
  const PageTextSessions sessions = fake.sessions();
  const std::vector<TextQuad> boxes = detect_text(fake.options, {}, sessions, Array3<std::uint8_t>(20, 400, 3, 255));
  EXPECT_EQ(fake.input_shape, (std::vector<std::int64_t>{1, 3, 160, 608}));
  ASSERT_EQ(boxes.size(), 1u);
  const BoxRect r = box_bounds(boxes[0]);
  // Columns by 400/608, the blob grown by its unclip (some 19 map pixels);
  // rows by 20/32 after the 60 rows of padding.
  const double fx = 400.0 / 608.0;
  EXPECT_LE(r.x0, 100 * fx);
  EXPECT_GE(r.x0, 75 * fx);
  EXPECT_GE(r.x1, 299 * fx);
  EXPECT_LE(r.x1, 325 * fx);
  EXPECT_GE(r.y0, 0.0);
  EXPECT_LE(r.y1, 20.0);
  EXPECT_NEAR(r.y0, std::max(0.0, (64 * 152.0 / 160.0 - 60) * 20.0 / 32.0), 6.0);
}

TEST(DetectText, APageWhoseWorkingImagePassesTheBudgetFindsNothing) {
  // 1 x 4000 would be worked at 30000 x 120000, 4000 x 1 given a 240000 x 64
  // input, 1 x 8192 worked at 61440 x 245760; none is made.
  FakeDetector fake;
  fake.shape = {1, 1, 32, 32};
  fake.map = Array2<float>(32, 32, 0.9f);
  const PageTextSessions sessions = fake.sessions();
  const std::pair<std::size_t, std::size_t> pages[] = {{1, 4000}, {4000, 1}, {1, 8192}};
  for (const auto& [rows, cols] : pages) {
    ::testing::internal::CaptureStderr();
    const std::vector<TextQuad> boxes = detect_text(fake.options, {}, sessions, Array3<std::uint8_t>(rows, cols, 3, 0));
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(boxes.empty()) << rows << "x" << cols;
    EXPECT_THAT(said, ::testing::HasSubstr("past the budget of 8388608 pixels, so no text is looked for on it"));
    EXPECT_THAT(said,
                ::testing::StartsWith("page-text det: a page of " + std::to_string(rows) + "x" + std::to_string(cols)));
  }
  EXPECT_EQ(fake.runs.load(), 0);
}

TEST(DetectText, TheGeneratedDetectorFindsDarkBlocks) {
  // The dark-pixel model through onnxruntime, with the row's ImageNet planes.
  text_testing::TextModels models;
  text_testing::fill_text_models(models, false);
  PageTextEngine engine(text_testing::onnx_model);
  const config::PageTextOptions options;
  const auto sessions = engine.sessions(options, models.dir, "en");
  Array3<std::uint8_t> page = text_testing::white_page(200, 320);
  text_testing::paint(page, 50, 40, 70, 120, 0);
  text_testing::paint(page, 140, 200, 160, 290, 0);
  const std::vector<TextQuad> boxes = detect_text(options, {}, *sessions, page);
  ASSERT_EQ(boxes.size(), 2u);
  const BoxRect a = box_bounds(boxes[0]), b = box_bounds(boxes[1]);
  EXPECT_LE(a.x0, 40);
  EXPECT_GE(a.x1, 119);
  EXPECT_LE(a.y0, 50);
  EXPECT_GE(a.y1, 69);
  EXPECT_LE(b.x0, 200);
  EXPECT_GE(b.y1, 159);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
