#include "ml/session_config.hpp"

#include "par/lanes.hpp"

namespace kyv::ml {

SessionConfig session_config(std::int64_t intra, bool accelerated) {
  return {intra > 1 ? static_cast<std::int32_t>(std::min<std::int64_t>(intra, INT32_MAX)) : 1, 1, true, accelerated};
}

bool accelerated_override_on() { return par::detail::accelerated_override_slot().load() > 0; }

}  // namespace kyv::ml
