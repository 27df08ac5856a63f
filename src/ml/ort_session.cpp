#include "ml/ort_session.hpp"

#include <malloc.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include "ml/cache_key.hpp"
#include "ml/sessions.hpp"
#include "ml/tensor_blocks.hpp"

namespace kyv::ml {
namespace {

constexpr std::uint32_t kOrtApiVersion = 28;

void init_ort_api() {
  static std::once_flag once;
  std::call_once(once, [] {
    const OrtApi* api = OrtGetApiBase()->GetApi(kOrtApiVersion);
    if (api == nullptr) throw std::runtime_error("onnxruntime does not offer API version 28.");
    Ort::InitApi(api);
  });
}

struct ProviderLog {
  std::mutex mutex;
  std::vector<ProviderRequest> requests;
  bool told = false;
};

ProviderLog& provider_log() {
  static ProviderLog log;
  return log;
}

// Every execution provider goes through here: the request is recorded, and a
// provider this onnxruntime lacks leaves the session on the CPU.
void append_provider(Ort::SessionOptions& options, const std::string& name, const std::vector<std::string>& keys,
                     const std::vector<std::string>& values) {
  std::unordered_map<std::string, std::string> map;
  for (std::size_t i = 0; i < keys.size(); ++i) map[keys[i]] = values[i];
  bool appended = true;
  std::string why;
  try {
    options.AppendExecutionProvider(name, map);
  } catch (const Ort::Exception& e) {
    appended = false;
    why = e.what();
    while (!why.empty() && (why.back() == ' ' || why.back() == '.')) why.pop_back();
  }
  auto& log = provider_log();
  std::lock_guard lock(log.mutex);
  log.requests.push_back({name, keys, values, appended});
  if (!appended && !log.told) {
    log.told = true;
    std::fprintf(stderr, "ml: the %s execution provider is not available here (%s); the models run on the CPU\n",
                 name.c_str(), why.c_str());
  }
}

ONNXTensorElementDataType ort_type(ml::DType d) {
  switch (d) {
    case ml::DType::f32:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT;
    case ml::DType::i64:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64;
    case ml::DType::u8:
      return ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL;
  }
  throw std::runtime_error("unknown ml::DType");
}

ml::DType engine_type(ONNXTensorElementDataType t) {
  switch (t) {
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT:
      return ml::DType::f32;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64:
      return ml::DType::i64;
    case ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL:
      return ml::DType::u8;
    default:
      throw std::runtime_error("unsupported ORT output element type");
  }
}

std::vector<std::string> names_of(const Ort::Session& s, bool inputs) {
  Ort::AllocatorWithDefaultOptions allocator;
  const std::size_t n = inputs ? s.GetInputCount() : s.GetOutputCount();
  std::vector<std::string> names;
  names.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    auto name = inputs ? s.GetInputNameAllocated(i, allocator) : s.GetOutputNameAllocated(i, allocator);
    names.emplace_back(name.get());
  }
  return names;
}

ml::SessionPtr wrap_for_cache(ml::SessionPtr session, const std::string& path, const SessionConfig& config,
                              const infer_cache::Options& cache) {
  const auto identity = infer_cache::session_identity(path, config);
  return infer_cache::make_caching_session(std::move(session), identity.text, cache, infer_cache::model_label(path));
}

// The tensors of every session's runs. An arena grown by doubling held
// twice what a page's runs use at once, and more as page shapes varied.
struct TensorAllocator {
  OrtAllocator base{};
  TensorBlocks blocks{kKeptTensorBytes};
  Ort::MemoryInfo info = Ort::MemoryInfo::CreateCpu(OrtDeviceAllocator, OrtMemTypeDefault);

  // The mappings that a page's repeated run shapes (segmentation tiles, the
  // detector's page) take again, without their faults.
  static constexpr std::size_t kKeptTensorBytes = std::size_t{128} << 20;

  TensorAllocator() {
    base.version = kOrtApiVersion;
    base.Alloc = [](OrtAllocator* self, std::size_t size) -> void* {
      try {
        return owner(self).blocks.take(size);
      } catch (const std::bad_alloc&) {
        return nullptr;
      }
    };
    base.Free = [](OrtAllocator* self, void* p) { owner(self).blocks.give_back(p); };
    base.Info = [](const OrtAllocator* self) -> const OrtMemoryInfo* {
      return reinterpret_cast<const TensorAllocator*>(self)->info;
    };
  }
  static TensorAllocator& owner(OrtAllocator* self) { return *reinterpret_cast<TensorAllocator*>(self); }
};

TensorAllocator& tensor_allocator() {
  static TensorAllocator* allocator = new TensorAllocator();  // outlives every session, never freed
  return *allocator;
}

}  // namespace

