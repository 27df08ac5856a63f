#include "ml/session_config.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "config/text_rules.hpp"
#include "par/lanes.hpp"

namespace kyv::ml {
namespace {

// The named variable when it has a value (0 and 1 give 1), else KYV_INTRA
// when above 1, else 1. env_int caps values at 1024.
std::int32_t intra_chain(const char* variable) {
  if (auto v = config::env_int(std::getenv(variable))) return static_cast<std::int32_t>(std::max<std::uint64_t>(*v, 1));
  if (auto v = config::env_int(std::getenv("KYV_INTRA")); v && *v > 1) return static_cast<std::int32_t>(*v);
  return 1;
}

}  // namespace

SessionConfig session_config(std::int64_t intra, bool accelerated) {
  return {intra > 1 ? static_cast<std::int32_t>(std::min<std::int64_t>(intra, INT32_MAX)) : 1, 1, true, accelerated};
}

SessionConfig env_session_config(const char* variable) { return {intra_chain(variable), 1, true, false}; }

SessionConfig env_session_config_with_override(const char* variable) {
  return {intra_chain(variable), 1, true, accelerated_override_on()};
}

bool accelerated_override_on() { return par::detail::accelerated_override_slot().load() > 0; }

namespace detail {

std::int32_t planned_intra_threads(std::int32_t asked, const std::string& model_path, std::atomic<bool>& said) {
  const auto plan = static_cast<std::int32_t>(par::kyv_threads());  // 1 to 32
  if (asked <= plan) return std::max(asked, 1);
  // More threads than cores only slow a session down (a page on one core
  // took eight times as long at 256 threads as at 16).
  if (!said.exchange(true))
    std::fprintf(stderr,
                 "kyv: %d intra-operation threads asked for %s are more than the plan's %d; sessions run with at most "
                 "%d (the plan takes its thread count from inference_seam.threads, else the cores)\n",
                 asked, std::filesystem::path(model_path).filename().c_str(), plan, plan);
  return plan;
}

}  // namespace detail

std::int32_t planned_intra_threads(std::int32_t asked, const std::string& model_path) {
  static std::atomic<bool> said{false};
  return detail::planned_intra_threads(asked, model_path, said);
}

}  // namespace kyv::ml
