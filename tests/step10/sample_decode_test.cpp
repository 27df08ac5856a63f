// The sample pages through Steps 2 to 9 and the page decode with the
// committed decoder: every staff read, and the same streams on one lane as
// on eight.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "par/lanes.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "step10/decode/one_line_decode.hpp"
#include "step10/page_decode.hpp"
#include "step10/crops/perc_staff.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {
namespace sample_decode_test {
namespace {

// Checks that decoding a sample page gives the same result whatever the number of threads. Each
// page is decoded under one thread and under eight, and the streams are compared whole. The
// staffer crops that feed the decoder are then compared in the same way, so a difference can be
// traced to the crops or to the decoding after them. The thread count comes from an environment
// variable that is set for the length of a scope.
struct SamplePage {
  const char* file;
  std::size_t staves;           // read by the page decode
  std::size_t one_line_staves;  // read apart
};

void PrintTo(const SamplePage& page, std::ostream* os) { *os << page.file; }

// Sets KYV_THREADS while it lives.
struct Threads {
  explicit Threads(int n) { ::setenv("KYV_THREADS", std::to_string(n).c_str(), 1); }
  // Removes the variable instead of bringing back an earlier value, so two of these must not be
  // nested.
  ~Threads() { ::unsetenv("KYV_THREADS"); }
};

class SampleDecode : public ::testing::TestWithParam<SamplePage> {};

TEST_P(SampleDecode, EveryStaffIsReadAndOneLaneReadsAsEightDo) {
  const SamplePage& sample = GetParam();
  const ml::SegmentationModel model(std::string(KYV_SEGNET_DIR) + "/segnet.onnx");
  pipeline::PageRun run;
  run.options.inference_seam.cache = "";
  const pipeline::Step10Input in = pipeline::run_steps_2_to_9(
      model, imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/" + sample.file), run, false, false);
  const std::vector<staff::MultiStaff> systems = staff::without_one_line_staffs(in.staff_page.systems);
  ASSERT_EQ(staff_count(systems), sample.staves);

  const StaffDecoder decoder(KYV_DECODER_MODELS_DIR);
  config::Step10Options options;
  config::Step10Diagnostics diagnostics;
  config::StaffPrepOptions prep;
  // The last three pointers, which the assembly test fills with clean-up and MusicXML options,
  // stay null because only the decode and the crops run here.
  const Step10Context context{&options, &diagnostics, &prep, nullptr, nullptr, nullptr};

  std::vector<music::SymbolStream> one_lane, eight_lanes;
  {
    Threads t(1);
    // Proves that the variable is read anew at this point; if the limit were fixed earlier, both
    // runs could use the same lanes and the comparison would show nothing.
    ASSERT_EQ(step10_lane_limit(), 1u);
    one_lane = decode_page(in.page, systems, decoder, context);
  }
  {
    Threads t(8);
    eight_lanes = decode_page(in.page, systems, decoder, context);
  }
  ASSERT_EQ(one_lane.size(), sample.staves);
  for (std::size_t i = 0; i < one_lane.size(); ++i) EXPECT_FALSE(one_lane[i].empty()) << "staff " << i;
  EXPECT_EQ(eight_lanes, one_lane);

  // Needs the whole systems, since the filtered list has lost the one-line staves. It runs outside
  // both scopes, with the variable unset.
  const auto percussion = decode_one_line_page(in.page, in.staff_page.systems, decoder, context);
  ASSERT_EQ(percussion.size(), sample.one_line_staves);
  for (std::size_t i = 0; i < percussion.size(); ++i) EXPECT_FALSE(percussion[i].empty()) << "one-line staff " << i;

  // The crops, made with the ledger probe and the percussion crop code on
  // the worker pool, are the same byte for byte on one lane and on eight.
  const std::vector<staff::MultiStaff> one_line = one_line_staves(in.staff_page.systems);
  // Puts the ordinary staves first and the one-line staves after them, so the same index means the
  // same staff in both runs.
  const auto crops = [&] {
    std::vector<Array3<std::uint8_t>> out = prepare_staffs_for_decoder(in.page, systems, options, diagnostics, prep);
    if (one_line.empty()) return out;
    for (auto& c : prepare_staffs_for_decoder(in.page, one_line, options, diagnostics, prep))
      out.push_back(std::move(c));
    return out;
  };
  std::vector<Array3<std::uint8_t>> one_lane_crops, eight_lane_crops;
  {
    Threads t(1);
    one_lane_crops = crops();
  }
  {
    Threads t(8);
    eight_lane_crops = crops();
  }
  // For the percussion page this is 2 + 1 = 3 crops. Both size checks must stop the test, as the
  // loop indexes the two lists together.
  ASSERT_EQ(one_lane_crops.size(), sample.staves + sample.one_line_staves);
  ASSERT_EQ(eight_lane_crops.size(), one_lane_crops.size());
  for (std::size_t i = 0; i < one_lane_crops.size(); ++i)
    EXPECT_TRUE(eight_lane_crops[i].data == one_lane_crops[i].data) << "crop " << i;
}

INSTANTIATE_TEST_SUITE_P(Pages, SampleDecode,
                         ::testing::Values(SamplePage{"satb-hymn.png", 8, 0}, SamplePage{"piano-vocal.png", 3, 0},
                                           SamplePage{"percussion.png", 2, 1}),
                         [](const auto& info) {
                           // Cuts at the first hyphen or dot, so "piano-vocal.png" becomes
                           // "piano". Case names must be unique, so a new page needs a first word
                           // of its own.
                           std::string name = info.param.file;
                           return name.substr(0, name.find_first_of("-."));
                         });

}  // namespace
}  // namespace sample_decode_test
}  // namespace kyv::step10
