#pragma once
// Makers of the engine's model sessions. Every model file opens with one
// recipe (onnxruntime, highest graph optimisation, the record's thread counts,
// deterministic compute, Core ML when asked for) and is wrapped for the
// inference cache unless caching is off.
#include <optional>
#include <string>

#include "ml/caching_session.hpp"
#include "ml/session.hpp"
#include "ml/session_config.hpp"

namespace kyv::ml {

struct SessionWithCharset {
  ml::SessionPtr session;
  std::string charset;  // the model's "character" metadata, empty when it has none
};

// `uncached` 1 never wraps. Fails with onnxruntime's error for a missing or
// invalid model, before anything else is done.
ml::SessionPtr make_session(const std::string& model_path, const SessionConfig& config,
                            const std::optional<infer_cache::Options>& cache, int uncached);

SessionWithCharset make_session_with_charset(const std::string& model_path, const SessionConfig& config,
                                             const std::optional<infer_cache::Options>& cache);

// The plain onnxruntime session, never cached; the path-only form uses the
// default record (1, 1, true, false).
ml::SessionPtr make_ort_session(const std::string& model_path, const SessionConfig& config);
ml::SessionPtr make_ort_session(const std::string& model_path);

// An execution provider the engine asked onnxruntime for, as it asked.
struct ProviderRequest {
  std::string name;
  std::vector<std::string> keys;
  std::vector<std::string> values;
  bool appended = false;  // false when this onnxruntime does not offer it
};

// Every request made in this process, oldest first.
std::vector<ProviderRequest> provider_requests();

}  // namespace kyv::ml
