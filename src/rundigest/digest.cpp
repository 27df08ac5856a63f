/*
 * Holds the process-wide digest path and record list in function-local statics, created on first
 * use. The path gates recording, and the sink's mutex keeps concurrent appends from corrupting the
 * list.
 */
#include "rundigest/digest.hpp"

namespace kyv::rundigest {

namespace detail {
std::optional<std::string>& digest_path_slot() {
  static std::optional<std::string> slot;
  return slot;
}

Sink& sink() {
  static Sink s;
  return s;
}
}  // namespace detail

bool enabled() {
  const auto& path = detail::digest_path_slot();
  return path && !path->empty();
}

void record(const char* name, std::uint64_t first, std::uint64_t second) {
  if (!enabled()) return;
  detail::Sink& s = detail::sink();
  std::lock_guard lock(s.mutex);
  s.records.push_back({name, first, second});
}

}  // namespace kyv::rundigest
