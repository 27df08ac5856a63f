// The page pass through the generated models: a page with a title, a lyric
// row and a word hidden by the staff lines, read into a sorted result; the
// language probe settling on Russian and the pass run again; an explicit
// language that skips the probe.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "par/pool.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/page_text/reading/pass.hpp"
#include "staff/base/records.hpp"
#include "text_models.hpp"

namespace kyv::pipeline::page_text {
namespace {

using text_testing::paint;

constexpr std::uint8_t kLevelA = 0, kLevelB = 36, kLevelC = 70;  // read "a", "b", "c"

// One staff, lines 1 px thick every 10 px from row 100 to 140 over columns
// 50 to 550, and its staff-line mask.
struct StaffPage {
  Array3<std::uint8_t> page = text_testing::white_page(240, 600);
  Array2<std::uint8_t> mask = Array2<std::uint8_t>(240, 600, 0);
  std::vector<staff::Staff> records;
  PageShape shape;

  StaffPage() {
    for (std::size_t row = 100; row <= 140; row += 10) {
      paint(page, row, 50, row + 1, 551, 0);
      for (std::size_t x = 50; x <= 550; ++x) mask.at(row, x) = 1;
    }
    staff::Staff s;
    s.min_y = 100;
    s.max_y = 140;
    s.min_x = 50;
    s.max_x = 550;
    s.unit = 10;
    records.push_back(s);
    shape.staffs = {StaffGeom{100, 140, 50, 550, 10}};
    shape.staff_records = &records;
    shape.page_staffs_per_system = {1};
    shape.staffs_per_system = {1};
  }
};

config::PageTextOptions options_for(const char* lang) {
  config::PageTextOptions o;
  o.lang = lang;
  o.nostaff_top_inset = 0;  // the band holds every line of the staff
  o.nostaff_bot_inset = 0;
  return o;
}

TEST(PageTextPass, ReadsAPageIntoASortedResult) {
  text_testing::TextModels models;
  text_testing::fill_text_models(models, false);
  PageTextEngine engine(text_testing::onnx_model);
  StaffPage p;
  paint(p.page, 20, 200, 40, 300, kLevelA);  // a title line
  // A lyric row two units under the staff: a black word and a grey one.
  paint(p.page, 155, 120, 171, 160, kLevelA);
  paint(p.page, 155, 200, 171, 240, kLevelB);
  // A word printed across the staff's fourth line: on the lined page it
  // runs into the line, so only the page without lines finds it. Read
  // there it is "bc"; read with the lines through it, it would be "a".
  paint(p.page, 124, 300, 138, 320, kLevelB);
  paint(p.page, 124, 320, 138, 340, kLevelC);

  const config::PageTextOptions o = options_for("en");
  config::PageTextDiagnostics d;
  d.stats = true;
  d.debug = true;
  PageTextResult result;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(run_page_text_pass(o, d, engine, p.page, p.mask, p.shape, models.dir, result));
  const std::string said = ::testing::internal::GetCapturedStderr();

  ASSERT_EQ(result.staffs.size(), 2u) << said;
  EXPECT_EQ(result.staffs[0].text, "a");
  EXPECT_EQ(result.staffs[1].text, "b");
  for (const StaffToken& t : result.staffs) {
    EXPECT_EQ(t.staff, 0u);
    EXPECT_EQ(t.role, TextRole::lyric);
    EXPECT_NEAR(t.y, 163, 8);
    EXPECT_GT(t.conf, 0.8);
  }
  EXPECT_NEAR(result.staffs[0].x, 140, 4);
  EXPECT_NEAR(result.staffs[1].x, 220, 4);
  EXPECT_NEAR(result.staffs[1].w, 40, 4);

  ASSERT_EQ(result.other.size(), 2u) << said;
  EXPECT_EQ(result.other[0].text, "a");  // sorted by y: the title first
  EXPECT_NEAR(result.other[0].y, 30, 4);
  EXPECT_EQ(result.other[1].text, "bc") << said;
  EXPECT_NEAR(result.other[1].x, 320, 4);
  EXPECT_NEAR(result.other[1].y, 131, 4);
  EXPECT_LE(result.other[1].x0, 300);
  EXPECT_GE(result.other[1].x1, 340);
  EXPECT_EQ(result.other[1].role, TextRole::unknown);

  EXPECT_THAT(said, ::testing::HasSubstr("page-text: 4 boxes\n"));
  EXPECT_THAT(said,
              ::testing::HasSubstr("page-text det: page 240x600 preprocess 240x600 det_in 256x608 (limit none)\n"));
  EXPECT_THAT(said,
              ::testing::ContainsRegex("page-text-stats: det_ms=[0-9]+ rec_ms=[0-9]+ rest_ms=[0-9]+ crops=4 empty=0 "
                                       "rec_runs=4 fallback=0 kind_other=0 groups=320:4\n"));
  EXPECT_THAT(said, ::testing::Not(::testing::HasSubstr("page-text-lang")));  // the language was given
}

TEST(PageTextPass, TheOctaveEightUnderATenorClefIsNoSyllable) {
  text_testing::TextModels models;
  text_testing::fill_text_models(models, false);
  PageTextEngine engine(text_testing::onnx_model);
  StaffPage p;
  paint(p.page, 146, 60, 160, 74, kLevelA);    // the eight under the clef at columns 55 to 80
  paint(p.page, 155, 200, 171, 240, kLevelB);  // the first syllable
  const config::PageTextOptions o = options_for("en");
  const config::PageTextDiagnostics d;

  std::vector<std::vector<double>> xs;
  for (const bool printed : {false, true}) {
    p.records[0].eight_band = staff::EightBand{52, 83, 142, 162};
    p.records[0].octave_printed_eight = printed;
    PageTextResult result;
    ASSERT_TRUE(run_page_text_pass(o, d, engine, p.page, p.mask, p.shape, models.dir, result));
    std::vector<double>& at = xs.emplace_back();
    for (const StaffToken& t : result.staffs) at.push_back(std::round(t.x / 10) * 10);
    if (printed) {
      ASSERT_EQ(result.staffs.size(), 1u);
      EXPECT_EQ(result.staffs[0].text, "b");
    }
  }
  // Without the eight printed the blob is read as a word beside the
  // syllable; with it, only the syllable (centred at 220) is left.
  EXPECT_EQ(xs, (std::vector<std::vector<double>>{{70, 220}, {220}}));
}

TEST(PageTextPass, TheProbeSettlesOnRussianAndThePassRunsAgain) {
  text_testing::TextModels models;
  text_testing::fill_text_models(models, true);
  PageTextEngine engine(text_testing::onnx_model);
  StaffPage p;
  // Two words under the staff, each a black half and a grey half: "ab" in
  // Latin, and in the Cyrillic recogniser's letters of the same levels.
  for (std::size_t x : {120, 260}) {
    paint(p.page, 155, x, 171, x + 20, kLevelA);
    paint(p.page, 155, x + 20, 171, x + 40, kLevelB);
  }
  const config::PageTextOptions o = options_for("");
  ASSERT_FALSE(decided_language(o).has_value());
  PageTextResult result;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(run_page_text_pass(o, {}, engine, p.page, p.mask, p.shape, models.dir, result));
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(said,
              ::testing::HasSubstr("page-text-lang: auto -> ru (reason=ru-votes crops=2 ru=2 latin=0 abstain=0)\n"));
  EXPECT_EQ(result, PageTextResult{});
  EXPECT_EQ(decided_language(o), std::optional<std::string_view>("ru"));

  // Now the run's language is Russian, and the page reads in it.
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run_page_text_pass(o, {}, engine, p.page, p.mask, p.shape, models.dir, result));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::Not(::testing::HasSubstr("page-text-lang")));
  ASSERT_EQ(result.staffs.size(), 2u);
  for (const StaffToken& t : result.staffs) EXPECT_EQ(t.text, "\xd0\xb4\xd0\xb6");  // дж

