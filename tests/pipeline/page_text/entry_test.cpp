// The entry of a page's text: the pass run once more when the language is
// decided under it, a lane's stored error thrown where the reading is
// taken, the staff facts filled in, and the check of the models directory.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/page_text/entry.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "staff/base/records.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace {

using text_testing::paint;

// One staff (lines every 10 px from row 100 to 140) with two words under it,
// each a black half and a grey half: "ab" to the Latin recogniser, "дж" to
// the Cyrillic one.
struct WordsUnderAStaff {
  // The page is what the recognisers see; the mask marks the staff lines alone. The lines are
  // painted at the same pixels as in the mask: paint() excludes its end column 551, while the mask
  // loop includes 550.
  Array3<std::uint8_t> page = text_testing::white_page(240, 600);
  Array2<std::uint8_t> mask = Array2<std::uint8_t>(240, 600, 0);
  std::vector<staff::Staff> records;
  PageShape shape;

  WordsUnderAStaff() {
    for (std::size_t row = 100; row <= 140; row += 10) {
      paint(page, row, 50, row + 1, 551, 0);
      for (std::size_t x = 50; x <= 550; ++x) mask.at(row, x) = 1;
    }
    // The words cover columns 120 to 159 and 260 to 299, each half 20 pixels wide, in rows 155 to
    // 170 below the last staff line.
    for (std::size_t x : {120, 260}) {
      paint(page, 155, x, 171, x + 20, 0);
      paint(page, 155, x + 20, 171, x + 40, 36);
    }
    staff::Staff s;
    s.min_y = 100;
    s.max_y = 140;
    s.min_x = 50;
    s.max_x = 550;
    s.unit = 10;
    records.push_back(s);
    // The geometry repeats the staff record's extent and unit; change the two together.
    shape.staffs = {StaffGeom{100, 140, 50, 550, 10}};
    // The shape points at this object's own records. A copy of the struct would still point into
    // the original, so the tests build it in place and pass the shape by reference.
    shape.staff_records = &records;
    shape.page_staffs_per_system = {1};
    shape.staffs_per_system = {1};
  }
};

// The language is left unset so that the run has to decide it; a test that wants it fixed sets
// lang on the returned options.
config::PageTextOptions undecided() {
  config::PageTextOptions o;
  o.nostaff_top_inset = 0;
  o.nostaff_bot_inset = 0;
  return o;
}

TEST(PageTextEntry, AProbeThatDecidesRussianGivesTheSecondPassOnly) {
  text_testing::TextModels models;
  text_testing::fill_text_models(models, true);
  PageTextEngine engine(text_testing::onnx_model);
  WordsUnderAStaff p;
  const config::PageTextOptions o = undecided();
  ::testing::internal::CaptureStderr();
  const PageTextResult result = run_page_text_settled(o, {}, engine, p.page, p.mask, p.shape, models.dir);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(decided_language(o), std::optional<std::string_view>("ru"));
  // One token for each painted word: had the first pass's tokens been kept beside the second's,
  // there would be more than two.
  ASSERT_EQ(result.staffs.size(), 2u) << said;
  // These bytes are "дж" in UTF-8, so neither word keeps a Latin reading.
  for (const StaffToken& t : result.staffs) EXPECT_EQ(t.text, "\xd0\xb4\xd0\xb6");
  // The first and last positions coincide unless the line is logged again, so the second pass must
  // not announce the decision anew.
  EXPECT_EQ(said.find("page-text-lang: auto -> ru"), said.rfind("page-text-lang: auto -> ru")) << said;
}

TEST(PageTextEntry, TheLanesErrorIsThrownWhereTheReadingIsTaken) {
  text_testing::TextModels models;
  text_testing::fill_text_models(models, false);
  PageTextEngine engine(text_testing::onnx_model);
  WordsUnderAStaff p;
  std::promise<PageTextResult> lane;
  std::future<PageTextResult> pending = lane.get_future();
  // No thread is needed: the future is ready at once, and the stored error is rethrown when the
  // result is taken from it.
  lane.set_exception(std::make_exception_ptr(std::runtime_error("page-text language probe did not settle")));
  EXPECT_THAT(
      [&] {
        (void)run_page_text(undecided(), {}, engine, &pending, p.page, p.mask, p.shape, models.dir, 600.0, nullptr);
      },
      ::testing::ThrowsMessage<std::runtime_error>("page-text language probe did not settle"));
  EXPECT_FALSE(pending.valid());  // taken out of the caller's slot
}

TEST(PageTextEntry, ARecordFromTheLanesReading) {
  text_testing::TextModels models;
  text_testing::fill_text_models(models, false);
  PageTextEngine engine(text_testing::onnx_model);
  WordsUnderAStaff p;
  // An arbitrary position that the run must leave alone, since no note-head mask is passed.
  p.shape.entry_xs = {42.0};
  PageTextResult read;
  // Three tokens against two painted words: a count of three at the end shows that the lane's
  // reading was used and the page not read afresh.
  for (const double x : {100.0, 200.0, 300.0}) read.staffs.push_back({0, x, "la", 0.9, 30, TextRole::lyric, 160, 16});
  std::promise<PageTextResult> lane;
  std::future<PageTextResult> pending = lane.get_future();
  lane.set_value(read);
  config::PageTextOptions o = undecided();
  // With the language fixed there is none to decide, so the lane's reading can stand.
  o.lang = "en";
  const PageTextPage page = run_page_text(o, {}, engine, &pending, p.page, p.mask, p.shape, models.dir, 600.0, nullptr);
  EXPECT_EQ(page.result.staffs.size(), 3u);
  EXPECT_EQ(page.staff_geoms, p.shape.staffs);
  EXPECT_EQ(p.shape.sung, (std::vector<std::uint8_t>{1}));                  // three lyric crops
  EXPECT_EQ(p.shape.entry_xs, (std::vector<std::optional<double>>{42.0}));  // no note-head mask: kept
  EXPECT_FALSE(page.printed_page.has_value());
}

TEST(PageTextEntry, AModelsDirectoryWithoutTextModelsIsRefused) {
  // The directory has not been filled with models, which is what the check must notice. Its
  // message goes on after the matched part, hence the substring.
  text_testing::TextModels empty;
  EXPECT_THAT([&] { require_page_text_files(undecided(), empty.dir); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::HasSubstr("page-text files missing from")));
  text_testing::TextModels full;
  text_testing::fill_text_models(full, false);
  EXPECT_NO_THROW(require_page_text_files(undecided(), full.dir));
}

TEST(PageTextEntry, DumpFilesHoldTheBindTraceWhenThereIsOne) {
  // An empty trace gives no entry at all, not an entry with empty contents.
  EXPECT_TRUE(dump_file_list("").empty());
  const auto files = dump_file_list("{}\n");
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].first, "11_2_bind_trace.json");
  EXPECT_EQ(files[0].second, "{}\n");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
