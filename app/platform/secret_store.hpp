#pragma once
// Secrets (the cloud access keys) kept on this device only, one item per
// service and account. Failures are logged, never with the secret, and a
// failed read gives nothing.

#include <optional>
#include <string_view>

#include "platform/value.hpp"

namespace chorvale::platform {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  virtual std::optional<Bytes> read(std::string_view service, std::string_view account) = 0;
  // Replaces the item's secret, or adds the item when there is none.
  virtual bool write(std::string_view service, std::string_view account, const Bytes& secret) = 0;
  // Deletes the item; true also when there was none.
  virtual bool remove(std::string_view service, std::string_view account) = 0;
};

}  // namespace chorvale::platform
