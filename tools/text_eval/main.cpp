// kyv-text-eval: runs a page-text model on prepared input tensors through the
// engine's session layer and times the runs, for the text models' measures
// (tools/text_train/measure.py prepares the inputs and reads the outputs).
//
//   kyv-text-eval --model FILE --inputs DIR --out DIR [--argmax] [--lanes N] [--repeat N] [--charset]
//
// Every DIR/*.in is one float32 tensor: a little-endian int64 rank, the
// int64 dimensions, then the values. Each is run alone (a batch as the file
// gives it) and its first output is written to OUT/<name>.out in the same
// form; with --argmax the run asks for the last-axis argmax reduction and
// writes the indices (as float32) and then the maxima, each in that form.
// With --lanes N, N threads share the one session and take inputs in turn,
// as the engine's worker lanes do; every session has one intra-op thread.
// One JSON line on standard output gives the runs, the wall time and the
// mean time of one run; --charset prints the model's "character" metadata
// length instead of running anything.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ml/sessions.hpp"

namespace {

namespace fs = std::filesystem;

struct Input {
  std::string name;
  kyv::ml::Tensor tensor;
};

kyv::ml::Tensor read_tensor(const fs::path& path, const std::string& input_name) {
  std::ifstream in(path, std::ios::binary);
  std::int64_t rank = 0;
  if (!in.read(reinterpret_cast<char*>(&rank), sizeof rank) || rank < 0 || rank > 8)
    throw std::runtime_error("cannot read the rank of " + path.string() + ".");
  std::vector<std::int64_t> shape(static_cast<std::size_t>(rank));
  if (!in.read(reinterpret_cast<char*>(shape.data()), static_cast<std::streamsize>(rank * 8)))
    throw std::runtime_error("cannot read the shape of " + path.string() + ".");
  const auto count = kyv::ml::element_count(shape);
  if (!count || *count > (std::uint64_t{1} << 32))
    throw std::runtime_error("the shape of " + path.string() + " is not a tensor this tool reads.");
  std::vector<float> values(static_cast<std::size_t>(*count));
  if (!in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(values.size() * 4)))
    throw std::runtime_error(path.string() + " holds fewer values than its shape says.");
  return kyv::ml::f32_tensor(input_name, shape, values);
}

void write_tensor(std::ofstream& out, const kyv::ml::Tensor& t) {
  const auto rank = static_cast<std::int64_t>(t.shape.size());
  out.write(reinterpret_cast<const char*>(&rank), sizeof rank);
  out.write(reinterpret_cast<const char*>(t.shape.data()), static_cast<std::streamsize>(rank * 8));
  if (t.dtype == kyv::ml::DType::f32) {
    auto c = t.content();
    out.write(reinterpret_cast<const char*>(c.data()), static_cast<std::streamsize>(c.size()));
  } else if (t.dtype == kyv::ml::DType::i64) {
    for (std::int64_t v : kyv::ml::values_of<std::int64_t>(t)) {
      const auto f = static_cast<float>(v);
      out.write(reinterpret_cast<const char*>(&f), sizeof f);
    }
  } else {
    throw std::runtime_error("the model answered a tensor that is neither float32 nor int64.");
  }
}

struct Options {
  std::string model, inputs, out;
  bool argmax = false, charset = false;
  int lanes = 1, repeat = 1;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error(a + " needs a value.");
      return argv[++i];
    };
    if (a == "--model")
      o.model = value();
    else if (a == "--inputs")
      o.inputs = value();
    else if (a == "--out")
      o.out = value();
    else if (a == "--argmax")
      o.argmax = true;
    else if (a == "--charset")
      o.charset = true;
    else if (a == "--lanes")
      o.lanes = std::stoi(value());
    else if (a == "--repeat")
      o.repeat = std::stoi(value());
    else
      throw std::runtime_error("unknown argument " + a + ".");
  }
  if (o.model.empty() || (!o.charset && o.inputs.empty()))
    throw std::runtime_error(
        "usage: kyv-text-eval --model FILE --inputs DIR [--out DIR] [--argmax] [--lanes N]"
        " [--repeat N] [--charset]");
  if (o.lanes < 1 || o.lanes > 64 || o.repeat < 1) throw std::runtime_error("--lanes and --repeat must be positive.");
  return o;
}

int run(const Options& o) {
  const kyv::ml::SessionConfig config = kyv::ml::session_config(1, false);
  if (o.charset) {
    const auto s = kyv::ml::make_session_with_charset(o.model, config, std::nullopt);
    std::printf("{\"charset_bytes\": %zu}\n", s.charset.size());
    return 0;
  }
  kyv::ml::SessionPtr session = kyv::ml::make_ort_session(o.model, config);
  if (session->input_names().empty() || session->output_names().empty())
    throw std::runtime_error("the model declares no input or output name.");
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(o.inputs))
    if (e.path().extension() == ".in") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<Input> inputs;
  for (const auto& f : files) inputs.push_back({f.stem().string(), read_tensor(f, session->input_names()[0])});
  if (!o.out.empty()) fs::create_directories(o.out);

  const std::vector<std::string> wanted{session->output_names()[0]};
  const auto reduction = o.argmax ? kyv::ml::Reduction::last_axis_argmax : kyv::ml::Reduction::none;
  std::atomic<std::size_t> next{0};
  std::atomic<long long> run_ns{0};
  std::mutex failed_mutex;
  std::exception_ptr failed;
  const std::size_t total = inputs.size() * static_cast<std::size_t>(o.repeat);
  auto worker = [&] {
    try {
      for (std::size_t k = next++; k < total; k = next++) {
        const Input& in = inputs[k % inputs.size()];
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<kyv::ml::Tensor> outs = session->run({in.tensor}, wanted, reduction);
        run_ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
        if (!o.out.empty() && k < inputs.size()) {
          std::ofstream out(fs::path(o.out) / (in.name + ".out"), std::ios::binary);
          for (const auto& t : outs) write_tensor(out, t);
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(failed_mutex);
      if (!failed) failed = std::current_exception();
    }
  };
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int i = 1; i < o.lanes; ++i) threads.emplace_back(worker);
  worker();
  for (auto& t : threads) t.join();
  if (failed) std::rethrow_exception(failed);
  const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double n = static_cast<double>(std::max<std::size_t>(total, 1));
  std::printf("{\"runs\": %zu, \"lanes\": %d, \"wall_ms\": %.3f, \"wall_ms_per_run\": %.3f, \"run_ms\": %.3f}\n", total,
              o.lanes, wall, wall / n, static_cast<double>(run_ns.load()) / 1e6 / n);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kyv-text-eval: %s\n", e.what());
    return 1;
  }
}
