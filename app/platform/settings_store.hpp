#pragma once
// The application's small key-value settings (Booleans, numbers, texts,
// bytes, lists and dictionaries under plain keys), kept across launches.
// Safe to use from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/value.hpp"

namespace chorvale::platform {

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  virtual std::optional<Value> value(std::string_view key) const = 0;
  // Stores the value and saves the settings. False when they could not be
  // saved (the log says why); the value holds for this run all the same.
  virtual bool set(std::string_view key, Value value) = 0;
  // Removes the key and saves; false as for set.
  virtual bool remove(std::string_view key) = 0;

  // Typed reads: nothing when the key is missing or holds another kind of
  // value. `number` reads whole numbers too; `integer` reads a number only
  // when it is whole; `textList` only a list of texts.
  std::optional<bool> boolean(std::string_view key) const;
  std::optional<std::int64_t> integer(std::string_view key) const;
  std::optional<double> number(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;
  std::optional<Bytes> data(std::string_view key) const;
  std::optional<std::vector<std::string>> textList(std::string_view key) const;
  std::optional<ValueDictionary> dictionary(std::string_view key) const;
};

}  // namespace chorvale::platform
