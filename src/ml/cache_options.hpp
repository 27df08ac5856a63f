#pragma once
// The settings of the inference cache: whether it answers runs, where its
// entry files live, its size limit and which misses it stores.
#include <cstdint>
#include <string>
#include <string_view>

namespace kyv::config {
struct InferenceSeamOptions;
}

namespace kyv::ml::infer_cache {

enum class Mode : std::int32_t { off = 0, on = 1, verify = 2 };

struct Options {
  Mode mode = Mode::off;
  std::string dir;
  std::uint64_t max_mb = 0;         // size limit, read only by the sweep
  std::uint64_t min_ms_per_mb = 0;  // store test of a missed run

  // The directory trimmed of tabs, line feeds, carriage returns and blanks.
  std::string root() const;
};

// Trimmed and lower-cased: empty, "off", "no", "0" give off; "verify", "2"
// give verify; anything else on.
Mode parse_mode(std::string_view text);

// The directory text when it is not empty, else the fallback.
Options settings_of(std::string_view mode, std::string_view dir, std::uint64_t max_mb, std::uint64_t min_ms_per_mb,
                    std::string_view fallback_dir);

// The settings of a run's options `inference_seam.cache`, `cache_dir`,
// `cache_max_mb` and `cache_min_ms_per_mb`, with the default cache directory
// for an empty `cache_dir`. A Processor builds this once for its sessions.
Options settings_of(const config::InferenceSeamOptions& options);

}  // namespace kyv::ml::infer_cache
