// Steps 2 to 9 of the A4 sample page (piano-vocal.png) through the Processor
// with the development segmentation graph, on 1 and 8 lanes, with the
// inference cache off. Beside the wall time per page, each step's share:
// page preparation (Steps 2 to 4) and segmentation (Step 5) timed at the
// runner's progress reports, Steps 6 to 9 as the staff pipeline times them,
// and the rest (the bend test and the masks kept); the minor page faults and
// system time per page of the whole process; each with page-sized buffers
// kept for reuse and without.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "core/large_blocks.hpp"
#include "imageio/imageio.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"
#include "par/progress.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"

namespace {

using namespace kyv;
using Clock = std::chrono::steady_clock;

Clock::time_point g_prepared, g_segmented;

void on_progress(int kind, int, int) {
  if (kind == 1) g_prepared = Clock::now();
  if (kind == 2) g_segmented = Clock::now();
}

void set_lanes(int lanes) {
  ::unsetenv("KYV_THREADS");
  par::detail::thread_count_slot().store(static_cast<std::uint64_t>(lanes));
  par::kyv_set_segnet_units(lanes);
  par::kyv_set_segnet_batch_size(8);
  par::detail::ensure_workers();
}

// Minor page faults and system time of the whole process so far.
struct Usage {
  double faults = 0, system_ms = 0;
};
Usage usage() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {static_cast<double>(u.ru_minflt), u.ru_stime.tv_sec * 1e3 + u.ru_stime.tv_usec * 1e-3};
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_Steps2To9(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  const bool keep = state.range(1) != 0;
  set_lanes(lanes);
  core::LargeBlocks::instance().set_limit(keep ? core::kMaxKeptBytes : 0);
  config::RunOptions options;
  options.inference_seam.cache = "";
  pipeline::Processor processor(KYV_SEGNET_DIR, options);
  pipeline::PageRun run;
  run.options = options;
  const Array3<std::uint8_t> image = imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/piano-vocal.png");
  processor.prepare_page(image, run);  // opens the session
  progress::callback_slot().store(&on_progress);

  double total = 0, prep = 0, seg = 0, s6 = 0, s7 = 0, s8 = 0, s9 = 0;
  const Usage before = usage();
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const auto input = processor.prepare_page(image, run);
    const Clock::time_point end = Clock::now();
    const auto& page = input->staff_page;
    total += ms(end - start);
    prep += ms(g_prepared - start);
    seg += ms(g_segmented - g_prepared);
    s6 += page.step6_ns / 1e6;
    s7 += page.step7_ns / 1e6;
    s8 += page.step8_ns / 1e6;
    s9 += page.step9_ns / 1e6;
  }
  const Usage after = usage();
  progress::callback_slot().store(nullptr);
  const double n = static_cast<double>(state.iterations());
  state.counters["faults"] = (after.faults - before.faults) / n;
  state.counters["sys_ms"] = (after.system_ms - before.system_ms) / n;
  const double whole = total / n;
  auto share = [&](double sum) { return sum / n / whole; };
  state.counters["page_ms"] = whole;
  state.counters["prep"] = share(prep);
  state.counters["prep_ms"] = prep / n;
  state.counters["seg"] = share(seg);
  state.counters["step6"] = share(s6);
  state.counters["step7"] = share(s7);
  state.counters["step8"] = share(s8);
  state.counters["step9"] = share(s9);
  state.counters["rest"] = 1.0 - share(prep + seg + s6 + s7 + s8 + s9);
  state.counters["step8_ms"] = s8 / n;
  state.SetLabel(std::to_string(lanes) + (lanes == 1 ? " lane" : " lanes") +
                 (keep ? ", page buffers kept" : ", page buffers not kept"));
  core::LargeBlocks::instance().set_limit(core::kMaxKeptBytes);
}
BENCHMARK(BM_Steps2To9)
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({8, 0})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(5.0);

}  // namespace
