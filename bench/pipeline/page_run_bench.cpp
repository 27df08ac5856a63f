// The page run (run_page) of the A4 sample page (piano-vocal.png), and of a
// generated dense page (BM_RunDensePage), with the
// development models, on 1 and 8 lanes, the inference cache off. Beside the
// wall time per page, each stage's milliseconds as the run's progress
// reports mark them: page preparation (Steps 2 to 4), segmentation (Step 5),
// the staves (Steps 6 to 9), and Step 10 to the end of the run, with the
// page text's part of the run (page_text_ms); and the
// process's peak resident memory after the runs (it never falls, so run one
// lane count per process to see each alone: --benchmark_filter=/8). The
// first run of a Processor is also given alone (first_page_ms, first_seg_ms,
// first_step10_ms), and the page faults of the first run and of each later
// one (first_faults, later_faults).
//
// BM_TenPages: ten sample pages through one Processor made afresh, as one
// process reading a book would: the model loading, the first page, the nine
// after it and the pages per minute of the whole; the first page read again
// at the end says what the first call costs beyond a warm one.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"
#include "par/progress.hpp"
#include "pipeline/processor.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/decode/token_loop.hpp"

namespace {

using namespace kyv;
using Clock = std::chrono::steady_clock;

Clock::time_point g_prepared, g_segmented, g_staves, g_step10;

void on_progress(int kind, int done, int total) {
  const Clock::time_point now = Clock::now();
  if (kind == 1) g_prepared = now;
  if (kind == 2) g_segmented = now;
  if (kind == 3) g_staves = now;
  if (kind == 4 && done == 0 && total == 0) g_step10 = now;
}

void set_lanes(int lanes) {
  ::unsetenv("KYV_THREADS");
  par::detail::thread_count_slot().store(static_cast<std::uint64_t>(lanes));
  par::kyv_set_segnet_units(lanes);
  par::kyv_set_segnet_batch_size(8);
  par::kyv_set_decode_units(lanes);
  par::detail::ensure_workers();
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The page's page-text seconds.
double run(pipeline::Processor& processor, const Array3<std::uint8_t>& image, const pipeline::PageRun& request) {
  const pipeline::PageResult result = processor.run_page(image, request);
  benchmark::DoNotOptimize(result);
  return result.page_text_seconds;
}

long minor_faults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

double peak_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void run_page_bench(benchmark::State& state, const std::string& page) {
  const int lanes = static_cast<int>(state.range(0));
  set_lanes(lanes);
  config::RunOptions options;
  options.inference_seam.cache = "";
  pipeline::Processor processor(std::string(KYV_SOURCE_DIR) + "/models-dev", options);
  pipeline::PageRun request;
  request.options = options;
  const Array3<std::uint8_t> image = imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/" + page);
  processor.prepare();
  progress::callback_slot().store(&on_progress);

  double total = 0, prep = 0, seg = 0, staves = 0, between = 0, step10 = 0, first_page = -1, first_seg = -1;
  double first_step10 = -1, first_faults = 0, later_faults = 0, page_text = 0;
  for (auto _ : state) {
    const long faults = minor_faults();
    const Clock::time_point start = Clock::now();
    page_text += 1000.0 * run(processor, image, request);
    const Clock::time_point end = Clock::now();
    const auto page_faults = static_cast<double>(minor_faults() - faults);
    if (first_page < 0) {
      first_page = ms(end - start);
      first_seg = ms(g_segmented - g_prepared);
      first_step10 = ms(end - g_step10);
      first_faults = page_faults;
    } else {
      later_faults += page_faults;
    }
    total += ms(end - start);
    prep += ms(g_prepared - start);
    seg += ms(g_segmented - g_prepared);
    staves += ms(g_staves - g_segmented);
    between += ms(g_step10 - g_staves);
    step10 += ms(end - g_step10);
  }
  progress::callback_slot().store(nullptr);
  const double n = static_cast<double>(state.iterations());
  state.counters["page_ms"] = total / n;
  state.counters["prep_ms"] = prep / n;
  state.counters["seg_ms"] = seg / n;
  state.counters["steps6to9_ms"] = staves / n;
  state.counters["to_step10_ms"] = between / n;
  state.counters["step10_ms"] = step10 / n;
  state.counters["page_text_ms"] = page_text / n;
  state.counters["first_page_ms"] = first_page;
  state.counters["first_seg_ms"] = first_seg;
  state.counters["first_step10_ms"] = first_step10;
  state.counters["first_faults"] = first_faults;
  state.counters["later_faults"] = n > 1 ? later_faults / (n - 1) : 0;
  state.counters["peak_MiB"] = peak_mib();
  state.SetLabel(std::to_string(lanes) + (lanes == 1 ? " lane" : " lanes"));
}

void BM_RunPage(benchmark::State& state) { run_page_bench(state, "samples/piano-vocal.png"); }
BENCHMARK(BM_RunPage)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// A generated A4 page of four four-staff systems with words under every staff.
void BM_RunDensePage(benchmark::State& state) {
  run_page_bench(state, "tests/page_eval/pages/dense-four-00103001-t0.png");
}
BENCHMARK(BM_RunDensePage)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

void BM_TenPages(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  set_lanes(lanes);
  config::RunOptions options;
  options.inference_seam.cache = "";
  pipeline::PageRun request;
  request.options = options;
  const std::array<const char*, 10> names = {"piano-vocal",   "satb-hymn",       "divisi-choir", "changing-keys",
                                             "evening-psalm", "marks-duet",      "pale-marks",   "percussion",
                                             "three-pages-1", "signs-over-notes"};
  std::vector<Array3<std::uint8_t>> pages;
  for (const char* name : names)
    pages.push_back(imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/" + name + ".png"));

  double load = 0, first = 0, rest = 0, again = 0, whole = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    pipeline::Processor processor(std::string(KYV_SOURCE_DIR) + "/models-dev", options);
    processor.prepare();
    const Clock::time_point loaded = Clock::now();
    run(processor, pages[0], request);
    const Clock::time_point first_done = Clock::now();
    for (std::size_t i = 1; i < pages.size(); ++i) run(processor, pages[i], request);
    const Clock::time_point all_done = Clock::now();
    run(processor, pages[0], request);
    again += ms(Clock::now() - all_done);
    load += ms(loaded - start);
    first += ms(first_done - loaded);
    rest += ms(all_done - first_done);
    whole += ms(all_done - start);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["load_ms"] = load / n;
  state.counters["first_page_ms"] = first / n;
  state.counters["first_again_ms"] = again / n;
  state.counters["later_page_ms"] = rest / n / static_cast<double>(pages.size() - 1);
  state.counters["pages_per_min"] = static_cast<double>(pages.size()) * 60000.0 / (whole / n);
  state.counters["peak_MiB"] = peak_mib();
  state.SetLabel(std::to_string(lanes) + (lanes == 1 ? " lane" : " lanes"));
}
BENCHMARK(BM_TenPages)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The same page run with the token loop stepping each staff alone (a decode
// batch of 1) and stepping the staves a worker holds together (the default
// batch), alternating in one process on the same cores: the whole page, Step
// 10 and the token loop's own time (summed over the decoder workers). Pages:
// the A4 sample, and the generated dense page or the one KYV_BENCH_PAGE
// names; KYV_BENCH_MODELS names a models directory
// other than the development models (one whose derived decoder graphs take a
// batch).
void BM_RunPageDecodeBatch(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  const bool other_page = state.range(1) != 0;
  const char* page_env = std::getenv("KYV_BENCH_PAGE");
  const std::string source(KYV_SOURCE_DIR);
  const std::string page = !other_page ? source + "/samples/piano-vocal.png"
                           : page_env  ? std::string(page_env)
                                       : source + "/tests/page_eval/pages/dense-four-00103001-t0.png";
  const char* models_env = std::getenv("KYV_BENCH_MODELS");
  const std::string models = models_env ? models_env : std::string(KYV_SOURCE_DIR) + "/models-dev";
  set_lanes(lanes);
  config::RunOptions options;
  options.inference_seam.cache = "";
  pipeline::Processor processor(models, options);
  pipeline::PageRun request;
  request.options = options;
  const Array3<std::uint8_t> image = imageio::load_rgb(page);
  processor.prepare();
  progress::callback_slot().store(&on_progress);
  const std::size_t batched = step10::kDecodeBatch;
  double page_ms[2] = {0, 0}, step10_ms[2] = {0, 0}, loop_ms[2] = {0, 0};
  for (auto _ : state) {
    for (int k = 0; k < 2; ++k) {
      step10::decode_batch_slot() = k == 0 ? 1 : batched;
      const std::uint64_t loop_before = step10::token_loop_nanoseconds().load();
      const Clock::time_point start = Clock::now();
      run(processor, image, request);
      const Clock::time_point end = Clock::now();
      page_ms[k] += ms(end - start);
      step10_ms[k] += ms(end - g_step10);
      loop_ms[k] += static_cast<double>(step10::token_loop_nanoseconds().load() - loop_before) * 1e-6;
    }
  }
  step10::decode_batch_slot() = batched;
  progress::callback_slot().store(nullptr);
  const double n = static_cast<double>(state.iterations());
  state.counters["page_ms_alone"] = page_ms[0] / n;
  state.counters["page_ms_together"] = page_ms[1] / n;
  state.counters["step10_ms_alone"] = step10_ms[0] / n;
  state.counters["step10_ms_together"] = step10_ms[1] / n;
  state.counters["loop_ms_alone"] = loop_ms[0] / n;
  state.counters["loop_ms_together"] = loop_ms[1] / n;
  state.counters["page_ratio"] = page_ms[1] / page_ms[0];
  state.counters["step10_ratio"] = step10_ms[1] / step10_ms[0];
  state.counters["loop_ratio"] = loop_ms[1] / loop_ms[0];
  state.SetLabel(std::string(other_page ? "dense page" : "piano-vocal") + ", " + std::to_string(lanes) +
                 (lanes == 1 ? " lane" : " lanes"));
}
BENCHMARK(BM_RunPageDecodeBatch)
    ->ArgsProduct({{1, 8}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
