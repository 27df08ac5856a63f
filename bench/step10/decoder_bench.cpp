// One staff's decode through the committed decoder with each graph choice
// (upstream, pruned, cross) at 1 and 4 intra-operation threads: the token
// loop alone over a kept encoder output (with the time per step), the whole
// staff (encoder and loop), and the encoder alone.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "step10/staff_decoder.hpp"

namespace {

using namespace kyv;

const char* const kGraphs[] = {"upstream", "pruned", "cross"};

const Array2<std::uint8_t>& staff() {
  static const auto canvas = imageio::load_gray_from_rgb(imageio::load_rgb(KYV_DECODER_STAFF));
  return canvas;
}

// One decoder per (graph, threads), opened outside the timed loops.
const step10::StaffDecoder& decoder(int graph, int threads) {
  static std::map<std::pair<int, int>, std::unique_ptr<step10::StaffDecoder>> open;
  auto& d = open[{graph, threads}];
  if (!d) {
    config::Step10Options options;
    options.decoder_graph = kGraphs[graph];
    options.intra = static_cast<std::uint64_t>(threads);
    d = std::make_unique<step10::StaffDecoder>(
        step10::open_encoder(KYV_DECODER_MODELS_DIR, static_cast<std::uint64_t>(threads), false, std::nullopt),
        step10::open_decoder(KYV_DECODER_MODELS_DIR, options, std::nullopt));
  }
  return *d;
}

void label(benchmark::State& state) {
  state.SetLabel(std::string(kGraphs[state.range(0)]) + ", " + std::to_string(state.range(1)) + " threads");
}

void BM_TokenLoop(benchmark::State& state) {
  const auto& d = decoder(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const auto encoded = d.encode(staff());
  std::int64_t steps = 0;
  for (auto _ : state) {
    auto reading = step10::decode_tokens(d.decoder(), encoded, d.max_steps());
    steps = reading.steps;
    benchmark::DoNotOptimize(reading);
  }
  state.counters["steps"] = static_cast<double>(steps);
  // Seconds per step: the inverse of steps decoded per second.
  state.counters["per_step"] = benchmark::Counter(
      static_cast<double>(steps), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  label(state);
}

void BM_StaffDecode(benchmark::State& state) {
  const auto& d = decoder(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) benchmark::DoNotOptimize(d.decode(staff()));
  label(state);
}

void BM_Encoder(benchmark::State& state) {
  const auto& d = decoder(2, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(d.encode(staff()));
  state.SetLabel(std::to_string(state.range(0)) + " threads");
}

void graphs_and_threads(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 4})
    for (int graph = 0; graph < 3; ++graph) b->Args({graph, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(BM_TokenLoop)->Apply(graphs_and_threads);
BENCHMARK(BM_StaffDecode)->Apply(graphs_and_threads);
BENCHMARK(BM_Encoder)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
