#include "rundigest/digest.hpp"

namespace kyv::rundigest {

namespace detail {
std::optional<std::string>& digest_path_slot() {
  static std::optional<std::string> slot;
  return slot;
}
}  // namespace detail

bool enabled() {
  const auto& path = detail::digest_path_slot();
  return path && !path->empty();
}

void record(const char* name, std::uint64_t first, std::uint64_t second) {
  (void)name;
  (void)first;
  (void)second;
}

}  // namespace kyv::rundigest
