// The piano-vocal sample page's braced piano pairs (one per system) through
// the pair re-ask pass with the development models: the pass finds each
// pair's printed heads, writes well-formed trace lines and answers alike on
// one lane and on eight, and with the halves read ahead of the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "staff_fixtures.hpp"
#include "step10/pairs/pair_model.hpp"
#include "step10/pairs/pair_pass.hpp"
#include "step10/decode/raw_decode.hpp"

namespace kyv::step10 {
namespace sample_pairs_test {
namespace {

const char* const kPrefixes[] = {
    "stutter_alone: ", "pair_stutter: ", "loop_fill: ",  "grace_head: ",   "pair_surplus: ", "pair_early: ",
    "pair_join: ",     "pair_reask: ",   "pair_focus: ", "pair_misread: ", "pair_meter: "};

TEST(SamplePairs, ThePianoPairsRunThroughThePassAlikeOnOneLaneAndEight) {
  const ml::SegmentationModel model(std::string(KYV_SEGNET_DIR) + "/segnet.onnx");
  pipeline::PageRun run;
  run.options.inference_seam.cache = "";
  const pipeline::Step10Input in = pipeline::run_steps_2_to_9(
      model, imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/piano-vocal.png"), run, false, false);
  const std::vector<staff::MultiStaff> systems = staff::without_one_line_staffs(in.staff_page.systems);

  std::size_t pairs = 0;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves)
      if (const std::optional<reask::PairHeads> heads = pair_heads_by_bar(s, true)) {
        ++pairs;
        EXPECT_GE(heads->bar_count, 4u);  // four bars a system, and what follows the closing line
        EXPECT_GE(heads->heads.size(), 16u);
        EXPECT_TRUE(std::any_of(heads->heads.begin(), heads->heads.end(), [](const auto& h) { return h.lower; }));
        EXPECT_TRUE(std::any_of(heads->heads.begin(), heads->heads.end(), [](const auto& h) { return !h.lower; }));
      }
  ASSERT_EQ(pairs, 3u);  // three systems, each one fused pair

  const StaffDecoder decoder(KYV_DECODER_MODELS_DIR);
  config::Step10Options options;
  config::Step10Diagnostics diagnostics;
  config::StaffPrepOptions prep;
  const Step10Context context{&options, &diagnostics, &prep, nullptr, nullptr, nullptr};
  const std::vector<music::SymbolStream> first = decode_raw_staffs(in.page, systems, decoder, context).streams;
  const std::optional<music::Fraction> meter = music::Fraction(1);

  std::vector<PairAnswer> one_lane, eight_lanes;
  {
    fixtures::ThreadCount t("1");
    one_lane = reask_pairs(in.page, systems, first, meter, decoder, context);
  }
  {
    fixtures::ThreadCount t("8");
    eight_lanes = reask_pairs(in.page, systems, first, meter, decoder, context);
  }
  // Halves read ahead on the lanes free, as many as asked, the upper ones
  // first: on two threads one lane is free beside the caller's.
  struct Ahead {
    const char* threads;
    std::size_t asked, started, rest;  // rest: started by a second call asking for all six
  };
  std::vector<PairAnswer> ahead;
  for (const Ahead a : {Ahead{"8", 4, 4, 2}, Ahead{"2", 4, 1, 0}}) {
    fixtures::ThreadCount t(a.threads);
    PageHalves halves(in.page, systems, decoder, context);
    EXPECT_EQ(halves.read_ahead(a.asked), a.started) << a.threads;
    if (a.rest == 0) continue;
    EXPECT_FALSE(halves.start(0, 0));  // the first upper half is on its way
    EXPECT_EQ(halves.read_ahead(6), a.rest);
    ahead = reask_pairs(in.page, systems, first, meter, decoder, context, &halves);
  }
  ASSERT_EQ(one_lane.size(), first.size());
  ASSERT_EQ(eight_lanes.size(), first.size());
  ASSERT_EQ(ahead.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(eight_lanes[i].lines, one_lane[i].lines) << "staff " << i;
    EXPECT_EQ(eight_lanes[i].stream, one_lane[i].stream) << "staff " << i;
    EXPECT_EQ(eight_lanes[i].mended_bars, one_lane[i].mended_bars) << "staff " << i;
    EXPECT_EQ(ahead[i].lines, one_lane[i].lines) << "staff " << i;
    EXPECT_EQ(ahead[i].stream, one_lane[i].stream) << "staff " << i;
    EXPECT_FALSE(one_lane[i].stream.empty()) << "staff " << i;
    for (const std::string& line : one_lane[i].lines) {
      const auto prefix =
          std::find_if(std::begin(kPrefixes), std::end(kPrefixes), [&](const char* p) { return line.starts_with(p); });
      ASSERT_NE(prefix, std::end(kPrefixes)) << line;
      const nlohmann::json record = nlohmann::json::parse(line.substr(std::string(*prefix).size()));
      EXPECT_EQ(record["staff"], i) << line;
      EXPECT_TRUE(record["rung"].is_string()) << line;
    }
  }
}

}  // namespace
}  // namespace sample_pairs_test
}  // namespace kyv::step10