Ort::Env& ort_env() {
  init_ort_api();
  // Every session takes its tensors from the one allocator of the process:
  // with an arena each, every session kept the blocks of its own largest
  // run, and the lanes' and the page text's arenas together held a third
  // more at the page's peak than one shared arena does.
  static Ort::Env env = [] {
    // A page's large buffers (its pictures, masks and crops) are mappings of
    // their own from here on. malloc otherwise raises its mapping threshold to
    // the largest block freed, after which such buffers came from the heaps of
    // the lanes' threads, and what one lane freed stayed held by it.
    (void)::mallopt(M_MMAP_THRESHOLD, static_cast<int>(kLargeTensorBytes));
    Ort::Env made(ORT_LOGGING_LEVEL_WARNING, "kyv");
    Ort::ThrowOnError(Ort::GetApi().RegisterAllocator(made, &tensor_allocator().base));
    return made;
  }();
  return env;
}

void append_coreml_provider(Ort::SessionOptions& options, const SessionConfig& config) {
  if (!config.accelerated) return;
  ort_env();
  std::vector<std::string> keys{"ModelFormat", "MLComputeUnits"};
  std::vector<std::string> values{"MLProgram", "ALL"};
  // An empty HOME counts as unset, as for the inference cache's directory,
  // rather than making the directory under the working directory.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const auto dir = std::filesystem::path(home) / "Library" / "Caches" / "verrow_marks" / "coreml-cache";
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!ec) {
      keys.push_back("ModelCacheDirectory");
      values.push_back(dir.string());
    }
  }
  append_provider(options, "CoreML", keys, values);
}

namespace {

std::mutex g_profile_mutex;
std::string g_profile_prefix;  // under g_profile_mutex

std::string profile_prefix() {
  const std::lock_guard lock(g_profile_mutex);
  return g_profile_prefix;
}

}  // namespace

void profile_sessions_to(const std::string& prefix) {
  const std::lock_guard lock(g_profile_mutex);
  g_profile_prefix = prefix;
}

