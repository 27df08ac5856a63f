// A sample page through the development models from each of its three
// sources (Steps 2 to 9 now, prepared ahead, read back from a dump): the
// progress comes in the same order from each, and number headings cut the
// page into fragments that each validate.
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "imageio/imageio.hpp"
#include "par/progress.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"
#include "scratch.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::pipeline {
namespace {

namespace fs = std::filesystem;

using Report = std::pair<int, std::pair<int, int>>;

std::vector<Report>& reports() {
  static std::vector<Report> r;
  return r;
}

// Records the reports of this thread's run while it lives.
class Recorder {
 public:
  Recorder() {
    reports().clear();
    progress::callback_slot().store([](int kind, int done, int total) { reports().push_back({kind, {done, total}}); });
  }
  ~Recorder() { progress::callback_slot().store(nullptr); }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
};

config::RunOptions options() {
  config::RunOptions o;
  o.inference_seam.cache = "";
  return o;
}

PageRun plain_run() {
  PageRun run;
  run.options = options();
  return run;
}

// 1, 2 and 3 once each, Step 10 from 0 of 0 (then, when the staves are
// decoded here, up to all of them), the page done last.
void expect_sequence(const std::vector<Report>& got, bool decodes, const char* source) {
  ASSERT_GE(got.size(), 5u) << source;
  EXPECT_EQ(got[0], (Report{1, {1, 1}})) << source;
  EXPECT_EQ(got[1], (Report{2, {1, 1}})) << source;
  EXPECT_EQ(got[2], (Report{3, {1, 1}})) << source;
  EXPECT_EQ(got[3], (Report{4, {0, 0}})) << source;
  EXPECT_EQ(got.back(), (Report{5, {1, 1}})) << source;
  const std::vector<Report> step10(got.begin() + 4, got.end() - 1);
  for (const Report& r : step10) EXPECT_EQ(r.first, 4) << source;
  if (!decodes) {
    EXPECT_TRUE(step10.empty()) << source;
    return;
  }
  ASSERT_FALSE(step10.empty()) << source;
  EXPECT_GT(step10.back().second.second, 0) << source;
  EXPECT_EQ(step10.back().second.first, step10.back().second.second) << source;
}

class SamplePage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { processor_ = new Processor(KYV_DEV_MODELS, options()); }
  static void TearDownTestSuite() {
    delete processor_;
    processor_ = nullptr;
  }
  static Processor* processor_;
  const Array3<std::uint8_t> image_ = imageio::load_rgb(KYV_SAMPLE_PAGE);
};
Processor* SamplePage::processor_ = nullptr;

// The page turned `degrees` anticlockwise about its centre, nearest pixel,
// white where it comes from beyond the paper, as a page laid askew on a scanner.
Array3<std::uint8_t> turned(const Array3<std::uint8_t>& page, double degrees) {
  Array3<std::uint8_t> out(page.rows, page.cols, page.channels, 255);
  const double a = degrees * 3.14159265358979 / 180.0, c = std::cos(a), s = std::sin(a);
  const double cx = page.cols / 2.0, cy = page.rows / 2.0;
  for (std::size_t y = 0; y < out.rows; ++y)
    for (std::size_t x = 0; x < out.cols; ++x) {
      const double u = x - cx, v = y - cy;
      const long sx = std::lround(cx + u * c - v * s), sy = std::lround(cy + u * s + v * c);
      if (sx < 0 || sy < 0 || sx >= static_cast<long>(page.cols) || sy >= static_cast<long>(page.rows)) continue;
      for (std::size_t k = 0; k < page.channels; ++k)
        out.row(y)[x * page.channels + k] =
            page.row(static_cast<std::size_t>(sy))[static_cast<std::size_t>(sx) * page.channels + k];
    }
  return out;
}

TEST_F(SamplePage, APageScannedAskewIsTurnedLevelAndKeepsItsBrackets) {
  // The hymn's two systems of four staves under a choir bracket, three degrees askew.
  PageRun run = plain_run();
  const std::shared_ptr<Step10Input> in = processor_->prepare_page(turned(image_, 3.0), run);
  ASSERT_EQ(in->staff_page.systems.size(), 2u);
  for (const auto& system : in->staff_page.systems) {
    ASSERT_EQ(system.staves.size(), 4u);
    for (const staff::Staff& s : system.staves) {
      EXPECT_EQ(staff::connector_kind_name(s.connector_kind), "bracket") << "staff at row " << s.min_y;
      // Level: its lines span little more than the staff's four spaces (askew,
      // over some 1400 columns, they would span more than seven).
      EXPECT_LT(s.max_y - s.min_y, 4.5f * s.unit) << "staff at row " << s.min_y;
    }
  }
}

TEST_F(SamplePage, APreparedPageReportsAsOneRunNow) {
  const PageRun run = plain_run();
  std::vector<Report> now;
  {
    Recorder recorder;
    processor_->run_page(image_, run);
    now = reports();
  }
  expect_sequence(now, true, "now");

  // Prepared on a thread that reports nothing, as pages prepared ahead are.
  progress::muted_slot() = true;
  std::shared_ptr<Step10Input> prepared = processor_->prepare_page(image_, run);
  progress::muted_slot() = false;
  Recorder recorder;
  const PageResult result = processor_->run_prepared(image_, run, std::move(prepared));
  expect_sequence(reports(), true, "prepared");
  ASSERT_EQ(result.fragments.size(), 1u);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(result.fragments[0].xml, "prepared page"));
}

