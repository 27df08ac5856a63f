// One staff's decode through the committed decoder with each graph choice
// (upstream, pruned, cross) at 1 and 4 intra-operation threads: the token
// loop alone over a kept encoder output (with the time per step), the whole
// staff (encoder and loop), and the encoder alone.
#include <benchmark/benchmark.h>
#include <onnxruntime_cxx_api.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "ml/ort_session.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/decode/staff_decoder.hpp"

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

// The token loops of sixteen staves (the four fixture staves four times, as
// many as a dense page of four four-staff systems has), cross graphs, one
// thread: each staff stepped alone, then the staves stepped together in
// batches of the raw decode's size, then the same graph runs straight through
// onnxruntime both ways (the same batches, steps and shapes, the caches moved
// from run to run, the staves that ended copied out of the batch; no choice of
// tokens, no clef rule, the fixed buffers made once at their largest). Each
// iteration times all four, one after the other; the counters are the best of
// each.
namespace direct {

struct Graph {
  std::unique_ptr<Ort::Session> session;
  std::vector<std::string> inputs, outputs;
  std::vector<const char*> in_names, out_names;
};

Graph open(const std::string& path) {
  // The session as the engine opens one: one thread each way, deterministic.
  Graph g;
  g.session = std::make_unique<Ort::Session>(ml::open_ort_session(path));
  Ort::AllocatorWithDefaultOptions alloc;
  for (std::size_t i = 0; i < g.session->GetInputCount(); ++i)
    g.inputs.push_back(g.session->GetInputNameAllocated(i, alloc).get());
  for (std::size_t i = 0; i < g.session->GetOutputCount(); ++i)
    g.outputs.push_back(g.session->GetOutputNameAllocated(i, alloc).get());
  for (const auto& n : g.inputs) g.in_names.push_back(n.c_str());
  for (const auto& n : g.outputs) g.out_names.push_back(n.c_str());
  return g;
}

// Made once the API is set up (open does that).
const Ort::MemoryInfo& cpu() {
  static const Ort::MemoryInfo info = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  return info;
}

// A [rows, ...] float tensor owning a copy of the rows `keep` names.
struct Owned {
  std::vector<float> values;
  std::vector<std::int64_t> shape;
};

Owned keep_rows(const Ort::Value& v, const std::vector<std::size_t>& keep) {
  auto info = v.GetTensorTypeAndShapeInfo();
  Owned o{{}, info.GetShape()};
  const std::size_t per = info.GetElementCount() / static_cast<std::size_t>(o.shape[0]);
  const float* data = v.GetTensorData<float>();
  for (std::size_t k : keep) o.values.insert(o.values.end(), data + k * per, data + (k + 1) * per);
  o.shape[0] = static_cast<std::int64_t>(keep.size());
  return o;
}

// The graph runs of one batch of staves: staff k takes runs[k] steps.
void run_batch(Graph& plain, Graph& cross, const std::vector<const step10::StaffDecoder::Encoded*>& staves,
               std::vector<std::int64_t> runs) {
  const std::int64_t seq = staves.front()->seq, hidden = staves.front()->hidden;
  const std::size_t caches = plain.outputs.size() - 6;
  std::vector<bool> fixed(caches, true);  // the caches the cross graph gives nothing back for
  for (std::size_t o = 6; o < cross.outputs.size(); ++o) fixed[std::stoul(cross.outputs[o].substr(9))] = false;
  std::vector<const step10::StaffDecoder::Encoded*> active = staves;
  std::vector<Owned> carried(caches);
  for (auto& c : carried) c.shape = {static_cast<std::int64_t>(active.size()), 8, 0, 64};
  // A cache the batch keeps whole moves from a run's outputs to the next
  // run's inputs; one that loses rows is copied (and step 1's, for the buffers).
  std::vector<Ort::Value> moved;
  for (std::size_t k = 0; k < caches; ++k) moved.emplace_back(nullptr);
  std::vector<bool> is_moved(caches, false);
  std::vector<Owned> buffers(caches);
  std::int64_t rows = 0;
  for (std::int64_t i = 0; !active.empty(); ++i) {
    const auto b = static_cast<std::int64_t>(active.size());
    const bool crossing = i >= 2;
    Graph& g = crossing ? cross : plain;
    std::vector<std::int64_t> fed(active.size(), 1), step{i}, cross_len{rows + i - 1};
    std::vector<float> context;
    for (const auto* s : active)
      context.insert(context.end(), s->values.begin(), s->values.begin() + (i == 0 ? seq : 1) * hidden);
    std::vector<Ort::Value> in;
    const std::int64_t fed_shape[] = {b, 1}, one[] = {1}, context_shape[] = {b, i == 0 ? seq : 1, hidden};
    for (const auto& name : g.inputs) {
      if (name == "context")
        in.push_back(Ort::Value::CreateTensor<float>(cpu(), context.data(), context.size(), context_shape, 3));
      else if (name == "cache_len")
        in.push_back(Ort::Value::CreateTensor<std::int64_t>(cpu(), step.data(), 1, one, 1));
      else if (name == "cross_len")
        in.push_back(Ort::Value::CreateTensor<std::int64_t>(cpu(), cross_len.data(), 1, one, 1));
      else if (name.starts_with("cache_in")) {
        const std::size_t k = std::stoul(name.substr(8));
        if (!(crossing && fixed[k]) && is_moved[k]) {
          in.push_back(std::move(moved[k]));
          continue;
        }
        Owned& c = crossing && fixed[k] ? buffers[k] : carried[k];
        in.push_back(Ort::Value::CreateTensor<float>(cpu(), c.values.data(), c.values.size(), c.shape.data(), 4));
      } else
        in.push_back(Ort::Value::CreateTensor<std::int64_t>(cpu(), fed.data(), fed.size(), fed_shape, 2));
    }
    auto out = g.session->Run(Ort::RunOptions{nullptr}, g.in_names.data(), in.data(), in.size(), g.out_names.data(),
                              g.out_names.size());
    std::vector<std::size_t> going;
    for (std::size_t k = 0; k < active.size(); ++k)
      if (i + 1 < runs[k]) going.push_back(k);
    for (std::size_t o = 6; o < g.outputs.size(); ++o) {
      const std::size_t k = std::stoul(g.outputs[o].substr(9));
      is_moved[k] = going.size() == active.size() && i != 1;
      if (is_moved[k])
        moved[k] = std::move(out[o]);
      else
        carried[k] = keep_rows(out[o], going);
    }
    if (i == 1) {
      // The fixed buffers at their largest: R rows, then padding.
      for (std::size_t k = 0; k < caches; ++k) {
        if (!fixed[k]) continue;
        const Owned& c = carried[k];
        rows = c.shape[2];
        const std::int64_t capacity = rows + 640;
        Owned buffer{std::vector<float>(static_cast<std::size_t>(c.shape[0] * 8 * capacity * 64)),
                     {c.shape[0], 8, capacity, 64}};
        for (std::int64_t h = 0; h < c.shape[0] * 8; ++h)
          std::copy_n(c.values.data() + h * rows * 64, rows * 64, buffer.values.data() + h * capacity * 64);
        buffers[k] = std::move(buffer);
      }
    } else if (i > 1 && going.size() < active.size()) {
      for (std::size_t k = 0; k < caches; ++k) {
        if (!fixed[k]) continue;
        Owned& buf = buffers[k];
        const std::size_t per = buf.values.size() / static_cast<std::size_t>(buf.shape[0]);
        Owned kept{{}, buf.shape};
        for (std::size_t n : going)
          kept.values.insert(kept.values.end(), buf.values.begin() + n * per, buf.values.begin() + (n + 1) * per);
        kept.shape[0] = static_cast<std::int64_t>(going.size());
        buf = std::move(kept);
      }
    }
    std::vector<const step10::StaffDecoder::Encoded*> left;
    std::vector<std::int64_t> left_runs;
    for (std::size_t k : going) {
      left.push_back(active[k]);
      left_runs.push_back(runs[k]);
    }
    active = std::move(left);
    runs = std::move(left_runs);
  }
}

}  // namespace direct

