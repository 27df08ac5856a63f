#pragma once
// Cryptographically secure random bytes.

#include <cstddef>

#include "platform/value.hpp"

namespace chorvale::platform {

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // Throws std::runtime_error when the system cannot give them.
  virtual Bytes randomBytes(std::size_t count) = 0;
};

}  // namespace chorvale::platform
