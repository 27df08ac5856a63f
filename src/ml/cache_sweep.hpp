#pragma once
// Keeps a cache directory under its size limit by deleting the entry files
// used least recently (oldest modification time first) down to 85 % of it.
#include <cstdint>
#include <string>

#include "ml/cache_options.hpp"

namespace kyv::ml::infer_cache {

struct SweepResult {
  std::uint64_t total_bytes = 0;
  std::uint64_t freed_bytes = 0;
  std::uint64_t files_removed = 0;
};

// Nothing when the mode is off or the limit is 0; with `report`, one line on
// standard error when anything was freed.
void sweep(const Options& settings, bool report);

// Counts and removes only the entry files and left-over temporary files in
// the two-hex-digit subdirectories of `dir`; nothing else is touched.
SweepResult sweep_dir(const std::string& dir, std::uint64_t limit_bytes);

}  // namespace kyv::ml::infer_cache
