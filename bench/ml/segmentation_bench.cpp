// Tiled segmentation of a 1917 x 1917 page through the stand-in net on 1 and
// 8 lanes, with the cache off and with every batch answered from it; and the
// cost of a run's cache key (the digest of a batch of tiles).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "ml/cache_key.hpp"
#include "ml/segmentation.hpp"
#include "par/lanes.hpp"

namespace {

using namespace kyv;

constexpr std::size_t kSide = 1917;

Array3<std::uint8_t> page() {
  Array3<std::uint8_t> p(kSide, kSide, 3, 255);
  for (std::size_t y = 60; y < kSide; y += 41)
    for (std::size_t x = 20; x < kSide - 20; ++x)
      for (int k = 0; k < 3; ++k) p.at(y, x, k) = k == 2 ? 255 : 0;
  for (std::size_t x = 30; x < kSide; x += 67)
    for (std::size_t y = 40; y < kSide - 40; ++y)
      for (int k = 0; k < 3; ++k) p.at(y, x, k) = 0;
  return p;
}

std::string model_path() { return std::string(KYV_TEST_MODELS_DIR) + "/segnet_standin.onnx"; }

void set_lanes(int lanes) {
  ::unsetenv("KYV_THREADS");
  par::detail::thread_count_slot().store(8);
  par::kyv_set_segnet_units(lanes);
  par::kyv_set_segnet_batch_size(8);
}

void BM_SegmentPage(benchmark::State& state) {
  const int lanes = static_cast<int>(state.range(0));
  const bool cached = state.range(1) != 0;
  set_lanes(lanes);
  const auto dir = std::filesystem::temp_directory_path() / ("kyv-bench-cache-" + std::to_string(::getpid()));
  std::optional<ml::infer_cache::Options> cache;
  if (cached) cache = ml::infer_cache::Options{ml::infer_cache::Mode::on, dir.string(), 0, 0};
  ml::SegmentationModel model(ml::SegmentationModel::make_session(model_path(), 1, false, cache));
  const auto p = page();
  model.segment(p, 320, 4);  // fills the cache when there is one
  for (auto _ : state) benchmark::DoNotOptimize(model.segment(p, 320, 4));
  std::filesystem::remove_all(dir);
  state.SetLabel(std::to_string(lanes) + (lanes == 1 ? " lane" : " lanes") + (cached ? ", cached" : ", no cache"));
}
BENCHMARK(BM_SegmentPage)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// One batch of `tiles` 320 x 320 three-channel float tiles, as a run keys it.
void BM_CacheKeyPerBatch(benchmark::State& state) {
  const auto tiles = static_cast<std::int64_t>(state.range(0));
  ml::Tensor t;
  t.name = "image";
  t.shape = {tiles, 3, 320, 320};
  t.bytes.assign(static_cast<std::size_t>(tiles) * 3 * 320 * 320 * 4, 7);
  const std::vector<ml::Tensor> in = {t};
  const std::string id = ml::infer_cache::synthetic_session_identity("bench").text;
  for (auto _ : state)
    benchmark::DoNotOptimize(ml::infer_cache::cache_key(id, in, {"scores"}, ml::Reduction::class_argmax));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(t.bytes.size()));
}
BENCHMARK(BM_CacheKeyPerBatch)->Arg(1)->Arg(7)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
