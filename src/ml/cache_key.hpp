#pragma once
// Cache keys and session identities: SHA-256 digests over everything that
// decides a run's outputs.
#include <string>
#include <string_view>
#include <vector>

#include "ml/session_config.hpp"
#include "ml/tensor.hpp"

namespace kyv::ml::infer_cache {

struct SessionFingerprint {
  std::string text;  // 64 lower-case hex digits

  // The identity of a session built on this one's model (a token loop over
  // its decoder graph, for instance).
  SessionFingerprint derived(std::string_view name) const;
};

// Digests the model file's content (not its path) and the options. Throws
// std::runtime_error "infer cache: cannot read <path>" when the file cannot be read.
SessionFingerprint session_identity(const std::string& model_path, const SessionConfig& config);

SessionFingerprint synthetic_session_identity(std::string_view name);

// The order of inputs and of output names is part of the key.
std::string cache_key(std::string_view identity, const std::vector<ml::Tensor>& inputs,
                      const std::vector<std::string>& output_names, ml::Reduction reduction);

// The model file's name without its last extension, or "model".
std::string model_label(const std::string& model_path);

}  // namespace kyv::ml::infer_cache
