/*
 * Typed reads built on the virtual value() lookup, so every store shares the same conversion
 * rules. Each fetches its own copy of the value and returns nothing for a missing key or an
 * unsuitable kind.
 */
#include "platform/settings_store.hpp"

#include <cmath>

namespace chorvale::platform {

std::optional<bool> SettingsStore::boolean(std::string_view key) const {
  auto v = value(key);
  if (!v || !v->boolean()) return std::nullopt;
  return *v->boolean();
}

std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  if (const auto* i = v->integer()) return *i;
  // A real 3.0 reads as 3, while 3.5 gives nothing. The bounds lie just inside the 64-bit limits
  // of about 9.22e18, since casting a double beyond them is undefined.
  if (const auto* d = v->real()) {
    // Only a whole number inside the range of 64-bit integers converts.
    if (std::isfinite(*d) && std::trunc(*d) == *d && *d >= -9.2e18 && *d <= 9.2e18) {
      return static_cast<std::int64_t>(*d);
    }
  }
  return std::nullopt;
}

std::optional<double> SettingsStore::number(std::string_view key) const {
  auto v = value(key);
  if (!v) return std::nullopt;
  return v->number();
}

std::optional<std::string> SettingsStore::text(std::string_view key) const {
  auto v = value(key);
  if (!v || !v->text()) return std::nullopt;
  return *v->text();
}

std::optional<Bytes> SettingsStore::data(std::string_view key) const {
  auto v = value(key);
  if (!v || !v->data()) return std::nullopt;
  return *v->data();
}

std::optional<std::vector<std::string>> SettingsStore::textList(std::string_view key) const {
  auto v = value(key);
  if (!v || !v->list()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : *v->list()) {
    // One element of another kind rejects the whole list, so callers never get a shortened one; an
    // empty list is still a value.
    if (!e.text()) return std::nullopt;
    out.push_back(*e.text());
  }
  return out;
}

std::optional<ValueDictionary> SettingsStore::dictionary(std::string_view key) const {
  auto v = value(key);
  if (!v || !v->dictionary()) return std::nullopt;
  return *v->dictionary();
}

}  // namespace chorvale::platform
