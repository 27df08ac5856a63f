#include "platform/linux/random_source_linux.hpp"

#include <climits>
#include <stdexcept>

#include <openssl/rand.h>

namespace chorvale::platform {

Bytes OpenSslRandomSource::randomBytes(std::size_t count) {
  Bytes out(count);
  if (count > static_cast<std::size_t>(INT_MAX) ||
      (count > 0 && RAND_bytes(out.data(), static_cast<int>(count)) != 1)) {
    throw std::runtime_error("The system gave no secure random bytes.");
  }
  return out;
}

}  // namespace chorvale::platform