// prepare runs the models once before any page; the first page then reads
// byte for byte as a processor that was never prepared reads it.
TEST_F(SamplePage, APreparedProcessorsFirstPageReadsAsAnUnpreparedOne) {
  Processor fresh(KYV_DEV_MODELS, options());
  fresh.prepare();
  const PageResult first = fresh.run_page(image_, plain_run());
  const PageResult plain = processor_->run_page(image_, plain_run());
  ASSERT_EQ(first.fragments.size(), 1u);
  ASSERT_EQ(plain.fragments.size(), 1u);
  EXPECT_FALSE(first.fragments[0].xml.empty());
  EXPECT_EQ(first.fragments[0].xml, plain.fragments[0].xml);
}

TEST_F(SamplePage, APageReadBackFromItsDumpReportsStepsOneToThreeAndDecodesOnlyAtStepTen) {
  testing::Scratch s;
  PageRun dumping = plain_run();
  dumping.dump_steps_dir = s.dir / "dumps";
  processor_->run_page(image_, dumping);

  for (const int step : {10, 100}) {
    PageRun resumed = plain_run();
    resumed.resume_dir = s.dir / "dumps";
    resumed.resume_step = step;
    Recorder recorder;
    processor_->run_page(image_, resumed);
    // Resumed at the decode, the staves are read from the dump, not decoded.
    expect_sequence(reports(), step == 10, step == 10 ? "from step 10" : "from the decode");
  }
}

TEST_F(SamplePage, HeadingsCutThePageIntoFragmentsThatEachValidate) {
  testing::Scratch s;
  PageRun whole = plain_run();
  const PageResult one = processor_->run_page(image_, whole);
  ASSERT_EQ(one.fragments.size(), 1u);
  ASSERT_GE(one.fragments[0].last_system, 1u) << "the sample page has two systems";
  EXPECT_EQ(one.fragment_staff_facts.size(), 1u);
  EXPECT_TRUE(one.fragment_ink_maps.empty());

  PageRun cut = plain_run();
  staff::HeadingBand heading;
  heading.y0 = one.fragments[0].band_y0 + 1.0f;
  heading.y1 = heading.y0 + 20.0f;
  heading.gap = 1;
  cut.heading_bands = {heading};
  cut.debug_output_dir = s.dir / "debug";
  const PageResult two = processor_->run_page(image_, cut);
  ASSERT_EQ(two.fragments.size(), 2u);
  EXPECT_EQ(two.fragments[0].first_system, 0u);
  EXPECT_EQ(two.fragments[0].last_system, 0u);
  EXPECT_EQ(two.fragments[1].first_system, 1u);
  EXPECT_FALSE(two.fragments[0].heading);
  ASSERT_TRUE(two.fragments[1].heading);
  // The first fragment ends where the heading stands, the second begins there.
  EXPECT_EQ(two.fragments[0].band_y1, heading.y0);
  EXPECT_EQ(two.fragments[1].band_y0, heading.y0);
  EXPECT_EQ(two.fragments[1].band_y1, static_cast<float>(two.fragments[1].resized.rows));
  EXPECT_EQ(two.fragment_staff_facts.size(), 2u);
  EXPECT_EQ(two.fragment_ink_maps.size(), 2u);
  for (const PageFragment& f : two.fragments) {
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(f.xml, "fragment " + std::to_string(f.partition_index)));
    EXPECT_NE(f.xml.find("<part "), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(s.dir / "debug" / "10_invariants.json"));
  EXPECT_TRUE(fs::exists(s.dir / "debug" / "10_invariants.1.json"));
}

// The number of note start tags of a MusicXML text, counted by hand.
std::size_t notes_in(const std::string& xml) {
  std::size_t n = 0;
  for (std::size_t at = xml.find("<note"); at != std::string::npos; at = xml.find("<note", at + 1)) {
    const char next = at + 5 < xml.size() ? xml[at + 5] : '\0';
    if (next == '>' || next == ' ' || next == '/' || next == '\n' || next == '\t') ++n;
  }
  return n;
}

TEST_F(SamplePage, ItsInkMapPlacesNotesOfTheFinalTextAndAClarinetRunTransposesIt) {
  testing::Scratch s;
  PageRun run = plain_run();
  run.options.musicxml.transpose_for = "clarinet-bb";
  run.debug_output_dir = s.dir / "debug";
  const PageResult result = processor_->run_page(image_, run);
  ASSERT_EQ(result.fragments.size(), 1u);
  const std::string& xml = result.fragments[0].xml;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(xml, "page for clarinet"));
  EXPECT_NE(xml.find("<transpose>"), std::string::npos);
  EXPECT_TRUE(fs::exists(s.dir / "debug" / "11_2_transpose.json"));

  ASSERT_TRUE(result.ink_map);
  const InkMap& map = *result.ink_map;
  const std::size_t notes = notes_in(xml);
  // Only the notes that Step 10 joined to a printed head are placed.
  EXPECT_LE(map.notes.size(), notes);
  for (const InkNote& n : map.notes) {
    EXPECT_LT(n.seq, notes) << n.id;
    EXPECT_FALSE(n.part.empty()) << n.id;
  }
  EXPECT_EQ(map.schema, "ink-map/4");
  EXPECT_EQ(map.systems.size(), 2u) << "the sample page has two systems";
  EXPECT_FALSE(map.staves.empty());
  EXPECT_FALSE(map.bars.empty());
  // Page text is on: the words it read are boxes of the text layer.
  EXPECT_TRUE(
      std::any_of(map.text.begin(), map.text.end(), [](const InkLayerEntry& e) { return e.text && !e.text->empty(); }));
  InkMap relinked = map;
  EXPECT_TRUE(relink_ink_map(relinked, xml));
  EXPECT_EQ(relinked, map);
}

}  // namespace
}  // namespace kyv::pipeline
