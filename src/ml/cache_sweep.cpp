/*
 * Brings a cache directory back under its limit in two passes. The first lists the files that bear
 * the cache's names and adds up their sizes; the second, entered only when the sum exceeds the
 * limit, deletes the oldest until 85 % of the limit is reached. `sweep` turns the settings into a
 * byte limit and reports the result.
 */
#include "ml/cache_sweep.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

namespace kyv::ml::infer_cache {
namespace fs = std::filesystem;
namespace {

struct Candidate {
  fs::file_time_type time;
  std::uint64_t size;
  fs::path path;
};

constexpr std::uint64_t kMiB = 1048576;

bool hex_digits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Only names the cache itself writes are counted and removed, so a cache
// directory set to a folder that holds other files never loses them.
bool cache_subdir(const std::string& name) { return name.size() == 2 && hex_digits(name); }
// An entry has 62 hex digits and the 4 characters of ".kyv", 66 in all; with the 2 digits of its
// directory that makes the 64 of a key.
bool cache_file(const std::string& name) {
  if (name.starts_with(".tmp.")) return true;
  return name.size() == 66 && name.ends_with(".kyv") && hex_digits(std::string_view(name).substr(0, 62));
}

}  // namespace

SweepResult sweep_dir(const std::string& dir, std::uint64_t limit_bytes) {
  SweepResult result;
  std::error_code ec;
  if (!fs::is_directory(fs::path(dir), ec) || ec) return result;

  std::vector<Candidate> candidates;
  // Advancing an opened listing may throw; that error reaches the caller.
  fs::directory_iterator top(dir, ec);
  if (ec) return result;
  for (const auto& sub : top) {
    std::error_code e;
    if (!cache_subdir(sub.path().filename().string()) || !sub.is_directory(e) || e) continue;
    fs::directory_iterator files(sub.path(), e);
    if (e) continue;
    for (const auto& f : files) {
      std::error_code fe;
      if (!cache_file(f.path().filename().string()) || !f.is_regular_file(fe) || fe) continue;
      const std::uint64_t size = f.file_size(fe);
      if (fe) continue;
      const auto time = f.last_write_time(fe);
      // A file that vanishes or cannot be queried while the listing runs is passed over, and the
      // sweep goes on.
      if (fe) continue;
      candidates.push_back({time, size, f.path()});
      result.total_bytes += size;
    }
  }
  if (result.total_bytes <= limit_bytes) return result;

  // Dividing first keeps the product from overflowing, even for a limit of UINT64_MAX. A limit of
  // 1073741824 bytes gives a target of 912680530.
  const std::uint64_t target = limit_bytes / 100 * 85;
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& a, const Candidate& b) { return a.time < b.time; });
  for (const auto& c : candidates) {
    // `total_bytes` stays the size found before the sweep. The difference cannot wrap, because
    // only sizes counted in the total are ever added to `freed_bytes`.
    if (result.total_bytes - result.freed_bytes <= target) break;
    std::error_code re;
    // False without an error means the file was already gone; its size is not counted as freed, so
    // the loop may go on to a further file.
    if (fs::remove(c.path, re) && !re) {
      result.freed_bytes += c.size;
      result.files_removed += 1;
    }
  }
  return result;
}

void sweep(const Options& settings, bool report) {
  if (settings.mode == Mode::off || settings.max_mb == 0) return;
  std::uint64_t limit;
  // Saturates, because a wrapped product would be a tiny limit: 2^44 MB would wrap to 0 and empty
  // the cache.
  if (__builtin_mul_overflow(settings.max_mb, kMiB, &limit)) limit = UINT64_MAX;
  const SweepResult r = sweep_dir(settings.root(), limit);
  if (r.freed_bytes > 0 && report)
    std::fprintf(stderr, "infer-cache: swept %llu entries, %.1f MB freed of %.1f MB\n",
                 static_cast<unsigned long long>(r.files_removed), static_cast<double>(r.freed_bytes) / kMiB,
                 static_cast<double>(r.total_bytes) / kMiB);
}

}  // namespace kyv::ml::infer_cache
