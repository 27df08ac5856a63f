#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/secret_store.hpp"

namespace chorvale::platform {

// Items in the desktop's secret service (through libsecret), under the
// attributes "service" and "account".
class SecretServiceStore : public SecretStore {
 public:
  std::optional<Bytes> read(std::string_view service, std::string_view account) override;
  bool write(std::string_view service, std::string_view account, const Bytes& secret) override;
  bool remove(std::string_view service, std::string_view account) override;

  // Whether a secret service answers on the session bus (asked without
  // starting a bus or a service).
  static bool isAvailable();
};

// Items in one JSON file that only its owner may read or write (mode 0600,
// in a folder of mode 0700), for machines where no secret service runs. Read
// afresh on every call, so other processes' writes are seen.
class OwnerOnlyFileSecretStore : public SecretStore {
 public:
  explicit OwnerOnlyFileSecretStore(std::filesystem::path file);
  // "secrets.json" in $XDG_DATA_HOME/chorvale.
  static std::filesystem::path defaultFile();

  std::optional<Bytes> read(std::string_view service, std::string_view account) override;
  bool write(std::string_view service, std::string_view account, const Bytes& secret) override;
  bool remove(std::string_view service, std::string_view account) override;

 private:
  std::filesystem::path file_;
  std::mutex mutex_;
};

// The secret service where one runs, else the owner-only file.
std::shared_ptr<SecretStore> makeSecretStore();

}  // namespace chorvale::platform
