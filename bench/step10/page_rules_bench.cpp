// The two page tests that run before every page decode, on the A4 sample
// page (samples/piano-vocal.png, its systems found by Steps 2 to 9 with the
// generated segmentation graph): the grey-heads test with its patches read
// as counts of grey values, beside the same test sorting every patch; the
// thresholded copy; and the faint bar-line reading.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "step10/senza/faint_barlines.hpp"
#include "step10/crops/grey_heads.hpp"

namespace {

namespace grey_heads = kyv::step10::grey_heads;
using Page = kyv::Array3<std::uint8_t>;

// heads counts the symbols in systems that are notes, so a timing can be set against the number of
// patches groups examined.
struct Sample {
  kyv::pipeline::Step10Input in;
  std::vector<kyv::staff::MultiStaff> systems;
  std::size_t heads = 0;
};

const Sample& sample() {
  static const Sample s = [] {
    const kyv::ml::SegmentationModel model(std::string(KYV_SEGNET_DIR) + "/segnet.onnx");
    kyv::pipeline::PageRun run;
    run.options.inference_seam.cache = "";
    Sample out{
        kyv::pipeline::run_steps_2_to_9(
            model, kyv::imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/piano-vocal.png"), run, false, false),
        {}};
    out.systems = kyv::staff::without_one_line_staffs(out.in.staff_page.systems);
    // The comparison adds 1 for a symbol whose note() is not null and 0 for any other. It walks
    // the filtered systems, the same ones the benchmarks pass on.
    for (const auto& system : out.systems)
      for (const auto& staff : system.staves)
        for (const auto& symbol : staff.symbols) out.heads += symbol.note() != nullptr;
    return out;
  }();
  return s;
}

// The test as written out: every patch gathered and fully sorted.
grey_heads::HeadShade sorted_shade(const Page& page, float x, float y, float u) {
  // Written as a negated comparison so that a NaN unit is refused along with zero and negative
  // ones.
  if (!(u > 0.0f) || page.empty()) return grey_heads::HeadShade::unmeasured;
  const auto cx = static_cast<std::int64_t>(x), cy = static_cast<std::int64_t>(y);
  std::vector<std::uint8_t> patches[3];
  const double shares[3] = {0.25, 0.7, 1.6};
  // Three squares around the head's centre, each with half-width u times its share, rounded. With
  // u = 10 the half-widths are 3 (from 2.5), 7 and 16, giving sides of 7, 15 and 33 and patches of
  // 49, 225 and 1089 values.
  for (int i = 0; i < 3; ++i) {
    const auto r = static_cast<std::int64_t>(std::round(double{u} * shares[i]));
    // A patch must lie wholly on the page. One that crosses an edge leaves the head unmeasured
    // instead of being clipped, and this also keeps the pixel index below within the data.
    if (cx - r < 0 || cy - r < 0 || cx + r >= static_cast<std::int64_t>(page.cols) ||
        cy + r >= static_cast<std::int64_t>(page.rows))
      return grey_heads::HeadShade::unmeasured;
    for (std::int64_t yy = cy - r; yy <= cy + r; ++yy)
      for (std::int64_t xx = cx - r; xx <= cx + r; ++xx) {
        // Pixels are stored row by row with three interleaved channels, hence the factor 3 after
        // the row and column offset.
        const std::uint8_t* px =
            &page.data[(static_cast<std::size_t>(yy) * page.cols + static_cast<std::size_t>(xx)) * 3];
        // The sum is taken as unsigned, since it can reach 765, and the division drops the
        // remainder: 10, 20 and 31 give 61 / 3 = 20.
        patches[i].push_back(static_cast<std::uint8_t>((unsigned{px[0]} + px[1] + px[2]) / 3));
      }
    std::sort(patches[i].begin(), patches[i].end());
  }
  // Picks the value at a share of the sorted patch, rounding the index down. For 225 values and
  // 0.05 that is 224 * 0.05 = 11.2, so index 11. A patch has at least its centre pixel, so size()
  // - 1 cannot wrap.
  const auto at = [](const std::vector<std::uint8_t>& p, double share) {
    return p[static_cast<std::size_t>(static_cast<double>(p.size() - 1) * share)];
  };
  // The shade is judged from the median of the small patch, a dark value of the middle one and a
  // light value of the large one.
  return grey_heads::shade_of(patches[0][(patches[0].size() - 1) / 2], at(patches[1], 0.05), at(patches[2], 0.9));
}

std::vector<grey_heads::HeadShade> sorted_shades(const Page& page, const std::vector<kyv::staff::MultiStaff>& systems) {
  // Results follow system, staff and symbol order with one entry per note, because the check below
  // compares the two lists element by element.
  std::vector<grey_heads::HeadShade> out;
  for (const auto& system : systems)
    for (const auto& staff : system.staves)
      for (const auto& symbol : staff.symbols)
        if (const auto* n = symbol.note()) out.push_back(sorted_shade(page, n->head.cx, n->head.cy, staff.unit));
  return out;
}

void BM_GreyHeadsTest(benchmark::State& state) {
  const Sample& s = sample();
  // Checked outside the timing loop, so the timings of the two tests compare work that gives equal
  // shades on this page.
  if (grey_heads::grey_heads_of_page(s.in.page, s.systems) != sorted_shades(s.in.page, s.systems))
    throw std::logic_error("the two grey-heads tests disagree");
  for (auto _ : state) {
    const auto shades = grey_heads::grey_heads_of_page(s.in.page, s.systems);
    benchmark::DoNotOptimize(grey_heads::has_grey_heads(shades));
  }
  state.counters["heads"] = static_cast<double>(s.heads);
}
BENCHMARK(BM_GreyHeadsTest)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GreyHeadsTestSorted(benchmark::State& state) {
  const Sample& s = sample();
  for (auto _ : state) {
    const auto shades = sorted_shades(s.in.page, s.systems);
    benchmark::DoNotOptimize(grey_heads::has_grey_heads(shades));
  }
  state.counters["heads"] = static_cast<double>(s.heads);
}
BENCHMARK(BM_GreyHeadsTestSorted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThresholdPage(benchmark::State& state) {
  const Sample& s = sample();
  for (auto _ : state) benchmark::DoNotOptimize(grey_heads::threshold_page(s.in.page));
  // Pixels, not bytes: the three channels are not multiplied in.
  state.counters["pixels"] = static_cast<double>(s.in.page.rows * s.in.page.cols);
}
BENCHMARK(BM_ThresholdPage)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FaintBarlines(benchmark::State& state) {
  const Sample& s = sample();
  std::size_t lines = 0;
  for (auto _ : state) {
    // The same image serves as both page arguments here.
    auto result = kyv::step10::faint_barlines(s.in.page, s.in.page, s.systems);
    benchmark::DoNotOptimize(result);
  }
  // Counted after the loop, so this call adds nothing to the measured time.
  lines = kyv::step10::faint_grid_lines(s.systems).size();
  state.counters["grid_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_FaintBarlines)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