Ort::Session open_ort_session(const std::string& model_path, const SessionConfig& config) {
  // onnxruntime reads the file itself: a pipe or a device in a model's place
  // would make it wait or read for ever.
  struct stat st {};
  if (::stat(model_path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    throw std::runtime_error("The model " + model_path + " is not a regular file.");
  Ort::Env& env = ort_env();
  Ort::SessionOptions options;
  options.SetGraphOptimizationLevel(ORT_ENABLE_ALL);
  options.SetIntraOpNumThreads(planned_intra_threads(config.intra_threads, model_path));
  options.SetInterOpNumThreads(config.inter_threads);
  options.SetDeterministicCompute(config.deterministic);
  // A memory pattern is planned per input shape and its block taken anew by
  // each run, so the pages' many shapes kept paying fresh memory (page
  // faults) and held more at their peak; tensors from the process's
  // allocator reuse the mappings of the shapes that come again.
  options.DisableMemPattern();
  options.AddConfigEntry("session.use_env_allocators", "1");
  // The lanes keep the cores busy: intra-operation threads that spin between
  // a run's operators took cores from the lanes and cost a sixth of the
  // page's CPU time for no gain in its wall time.
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  // The int8 segmentation file holds int8 weights only, each dequantized
  // into a float convolution. Kept as a quantized graph, that dequantizing
  // ran at every run and the convolutions could not pack their weights (a
  // sixth slower than the float file on one core); read as a plain graph,
  // the weights are dequantized once, when the session opens.
  options.AddConfigEntry("session.disable_quant_qdq", "1");
  append_coreml_provider(options, config);
  if (const std::string prefix = profile_prefix(); !prefix.empty())
    options.EnableProfiling((prefix + std::filesystem::path(model_path).stem().string()).c_str());
  return Ort::Session(env, model_path.c_str(), options);
}

Ort::Session open_ort_session(const std::string& model_path) { return open_ort_session(model_path, SessionConfig{}); }

OrtInferSession::OrtInferSession(Ort::Session session)
    : session_(std::move(session)), input_names_(names_of(session_, true)), output_names_(names_of(session_, false)) {}

std::vector<std::int64_t> OrtInferSession::output_shape(const std::string& name) const {
  for (std::size_t i = 0; i < output_names_.size(); ++i) {
    if (output_names_[i] != name) continue;
    auto info = session_.GetOutputTypeInfo(i);
    return info.GetTensorTypeAndShapeInfo().GetShape();
  }
  return {};
}

std::vector<ml::Tensor> OrtInferSession::run(const std::vector<ml::Tensor>& inputs,
                                             const std::vector<std::string>& output_names) {
  auto memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
  Ort::AllocatorWithDefaultOptions allocator;
  std::vector<Ort::Value> in_values;
  std::vector<const char*> in_names;
  in_values.reserve(inputs.size());
  for (const auto& t : inputs) {
    const auto type = ort_type(t.dtype);
    const auto content = t.content();
    if (content.empty()) {
      in_values.push_back(Ort::Value::CreateTensor(allocator, t.shape.data(), t.shape.size(), type));
    } else {
      // onnxruntime reads inputs only; the cast lets it wrap the caller's bytes.
      in_values.push_back(Ort::Value::CreateTensor(memory, const_cast<std::uint8_t*>(content.data()), content.size(),
                                                   t.shape.data(), t.shape.size(), type));
    }
    in_names.push_back(t.name.c_str());
  }
  std::vector<const char*> out_names;
  for (const auto& n : output_names) out_names.push_back(n.c_str());
  std::vector<Ort::Value> out_values;
  for (std::size_t i = 0; i < output_names.size(); ++i) out_values.emplace_back(nullptr);

  session_.Run(Ort::RunOptions{nullptr}, in_names.data(), in_values.data(), in_values.size(), out_names.data(),
               out_values.data(), out_values.size());

  std::vector<ml::Tensor> out;
  out.reserve(output_names.size());
  for (std::size_t i = 0; i < output_names.size(); ++i) {
    auto info = out_values[i].GetTensorTypeAndShapeInfo();
    ml::Tensor t;
    t.name = output_names[i];
    t.shape = info.GetShape();
    t.dtype = engine_type(info.GetElementType());
    const std::size_t size = info.GetElementCount() * ml::element_size(t.dtype);
    if (size > 0) {
      auto value = std::make_shared<Ort::Value>(std::move(out_values[i]));
      t.data = static_cast<const std::uint8_t*>(value->GetTensorRawData());
      t.size = size;
      t.owner = std::move(value);
    }
    out.push_back(std::move(t));
  }
  return out;
}

ml::SessionPtr make_ort_session(const std::string& model_path, const SessionConfig& config) {
  return std::make_unique<OrtInferSession>(open_ort_session(model_path, config));
}

ml::SessionPtr make_ort_session(const std::string& model_path) { return make_ort_session(model_path, SessionConfig{}); }

ml::SessionPtr make_session(const std::string& model_path, const SessionConfig& config,
                            const std::optional<infer_cache::Options>& cache, int uncached) {
  auto session = make_ort_session(model_path, config);
  if (!cache || uncached == 1 || cache->mode == infer_cache::Mode::off) return session;
  return wrap_for_cache(std::move(session), model_path, config, *cache);
}

SessionWithCharset make_session_with_charset(const std::string& model_path, const SessionConfig& config,
                                             const std::optional<infer_cache::Options>& cache) {
  auto ort = std::make_unique<OrtInferSession>(open_ort_session(model_path, config));
  SessionWithCharset out;
  {
    Ort::AllocatorWithDefaultOptions allocator;
    auto metadata = ort->ort().GetModelMetadata();
    if (auto value = metadata.LookupCustomMetadataMapAllocated("character", allocator)) out.charset = value.get();
  }
  out.session = std::move(ort);
  if (cache && cache->mode != infer_cache::Mode::off)
    out.session = wrap_for_cache(std::move(out.session), model_path, config, *cache);
  return out;
}

std::vector<ProviderRequest> provider_requests() {
  auto& log = provider_log();
  std::lock_guard lock(log.mutex);
  return log.requests;
}

}  // namespace kyv::ml
