// A page's model work against its time: one page read by a Processor made
// afresh, on one lane with the inference cache off, while onnxruntime
// profiles every session. From the profiles' operators it counts the
// multiply-adds of the matrix operators (convolutions, matrix products, their
// fused and quantised forms), per model and in all, beside the operators'
// own time (inflated by the profiling) and the page's wall time, timed apart
// without profiles. Run it pinned to one core
// (`taskset -c N`) with bench_ml's MatMulRate on the same core: GMAC_per_s
// over that rate is the share of one core's matrix rate the page reaches.
// The first page of a process is what is counted: its sessions' first runs
// are part of what a fresh page costs. KYV_BENCH_KEEP_PROFILES set keeps the
// profiles' folder (its name goes to stderr).
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "imageio/imageio.hpp"
#include "ml/session_config.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"
#include "pipeline/processor.hpp"

namespace {

using namespace kyv;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

using Shape = std::vector<std::int64_t>;

double product(const Shape& s) {
  double p = 1.0;
  for (const std::int64_t d : s) p *= static_cast<double>(d);
  return p;
}

std::vector<Shape> shapes_of(const nlohmann::json& list) {
  std::vector<Shape> out;
  if (!list.is_array()) return out;
  for (const nlohmann::json& entry : list) {
    Shape s;
    // Each entry is one object {"float": [dims]} (or another element type).
    for (const auto& [type, dims] : entry.items())
      for (const nlohmann::json& d : dims) s.push_back(d.get<std::int64_t>());
    out.push_back(s);
  }
  return out;
}

// The output channels of a convolution's output in its layout: the second
// dimension, times the block of a blocked (NCHWc) output.
double out_channels(const Shape& out, bool channels_last) {
  if (out.size() < 2) return 1.0;
  if (channels_last) return static_cast<double>(out.back());
  if (out.size() == 5) return static_cast<double>(out[1] * out[4]);
  return static_cast<double>(out[1]);
}

// The multiply-adds of one operator run; 0 for the operators that are not
// convolutions or matrix products.
double multiply_adds(const std::string& op, const std::vector<Shape>& in, const std::vector<Shape>& out) {
  if (in.empty() || out.empty() || out[0].empty()) return 0.0;
  const Shape& y = out[0];
  const auto weight_at = [&](std::size_t i) -> const Shape* { return i < in.size() ? &in[i] : nullptr; };
  if (op == "Conv" || op == "FusedConv" || op == "NhwcFusedConv" || op == "NhwcConv" || op == "ConvInteger" ||
      op == "QLinearConv") {
    const Shape* w = weight_at(op == "QLinearConv" ? 3 : 1);
    if (w == nullptr || w->empty()) return 0.0;
    const bool last = op.rfind("Nhwc", 0) == 0 ||
                      (op == "QLinearConv" && in[0].size() == 4 && y.size() == 4 && y[3] == (*w)[0] && y[1] != (*w)[0]);
    // Every output value sums (input channels per group) x (kernel) products:
    // the weight's size over the output channels.
    return product(y) * product(*w) / out_channels(y, last);
  }
  if (op == "ConvTranspose") {
    const Shape* w = weight_at(1);
    if (w == nullptr || w->empty()) return 0.0;
    return product(in[0]) * product(*w) / static_cast<double>((*w)[0]);
  }
  if (op == "MatMul" || op == "FusedMatMul" || op == "MatMulInteger" || op == "QLinearMatMul" ||
      op == "MatMulIntegerToFloat" || op == "DynamicQuantizeMatMul") {
    const Shape& a = in[0];
    if (a.empty()) return 0.0;
    return product(y) * static_cast<double>(a.back());
  }
  if (op == "Gemm" || op == "FusedGemm" || op == "QGemm") {
    const Shape& a = in[0];
    if (a.size() != 2 || y.size() != 2) return 0.0;
    return product(y) * product(a) / static_cast<double>(y[0]);
  }
  return 0.0;
}

struct ModelWork {
  double macs = 0.0;
  double matrix_us = 0.0;  // the matrix operators' own time
  double all_us = 0.0;     // every operator's
  std::uint64_t runs = 0;
};

// The model's name from a profile file "<model>_<yyyy-mm-dd>_<time>.json".
std::string model_of(const fs::path& file) {
  const std::string stem = file.stem().string();
  std::smatch date;
  if (std::regex_search(stem, date, std::regex("_[0-9]{4}-[0-9]{2}-[0-9]{2}_")))
    return stem.substr(0, static_cast<std::size_t>(date.position(0)));
  return stem;
}

void add_profile(const fs::path& file, std::map<std::string, ModelWork>& work) {
  std::ifstream in(file);
  const nlohmann::json events = nlohmann::json::parse(in, nullptr, false);
  if (!events.is_array()) return;
  ModelWork& w = work[model_of(file)];
  for (const nlohmann::json& e : events) {
    if (!e.is_object() || e.value("cat", "") != "Node") continue;
    const std::string name = e.value("name", "");
    if (name.size() < 12 || name.compare(name.size() - 12, 12, "_kernel_time") != 0) continue;
    const nlohmann::json& args = e["args"];
    const std::string op = args.value("op_name", "");
    const double us = e.value("dur", 0.0);
    const double macs = multiply_adds(op, shapes_of(args.value("input_type_shape", nlohmann::json())),
                                      shapes_of(args.value("output_type_shape", nlohmann::json())));
    w.all_us += us;
    if (macs > 0.0) {
      w.macs += macs;
      w.matrix_us += us;
    }
  }
  for (const nlohmann::json& e : events)
    if (e.is_object() && e.value("cat", "") == "Session" && e.value("name", "") == "model_run") ++w.runs;
}

void BM_PageModelWork(benchmark::State& state, const std::string& page) {
  ::unsetenv("KYV_THREADS");
  par::detail::thread_count_slot().store(1);
  par::kyv_set_segnet_units(1);
  par::kyv_set_segnet_batch_size(8);
  par::kyv_set_decode_units(1);
  par::detail::ensure_workers();
  config::RunOptions options;
  options.inference_seam.cache = "";
  pipeline::PageRun request;
  request.options = options;
  const Array3<std::uint8_t> image = imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/" + page);

  std::map<std::string, ModelWork> work;
  double page_s = 0.0;
  for (auto _ : state) {
    std::string dir_template = (fs::temp_directory_path() / "model-work-XXXXXX").string();
    if (::mkdtemp(dir_template.data()) == nullptr) {
      state.SkipWithError("no temporary folder for the profiles");
      return;
    }
    const fs::path dir(dir_template);
    ml::profile_sessions_to((dir / "").string());
    {
      pipeline::Processor processor(std::string(KYV_SOURCE_DIR) + "/models-dev", options);
      processor.prepare();
      benchmark::DoNotOptimize(processor.run_page(image, request));
    }  // the sessions close here and write their profiles
    ml::profile_sessions_to("");
    for (const fs::directory_entry& f : fs::directory_iterator(dir))
      if (f.path().extension() == ".json") add_profile(f.path(), work);
    if (std::getenv("KYV_BENCH_KEEP_PROFILES") == nullptr)
      fs::remove_all(dir);
    else
      std::fprintf(stderr, "model work: the profiles are kept in %s\n", dir.c_str());
    // The profiles' own bookkeeping slows the many small runs of the token
    // loop, so the page is timed again, unprofiled, by a Processor of its own.
    pipeline::Processor processor(std::string(KYV_SOURCE_DIR) + "/models-dev", options);
    processor.prepare();
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(processor.run_page(image, request));
    page_s += std::chrono::duration<double>(Clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  double macs = 0.0, matrix_us = 0.0, all_us = 0.0;
  for (const auto& [model, w] : work) {
    macs += w.macs;
    matrix_us += w.matrix_us;
    all_us += w.all_us;
    state.counters[model + "_GMAC"] = w.macs / n / 1e9;
    state.counters[model + "_op_ms"] = w.all_us / n / 1e3;
    state.counters[model + "_runs"] = static_cast<double>(w.runs) / n;
    if (w.matrix_us > 0) state.counters[model + "_GMAC_per_op_s"] = w.macs / (w.matrix_us * 1e-6) / 1e9;
  }
  state.counters["GMAC"] = macs / n / 1e9;
  state.counters["page_ms"] = page_s / n * 1e3;
  state.counters["model_op_ms"] = all_us / n / 1e3;
  state.counters["GMAC_per_s"] = macs / page_s / 1e9;
  if (matrix_us > 0) state.counters["GMAC_per_matrix_op_s"] = macs / (matrix_us * 1e-6) / 1e9;
}

BENCHMARK_CAPTURE(BM_PageModelWork, piano_vocal, std::string("samples/piano-vocal.png"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PageModelWork, satb_hymn, std::string("samples/satb-hymn.png"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_PageModelWork, dense, std::string("tests/page_eval/pages/dense-four-00103001-t0.png"))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);

}  // namespace
