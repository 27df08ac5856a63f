#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/settings_store.hpp"

namespace chorvale::platform {

// The settings as one JSON file, replaced atomically on every change. A file
// that cannot be read as settings is set aside under a new name, with a line
// in the log, and the store starts empty; when it cannot be set aside, the
// store keeps its changes for this run only and never writes over it.
class LinuxSettingsStore : public SettingsStore {
 public:
  using Clock = std::function<std::chrono::system_clock::time_point()>;

  explicit LinuxSettingsStore(std::filesystem::path file, Clock now = std::chrono::system_clock::now);

  // "settings.json" in $XDG_CONFIG_HOME/chorvale.
  static std::filesystem::path defaultFile();

  std::optional<Value> value(std::string_view key) const override;
  bool set(std::string_view key, Value value) override;
  bool remove(std::string_view key) override;

  const std::filesystem::path& file() const { return file_; }
  // True when the file could not be read or set aside, so nothing is saved.
  bool isReadOnly() const;

 private:
  void load(const Clock& now);
  bool save(std::string_view key);

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  ValueDictionary values_;
  bool readOnly_ = false;
};

}  // namespace chorvale::platform
