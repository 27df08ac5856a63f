// The tiled segmentation of the prepared A4 sample page against running the
// same model (the trained net, its int8 form that the engine reads by default,
// and the stand-in) on the same distinct tiles straight through onnxruntime, in one
// process: tiles, batches and lanes as the engine makes them, each batch's
// input built from the page on its lane; the engine's side also finds the
// distinct tiles, reduces the scores to classes and stitches the page, with the inference cache off and on (on, it
// keeps no entry, so every batch still runs). Each iteration times both, one after the other; the counters are the best
// of each and the engine's overhead, at one lane also in the calling thread's processor time.
#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <time.h>
#include <string>
#include <vector>

#include "image/preprocess.hpp"
#include "ml/ort_session.hpp"
#include "ml/segmentation.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"

namespace {

using namespace kyv;
using Clock = std::chrono::steady_clock;
using Origin = std::pair<std::uint64_t, std::uint64_t>;

constexpr std::uint64_t kWindow = 320, kStride = 320, kHalo = 4;

// The development models' trained net (0), the stand-in the test models'
// generator makes (1), or the trained net's int8 form (2).
const char* const kModels[] = {"trained", "stand-in", "trained int8"};

std::string model_path(int model) {
  if (model == 1) return std::string(KYV_TEST_MODELS_DIR) + "/segnet_standin.onnx";
  return std::string(KYV_SOURCE_DIR) +
         (model == 2 ? "/models-dev/derived/segnet-int8.onnx" : "/models-dev/segnet.onnx");
}

const Array3<std::uint8_t>& page() {
  static const Array3<std::uint8_t> p =
      image::load_and_preprocess(std::string(KYV_SOURCE_DIR) + "/samples/piano-vocal.png", image::kBackgroundBlock)
          .resized;
  return p;
}

bool same_tile(const Array3<std::uint8_t>& p, Origin a, Origin b) {
  for (std::uint64_t y = 0; y < kWindow; ++y)
    if (std::memcmp(p.row(a.first + y) + a.second * 3, p.row(b.first + y) + b.second * 3, kWindow * 3) != 0)
      return false;
  return true;
}

// The tiles of distinct pixels, as the engine runs them once each.
std::vector<Origin> distinct_tiles(const Array3<std::uint8_t>& p) {
  std::vector<Origin> out;
  for (const Origin& o : ml::tile_grid(p.rows, p.cols, kWindow, kStride, kHalo).unique_origins)
    if (std::none_of(out.begin(), out.end(), [&](Origin k) { return same_tile(p, k, o); })) out.push_back(o);
  return out;
}

// Batch b's input as the engine builds it: channel planes of float pixels.
std::vector<float> batch_input(const Array3<std::uint8_t>& p, const std::vector<Origin>& tiles, std::size_t first,
                               std::size_t count) {
  std::vector<float> v;
  v.reserve(count * 3 * kWindow * kWindow);
  for (std::size_t i = first; i < first + count; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      for (std::uint64_t y = 0; y < kWindow; ++y) {
        const std::uint8_t* s = p.row(tiles[i].first + y) + tiles[i].second * 3 + k;
        for (std::uint64_t x = 0; x < kWindow; ++x) v.push_back(static_cast<float>(s[3 * x]));
      }
  return v;
}

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The calling thread's processor time: at one lane every batch runs there,
// and a busy machine disturbs it less than the wall clock.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

void BM_TiledOverDirect(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  const bool cached = state.range(1) != 0;
  const int which = static_cast<int>(state.range(2));
  const std::string path = model_path(which);
  ::unsetenv("KYV_THREADS");
  par::detail::thread_count_slot().store(static_cast<std::uint64_t>(lanes));
  par::kyv_set_segnet_units(lanes);
  par::kyv_set_segnet_batch_size(8);
  const auto& p = page();

  const auto dir = std::filesystem::temp_directory_path() / ("kyv-bench-tiles-" + std::to_string(::getpid()));
  std::optional<ml::infer_cache::Options> cache;
  // Entries are kept only for runs slower than this many ms per MB: none is.
  if (cached) cache = ml::infer_cache::Options{ml::infer_cache::Mode::on, dir.string(), 0, 1u << 30};
  ml::SegmentationModel model(ml::SegmentationModel::make_session(path, 1, false, cache));

  // The direct side: its own onnxruntime session, opened as the engine opens one.
  Ort::Session session = ml::open_ort_session(path);
  const std::string in_name = session.GetInputNameAllocated(0, Ort::AllocatorWithDefaultOptions()).get();
  const std::string out_name = session.GetOutputNameAllocated(0, Ort::AllocatorWithDefaultOptions()).get();
  const char* in_names[] = {in_name.c_str()};
  const char* out_names[] = {out_name.c_str()};

  const std::vector<Origin> tiles = distinct_tiles(p);
  const std::size_t units = static_cast<std::size_t>(par::kyv_segnet_units());
  const std::size_t size = std::max<std::size_t>(1, std::min<std::size_t>((tiles.size() + units - 1) / units, 8));
  const std::size_t batches = (tiles.size() + size - 1) / size;
  const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  auto direct = [&] {
    par::for_each_index_limited(batches, units, [&](std::size_t b) {
      const std::size_t first = b * size, count = std::min(tiles.size(), first + size) - first;
      std::vector<float> input = batch_input(p, tiles, first, count);
      const std::int64_t shape[] = {static_cast<std::int64_t>(count), 3, static_cast<std::int64_t>(kWindow),
                                    static_cast<std::int64_t>(kWindow)};
      Ort::Value in = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape, 4);
      benchmark::DoNotOptimize(session.Run(Ort::RunOptions{nullptr}, in_names, &in, 1, out_names, 1));
    });
  };

  model.class_map(p, kStride, kHalo);
  direct();
  double engine_best = 1e300, direct_best = 1e300, engine_cpu = 1e300, direct_cpu = 1e300;
  for (auto _ : state) {
    auto t = Clock::now();
    double c = thread_cpu_ms();
    benchmark::DoNotOptimize(model.class_map(p, kStride, kHalo));
    engine_cpu = std::min(engine_cpu, thread_cpu_ms() - c);
    engine_best = std::min(engine_best, ms_since(t));
    t = Clock::now();
    c = thread_cpu_ms();
    direct();
    direct_cpu = std::min(direct_cpu, thread_cpu_ms() - c);
    direct_best = std::min(direct_best, ms_since(t));
  }
  std::filesystem::remove_all(dir);
  state.counters["tiles"] = static_cast<double>(tiles.size());
  state.counters["engine_ms"] = engine_best;
  state.counters["direct_ms"] = direct_best;
  state.counters["overhead_pct"] = 100.0 * (engine_best / direct_best - 1.0);
  if (lanes == 1) state.counters["cpu_overhead_pct"] = 100.0 * (engine_cpu / direct_cpu - 1.0);
  state.SetLabel(std::string(kModels[which]) + ", " + std::to_string(lanes) + (lanes == 1 ? " lane" : " lanes") +
                 (cached ? ", cache on" : ", no cache"));
}
BENCHMARK(BM_TiledOverDirect)
    ->ArgsProduct({{1, 8}, {0, 1}, {0, 1, 2}})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
