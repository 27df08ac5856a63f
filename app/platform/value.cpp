/*
 * Reads either numeric kind as a double, though equality still tells a whole 1 from a real 1.0.
 */
#include "platform/value.hpp"

namespace chorvale::platform {

std::optional<double> Value::number() const {
  if (const auto* i = integer()) return static_cast<double>(*i);
  if (const auto* d = real()) return *d;
  return std::nullopt;
}

bool Value::operator==(const Value& other) const { return storage_ == other.storage_; }

}  // namespace chorvale::platform
