// The one-core matrix rate of onnxruntime: one MatMul of two fed f32
// matrices (the test models' matmul.onnx) through a session opened as the
// engine opens one (one thread each way), for square products of 256, 512
// and 1024 and an encoder layer's product (160 rows of 256 by 1024). The
// counter GMAC_per_s is the multiply-adds per second of wall time: what a
// page's model work (its multiply-adds over its time) is held against.
#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ml/ort_session.hpp"

namespace {

using namespace kyv;

std::vector<float> filled(std::size_t count, std::uint32_t seed) {
  std::vector<float> v(count);
  for (float& x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = static_cast<float>(seed >> 8) / static_cast<float>(1u << 24) - 0.5f;
  }
  return v;
}

void BM_MatMulRate(benchmark::State& state) {
  const std::int64_t m = state.range(0), k = state.range(1), n = state.range(2);
  Ort::Session session = ml::open_ort_session(std::string(KYV_TEST_MODELS_DIR) + "/matmul.onnx");
  std::vector<float> a = filled(static_cast<std::size_t>(m * k), 1), b = filled(static_cast<std::size_t>(k * n), 2);
  const auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  const std::int64_t a_shape[] = {m, k}, b_shape[] = {k, n};
  std::vector<Ort::Value> in;
  in.push_back(Ort::Value::CreateTensor<float>(memory, a.data(), a.size(), a_shape, 2));
  in.push_back(Ort::Value::CreateTensor<float>(memory, b.data(), b.size(), b_shape, 2));
  const char* in_names[] = {"a", "b"};
  const char* out_names[] = {"y"};
  for (auto _ : state)
    benchmark::DoNotOptimize(session.Run(Ort::RunOptions{nullptr}, in_names, in.data(), 2, out_names, 1));
  state.counters["GMAC_per_s"] =
      benchmark::Counter(static_cast<double>(m * k * n) * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
  state.SetLabel(std::to_string(m) + " x " + std::to_string(k) + " by " + std::to_string(n) + ", 1 thread");
}
BENCHMARK(BM_MatMulRate)
    ->Args({256, 256, 256})
    ->Args({512, 512, 512})
    ->Args({1024, 1024, 1024})
    ->Args({160, 256, 1024})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