  // A language given explicitly skips the probe, whatever the run decided.
  const config::PageTextOptions en = [&] {
    config::PageTextOptions e = o;
    e.lang = "en";
    return e;
  }();
  PageTextResult latin;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run_page_text_pass(en, {}, engine, p.page, p.mask, p.shape, models.dir, latin));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), ::testing::Not(::testing::HasSubstr("page-text-lang")));
  ASSERT_EQ(latin.staffs.size(), 2u);
  EXPECT_EQ(latin.staffs[0].text, "ab");
}

TEST(PageTextPass, WithoutCyrillicFilesTheProbeKeepsLatin) {
  text_testing::TextModels models;
  text_testing::fill_text_models(models, false);
  PageTextEngine engine(text_testing::onnx_model);
  StaffPage p;
  paint(p.page, 155, 120, 171, 160, kLevelA);
  const config::PageTextOptions o = options_for("");
  PageTextResult result;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run_page_text_pass(o, {}, engine, p.page, p.mask, p.shape, models.dir, result));
  EXPECT_THAT(
      ::testing::internal::GetCapturedStderr(),
      ::testing::HasSubstr("page-text-lang: auto -> en (reason=ru-unavailable crops=0 ru=0 latin=0 abstain=0)\n"));
  EXPECT_EQ(decided_language(o), std::optional<std::string_view>("en"));
  ASSERT_EQ(result.staffs.size(), 1u);
  EXPECT_EQ(result.staffs[0].text, "a");

  // A page without staves or text: the probe finds no crops.
  const config::PageTextOptions fresh = options_for("");
  text_testing::fill_text_models(models, true);
  PageTextResult empty;
  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(run_page_text_pass(fresh, {}, engine, text_testing::white_page(100, 100),
                                 Array2<std::uint8_t>(100, 100, 0), PageShape{}, models.dir, empty));
  EXPECT_THAT(::testing::internal::GetCapturedStderr(),
              ::testing::HasSubstr("page-text-lang: auto -> en (reason=no-crops crops=0 ru=0 latin=0 abstain=0)\n"));
  EXPECT_EQ(empty, PageTextResult{});
}

