/*
 * Builds the cache's Options from setting texts and numbers, parsing the mode at once but keeping
 * the directory text as given until `root()` trims it.
 */
#include "ml/cache_options.hpp"

#include "config/run_options.hpp"
#include "config/session_options.hpp"

namespace kyv::ml::infer_cache {
namespace {

bool blank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string Options::root() const { return std::string(trim(dir)); }

Mode parse_mode(std::string_view text) {
  std::string t(trim(text));
  // Folds ASCII letters only, so the result does not depend on the locale: " Verify " becomes
  // "verify".
  for (char& c : t)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  // The digits accepted are the values of Mode; "1" has no test of its own and reaches `on`
  // through the last return.
  if (t.empty() || t == "off" || t == "no" || t == "0") return Mode::off;
  if (t == "verify" || t == "2") return Mode::verify;
  return Mode::on;
}

Options settings_of(std::string_view mode, std::string_view dir, std::uint64_t max_mb, std::uint64_t min_ms_per_mb,
                    std::string_view fallback_dir) {
  return {parse_mode(mode), std::string(dir.empty() ? fallback_dir : dir), max_mb, min_ms_per_mb};
}

Options settings_of(const config::InferenceSeamOptions& o) {
  return settings_of(o.cache, o.cache_dir, o.cache_max_mb, o.cache_min_ms_per_mb,
                     config::default_infer_cache_dir().string());
}

}  // namespace kyv::ml::infer_cache
