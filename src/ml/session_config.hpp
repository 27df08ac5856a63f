#pragma once
// The options one onnxruntime session is opened with, and their builders.
#include <cstdint>

namespace kyv::ml {

struct SessionConfig {
  std::int32_t intra_threads = 1;
  std::int32_t inter_threads = 1;
  bool deterministic = true;
  bool accelerated = false;  // append the Core ML execution provider
  bool operator==(const SessionConfig&) const = default;
};

// intra_threads = the count when above 1, else 1.
SessionConfig session_config(std::int64_t intra, bool accelerated);

// The intra count from the named variable, falling back on KYV_INTRA.
SessionConfig env_session_config(const char* variable);
// The same with `accelerated` from the plan's accelerated-override slot.
SessionConfig env_session_config_with_override(const char* variable);

// True when the plan chose Core ML (the override slot holds a value above 0).
bool accelerated_override_on();

}  // namespace kyv::ml