// Opening the sets opens what a page reads with, so the page opens nothing
// more; where the language is left to the probe it opens the probe's Cyrillic
// set too, when its file is there.
TEST(PageTextPass, OpeningTheSetsOpensWhatAPageReadsWith) {
  struct Case {
    const char* lang;
    bool russian;
    std::vector<std::string> opened_at_warm_up;  // of the files that tell the cases apart
  };
  const std::string probe = "cyrillic_PP-OCRv5_rec_infer.onnx";
  const std::vector<Case> cases = {{"en", true, {"v6/tiny/det.onnx", "v6/tiny/rec.onnx"}},
                                   {"", false, {"v6/tiny/det.onnx", "v6/tiny/rec.onnx"}},
                                   {"", true, {"v6/tiny/det.onnx", "v6/tiny/rec.onnx", probe}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("lang '") + c.lang + (c.russian ? "' with" : "' without") + " Cyrillic files");
    text_testing::TextModels models;
    text_testing::fill_text_models(models, c.russian);
    std::vector<std::string> opened;
    PageTextEngine engine([&](const std::string& path, int threads, bool read_charset) {
      opened.push_back(std::filesystem::relative(path, models.dir).string());
      return text_testing::onnx_model(path, threads, read_charset);
    });
    const config::PageTextOptions o = options_for(c.lang);
    open_page_text_sets(o, engine, models.dir);
    for (const std::string& file : {std::string("v6/tiny/det.onnx"), std::string("v6/tiny/rec.onnx"), probe}) {
      const bool wanted =
          std::find(c.opened_at_warm_up.begin(), c.opened_at_warm_up.end(), file) != c.opened_at_warm_up.end();
      EXPECT_EQ(std::count(opened.begin(), opened.end(), file), wanted ? 1 : 0) << file;
    }
    const std::size_t at_warm_up = opened.size();
    StaffPage p;
    paint(p.page, 155, 120, 171, 160, kLevelA);
    PageTextResult result;
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(run_page_text_pass(o, {}, engine, p.page, p.mask, p.shape, models.dir, result));
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(opened.size(), at_warm_up);
  }
}

