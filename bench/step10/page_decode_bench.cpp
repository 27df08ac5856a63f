// The page decode of the A4 sample page (samples/piano-vocal.png, its systems
// found by Steps 2 to 9 with the generated segmentation graph) through the
// committed decoder, at 1, 4 and 8 lanes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "step10/page_decode.hpp"
#include "step10/decode/raw_decode.hpp"

namespace {

namespace step10 = kyv::step10;

// The decoder calls take the page image from in and their staves from systems, the filtered copy
// of the systems found in in.
struct Page {
  kyv::pipeline::Step10Input in;
  std::vector<kyv::staff::MultiStaff> systems;
};

const Page& page() {
  // The static runs its lambda on the first call only. Both benchmarks call page() ahead of their
  // timing loops, so loading the model and finding the staves stay out of the measured time.
  static const Page p = [] {
    const kyv::ml::SegmentationModel model(std::string(KYV_SEGNET_DIR) + "/segnet.onnx");
    kyv::pipeline::PageRun run;
    run.options.inference_seam.cache = "";
    // systems starts empty because it is derived from in, which has to exist first.
    Page out{
        kyv::pipeline::run_steps_2_to_9(
            model, kyv::imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/piano-vocal.png"), run, false, false),
        {}};
    out.systems = kyv::staff::without_one_line_staffs(out.in.staff_page.systems);
    return out;
  }();
  return p;
}

void BM_DecodePage(benchmark::State& state) {
  const Page& p = page();
  // Static, so the runs with 1, 4 and 8 lanes share one loaded decoder.
  static const step10::StaffDecoder decoder(KYV_DECODER_MODELS_DIR);
  const kyv::config::Step10Options options;
  const kyv::config::Step10Diagnostics diagnostics;
  const kyv::config::StaffPrepOptions prep;
  // The context holds plain pointers to the three locals above, so they must outlive the loop.
  const step10::Step10Context context{&options, &diagnostics, &prep, nullptr, nullptr, nullptr};
  ::setenv("KYV_THREADS", std::to_string(state.range(0)).c_str(), 1);
  // Declared outside the loop so that the last iteration's stream count can be reported as a
  // counter afterwards.
  std::size_t staves = 0;
  for (auto _ : state) {
    auto streams = step10::decode_page(p.in.page, p.systems, decoder, context);
    staves = streams.size();
    benchmark::DoNotOptimize(streams);
  }
  ::unsetenv("KYV_THREADS");
  state.counters["staves"] = static_cast<double>(staves);
  state.counters["lanes"] = static_cast<double>(state.range(0));
}
// Real time is the measure because CPU time counts the calling thread alone by default and would
// leave out work done on other lanes. The iteration count is fixed at 3.
BENCHMARK(BM_DecodePage)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The first decode of the page's staves against the second one that the sign
// re-read asks for when faint bar lines were drawn (from the page itself here).
void BM_RawDecodeAgainstSignReread(benchmark::State& state) {
  const Page& p = page();
  static const step10::StaffDecoder decoder(KYV_DECODER_MODELS_DIR);
  const kyv::config::Step10Options options;
  const kyv::config::Step10Diagnostics diagnostics;
  const kyv::config::StaffPrepOptions prep;
  const step10::Step10Context context{&options, &diagnostics, &prep, nullptr, nullptr, nullptr};
  ::setenv("KYV_THREADS", "4", 1);
  // Decoded once before timing starts: the second decode takes these streams as input, and each
  // iteration reuses the same ones.
  const std::vector<kyv::music::SymbolStream> first =
      step10::decode_raw_staffs(p.in.page, p.systems, decoder, context).streams;
  for (auto _ : state) {
    // Argument 0 times the first decode and argument 1 the re-read, which therefore excludes the
    // cost of the decode it builds on.
    if (state.range(0) == 0) {
      auto raw = step10::decode_raw_staffs(p.in.page, p.systems, decoder, context);
      benchmark::DoNotOptimize(raw);
    } else {
      auto second = step10::mark_reread_signs(p.in.page, p.systems, first, decoder, context);
      benchmark::DoNotOptimize(second);
    }
  }
  ::unsetenv("KYV_THREADS");
  state.SetLabel(state.range(0) == 0 ? "first decode" : "sign re-read decode");
}
BENCHMARK(BM_RawDecodeAgainstSignReread)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