void BM_StavesTogether(benchmark::State& state) {
  const auto& d = decoder(2, 1);
  std::vector<step10::StaffDecoder::Encoded> encoded;
  for (int copy = 0; copy < 4; ++copy)
    for (const char* name : {"staff-1.png", "staff-2.png", "staff-3.png", "staff-4.png"})
      encoded.push_back(
          d.encode(imageio::load_gray_from_rgb(imageio::load_rgb(std::string(KYV_DECODER_FIXTURES) + "/" + name))));
  std::vector<const step10::StaffDecoder::Encoded*> staves;
  for (const auto& e : encoded) staves.push_back(&e);
  const std::size_t batch = step10::kDecodeBatch;
  // Graph runs per staff: a step for each row, and one for the "EOS".
  std::vector<std::int64_t> runs;
  std::int64_t steps = 0;
  for (const auto* e : staves) {
    const auto r = step10::decode_tokens(d.decoder(), *e, d.max_steps());
    runs.push_back(r.steps < d.max_steps() ? r.steps + 1 : r.steps);
    steps += runs.back();
  }
  auto plain = direct::open(step10::derived_model_path(KYV_DECODER_MODELS_DIR, step10::kPrunedDecoderFile));
  auto cross = direct::open(step10::derived_model_path(KYV_DECODER_MODELS_DIR, step10::kCrossDecoderFile));
  auto direct_run = [&](std::size_t most) {
    for (std::size_t first = 0; first < staves.size(); first += most) {
      const std::size_t last = std::min(staves.size(), first + most);
      direct::run_batch(plain, cross, {staves.begin() + first, staves.begin() + last},
                        {runs.begin() + first, runs.begin() + last});
    }
  };
  double best[4] = {1e300, 1e300, 1e300, 1e300};
  auto timed = [&](int k, auto&& body) {
    const auto t = std::chrono::steady_clock::now();
    body();
    best[k] =
        std::min(best[k], std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count());
  };
  for (auto _ : state) {
    timed(0,
          [&] { benchmark::DoNotOptimize(step10::decode_tokens_together(d.decoder(), staves, d.max_steps(), {}, 1)); });
    timed(1, [&] {
      benchmark::DoNotOptimize(step10::decode_tokens_together(d.decoder(), staves, d.max_steps(), {}, batch));
    });
    timed(2, [&] { direct_run(1); });
    timed(3, [&] { direct_run(batch); });
  }
  state.counters["staves"] = static_cast<double>(staves.size());
  state.counters["graph_runs"] = static_cast<double>(steps);
  state.counters["alone_ms"] = best[0];
  state.counters["together_ms"] = best[1];
  state.counters["direct_alone_ms"] = best[2];
  state.counters["direct_together_ms"] = best[3];
  state.counters["together_over_alone"] = best[1] / best[0];
  state.counters["alone_over_direct"] = best[0] / best[2];
  state.counters["together_over_direct"] = best[1] / best[3];
  state.SetLabel("cross, 1 thread, batches of " + std::to_string(batch));
}
BENCHMARK(BM_StavesTogether)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