// Eight lanes for one test, the process-wide settings put back afterwards.
class EightLanes : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* t = std::getenv("KYV_THREADS")) saved_env_ = t;
    saved_units_ = par::detail::decode_units_slot().load();
    par::detail::decode_units_slot().store(8);
    ::setenv("KYV_THREADS", "8", 1);
    ASSERT_EQ(par::detail::extra_lane_claims_slot().load(), 0u);
  }
  void TearDown() override {
    if (saved_env_)
      ::setenv("KYV_THREADS", saved_env_->c_str(), 1);
    else
      ::unsetenv("KYV_THREADS");
    par::detail::decode_units_slot().store(saved_units_);
  }
  std::optional<std::string> saved_env_;
  std::uint64_t saved_units_ = 0;
};

// The lined boxes detected ahead, and the page erased from the copy made
// ahead, read as the pass's own, and only for the page, sessions and
// settings they were made with: another page's boxes would put its words on
// this one.
TEST_F(EightLanes, TheLinedBoxesDetectedAheadServeOnlyTheirOwnPage) {
  text_testing::TextModels models;
  text_testing::fill_text_models(models, false);
  PageTextEngine engine(text_testing::onnx_model);
  StaffPage p;
  paint(p.page, 20, 200, 40, 300, kLevelA);    // a title line
  paint(p.page, 155, 120, 171, 160, kLevelA);  // a lyric word
  // A word across the staff's fourth line, found on the erased page only.
  paint(p.page, 124, 300, 138, 320, kLevelB);
  paint(p.page, 124, 320, 138, 340, kLevelC);
  StaffPage other;
  paint(other.page, 155, 400, 171, 460, kLevelB);  // one word elsewhere
  const config::PageTextOptions o = options_for("en");

  PageTextResult own, other_own;
  ASSERT_TRUE(run_page_text_pass(o, {}, engine, p.page, p.mask, p.shape, models.dir, own));
  ASSERT_TRUE(run_page_text_pass(o, {}, engine, other.page, other.mask, other.shape, models.dir, other_own));
  ASSERT_EQ(own.staffs.size(), 1u);
  ASSERT_EQ(own.other.size(), 2u);
  EXPECT_EQ(own.other[1].text, "bc");
  ASSERT_EQ(other_own.staffs.size(), 1u);
  EXPECT_EQ(other_own.staffs[0].text, "b");

  const std::shared_ptr<const LinedAhead> ahead = LinedAhead::start(o, engine, p.page, models.dir);
  ASSERT_TRUE(ahead);
  PageTextResult with_ahead, other_with_ahead;
  ASSERT_TRUE(run_page_text_pass(o, {}, engine, p.page, p.mask, p.shape, models.dir, with_ahead, ahead.get()));
  EXPECT_EQ(with_ahead, own);
  ASSERT_TRUE(run_page_text_pass(o, {}, engine, other.page, other.mask, other.shape, models.dir, other_with_ahead,
                                 ahead.get()));
  EXPECT_EQ(other_with_ahead, other_own);
  EXPECT_EQ(par::detail::extra_lane_claims_slot().load(), 0u);  // the lane is given back

  const std::shared_ptr<const PageTextSessions> sessions = engine.sessions(o, models.dir, "en");
  const LinedAhead::Detection* taken = ahead->take(o, *sessions, p.page);
  ASSERT_NE(taken, nullptr);
  EXPECT_EQ(taken->boxes.size(), 2u);  // the title and the lyric word; the lines hide the third

  PageTextEngine another(text_testing::onnx_model);
  config::PageTextOptions limited = o;
  limited.det_limit = 320;
  const Array3<std::uint8_t> copy = p.page;  // the same pixels elsewhere
  struct Case {
    const char* what;
    const config::PageTextOptions* options;
    std::shared_ptr<const PageTextSessions> sessions;
    const Array3<std::uint8_t>* page;
  };
  for (const Case& c :
       {Case{"a copy of the page", &o, sessions, &copy}, Case{"another detection limit", &limited, sessions, &p.page},
        Case{"another engine's sessions", &o, another.sessions(o, models.dir, "en"), &p.page}})
    EXPECT_EQ(ahead->take(*c.options, *c.sessions, *c.page), nullptr) << c.what;

  // Without a lane to spare nothing is started.
  ::setenv("KYV_THREADS", "1", 1);
  EXPECT_FALSE(LinedAhead::start(o, engine, p.page, models.dir));
  EXPECT_EQ(par::detail::extra_lane_claims_slot().load(), 0u);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
