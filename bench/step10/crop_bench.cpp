// The decoder canvases of every staff of the A4 sample page
// (samples/piano-vocal.png, six staves found as the page run finds them) at
// one and at eight lanes; and the two costly filters of the crop clean-up on
// the first staff's cleaning window, each beside a straightforward
// implementation of the same filter, so that the speed-up is a ratio of one run
// (the straightforward runs also check that the engine's bytes are theirs; a
// mismatch is reported as the benchmark's error, the exit code stays 0).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "image/convert.hpp"
#include "image/simd.hpp"
#include "survey/page_staves.hpp"
#include "step10/crops/crop_filters.hpp"
#include "step10/filter_references.hpp"  // tests/step10
#include "step10/crops/crop_preparation.hpp"

namespace {

using Gray = kyv::Array2<std::uint8_t>;
namespace step10 = kyv::step10;
namespace staff = kyv::staff;

struct SamplePage {
  kyv::survey::PageStaves found;
  std::vector<staff::MultiStaff> systems;
  Gray lightness;  // the L* plane of the first staff's cleaning window
};

const SamplePage& sample() {
  static const SamplePage page = [] {
    SamplePage p{
        kyv::survey::find_page_staves(std::string(KYV_SOURCE_DIR) + "/samples/piano-vocal.png", KYV_SEGNET_FILE),
        {},
        {}};
    for (const staff::Staff& s : p.found.staffs)
      p.systems.emplace_back(std::vector<staff::Staff>{s}, std::vector<kyv::geometry::RotatedBoundingBox>{});
    // The window the first staff is cleaned in: its crop at the canvas scale
    // with the cleaning margins (the page run's numbers for this page).
    const staff::Staff& s = p.found.staffs.front();
    const float u = s.unit;
    const float h = 8.0f * u + (s.max_y - s.min_y), w = s.max_x - s.min_x + 4.0f * u;
    const float k = std::min(1280.0f / w, 128.0f / h);
    const kyv::step10::detail::Box box = kyv::step10::detail::box_from_corners(
        static_cast<std::size_t>(static_cast<float>(p.found.prepared.resized.rows) * k),
        static_cast<std::size_t>(static_cast<float>(p.found.prepared.resized.cols) * k),
        {(s.min_x - 2.0f * u) * k - 90.0f, (s.min_y - 4.0f * u) * k - 130.0f},
        {(s.max_x + 2.0f * u) * k + 90.0f, (s.max_y + 4.0f * u) * k + 130.0f});
    const auto window = kyv::step10::detail::resized_window(kyv::image::rgb_to_bgr(p.found.prepared.resized), k, box);
    p.lightness = kyv::step10::detail::bgr_to_lab_planes(window).l;
    return p;
  }();
  return page;
}

void set_lanes(int lanes) { setenv("KYV_THREADS", std::to_string(lanes).c_str(), 1); }

void BM_PreparePage(benchmark::State& state) {
  const SamplePage& p = sample();
  set_lanes(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto canvases = step10::prepare_staffs_for_decoder(p.found.prepared.resized, p.systems, {}, {}, {});
    benchmark::DoNotOptimize(canvases);
  }
  state.counters["staves"] = static_cast<double>(p.systems.size());
}
BENCHMARK(BM_PreparePage)
    ->ArgName("lanes")
    ->Arg(1)
    ->Arg(8)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_Nlmeans(benchmark::State& state) {
  const Gray& l = sample().lightness;
  for (auto _ : state)
    benchmark::DoNotOptimize(step10::detail::nlmeans_gray(l, 10.0f, 7, 11, false, kyv::simd::Level::plain));
  state.counters["pixels"] = static_cast<double>(l.rows * l.cols);
}
BENCHMARK(BM_Nlmeans)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NlmeansReference(benchmark::State& state) {
  const Gray& l = sample().lightness;
  Gray reference;
  for (auto _ : state) reference = step10::reference::nlmeans(l, 10.0f, 3, 5);
  // The engine's filter must give the same bytes on this real crop.
  if (step10::detail::nlmeans_gray(l, 10.0f, 7, 11, false, kyv::simd::Level::plain) != reference)
    state.SkipWithError("the engine's non-local means differs from the reference on the sample crop");
}
BENCHMARK(BM_NlmeansReference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_Median51(benchmark::State& state) {
  const Gray& l = sample().lightness;
  for (auto _ : state) benchmark::DoNotOptimize(step10::detail::median_filter(l, 51));
  state.counters["pixels"] = static_cast<double>(l.rows * l.cols);
}
BENCHMARK(BM_Median51)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Median51Reference(benchmark::State& state) {
  const Gray& l = sample().lightness;
  Gray reference;
  for (auto _ : state) reference = step10::reference::median(l, 51);
  if (step10::detail::median_filter(l, 51) != reference)
    state.SkipWithError("the engine's median differs from the reference on the sample crop");
}
BENCHMARK(BM_Median51Reference)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
