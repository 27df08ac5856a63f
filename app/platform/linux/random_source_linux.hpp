#pragma once

#include "platform/random_source.hpp"

namespace chorvale::platform {

// OpenSSL's random generator, seeded by the kernel.
class OpenSslRandomSource : public RandomSource {
 public:
  Bytes randomBytes(std::size_t count) override;
};

}  // namespace chorvale::platform
