#pragma once
// The options one onnxruntime session is opened with, and their builders.
#include <atomic>
#include <cstdint>
#include <string>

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

// The intra-operation threads a session of `model_path` runs with: `asked`
// (at least 1), at most the plan's thread count (par::kyv_threads()). The
// first count cut down in the process says so on stderr.
std::int32_t planned_intra_threads(std::int32_t asked, const std::string& model_path);

namespace detail {
// The same, with the flag that records whether the cut was said.
std::int32_t planned_intra_threads(std::int32_t asked, const std::string& model_path, std::atomic<bool>& said);
}  // namespace detail

// For benchmarks: every session opened after this call writes onnxruntime's
// profile of its runs (each operator's time and tensor shapes) to a file
// named from `prefix` and the model's name when it closes, so that a page's
// model work can be counted; an empty prefix stops it.
void profile_sessions_to(const std::string& prefix);

}  // namespace kyv::ml
