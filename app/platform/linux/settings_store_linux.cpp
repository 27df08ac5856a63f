#include "platform/linux/settings_store_linux.hpp"

#include <cmath>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/linux/xdg.hpp"
#include "platform/log.hpp"

namespace chorvale::platform {
namespace {

using nlohmann::json;

// Bytes are written as {"@data": Base64}; a dictionary that could be taken
// for such a value is wrapped as {"@dictionary": {...}}.
constexpr const char* kDataKey = "@data";
constexpr const char* kDictionaryKey = "@dictionary";

bool isFinite(const Value& v) {
  if (const auto* d = v.real()) return std::isfinite(*d);
  if (const auto* l = v.list()) {
    for (const auto& e : *l) {
      if (!isFinite(e)) return false;
    }
  }
  if (const auto* m = v.dictionary()) {
    for (const auto& [k, e] : *m) {
      if (!isFinite(e)) return false;
    }
  }
  return true;
}

json encode(const Value& v) {
  return std::visit(
      [](const auto& x) -> json {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Bytes>) {
          return json{{kDataKey, base64Encode(x)}};
        } else if constexpr (std::is_same_v<T, ValueList>) {
          json a = json::array();
          for (const auto& e : x) a.push_back(encode(e));
          return a;
        } else if constexpr (std::is_same_v<T, ValueDictionary>) {
          json o = json::object();
          for (const auto& [k, e] : x) o[k] = encode(e);
          if (o.size() == 1 && (o.contains(kDataKey) || o.contains(kDictionaryKey))) return json{{kDictionaryKey, o}};
          return o;
        } else {
          return json(x);
        }
      },
      v.storage());
}

// Throws std::runtime_error naming what is wrong.
Value decode(const json& j) {
  switch (j.type()) {
    case json::value_t::boolean:
      return Value(j.get<bool>());
    case json::value_t::number_integer:
      return Value(j.get<std::int64_t>());
    case json::value_t::number_unsigned: {
      auto u = j.get<std::uint64_t>();
      if (u > static_cast<std::uint64_t>(INT64_MAX)) throw std::runtime_error("a whole number is too large");
      return Value(static_cast<std::int64_t>(u));
    }
    case json::value_t::number_float:
      return Value(j.get<double>());
    case json::value_t::string:
      return Value(j.get<std::string>());
    case json::value_t::array: {
      ValueList l;
      for (const auto& e : j) l.push_back(decode(e));
      return Value(std::move(l));
    }
    case json::value_t::object: {
      if (j.size() == 1 && j.contains(kDataKey)) {
        const auto& d = j[kDataKey];
        auto bytes = d.is_string() ? base64Decode(d.get<std::string>()) : std::nullopt;
        if (!bytes) throw std::runtime_error("bytes are not Base64");
        return Value(std::move(*bytes));
      }
      const json& o = j.size() == 1 && j.contains(kDictionaryKey) ? j[kDictionaryKey] : j;
      if (!o.is_object()) throw std::runtime_error("a dictionary is not an object");
      ValueDictionary m;
      for (const auto& [k, e] : o.items()) m.emplace(k, decode(e));
      return Value(std::move(m));
    }
    default:
      throw std::runtime_error("a value is null or of no known kind");
  }
}

}  // namespace

LinuxSettingsStore::LinuxSettingsStore(std::filesystem::path file, Clock now) : file_(std::move(file)) { load(now); }

std::filesystem::path LinuxSettingsStore::defaultFile() { return xdg::configHome() / "chorvale" / "settings.json"; }

void LinuxSettingsStore::load(const Clock& now) {
  std::error_code ec;
  if (!std::filesystem::exists(file_, ec)) {
    if (ec) {
      log("[settings] " + file_.string() + " could not be looked at (" + ec.message() +
          "); settings are kept for this run only");
      readOnly_ = true;
    }
    return;
  }
  std::string reason;
  auto text = readWholeFile(file_, kRecordFileCap, &reason);
  if (!text) {
    log("[settings] " + file_.string() + " could not be read (" + reason + "); settings are kept for this run only");
    readOnly_ = true;
    return;
  }
  std::string problem;
  try {
    json j = json::parse(*text);
    if (!j.is_object()) throw std::runtime_error("it is not a JSON object");
    for (const auto& [k, e] : j.items()) values_.emplace(k, decode(e));
    return;
  } catch (const json::exception& e) {
    problem = "it is not JSON";
  } catch (const std::exception& e) {
    problem = e.what();
  }
  values_.clear();
  std::string why;
  if (auto moved = setAside(file_, now(), &why)) {
    log("[settings] " + file_.string() + " could not be read (" + problem + "); it was set aside as " +
        moved->filename().string() + " and the settings start empty");
  } else {
    log("[settings] " + file_.string() + " could not be read (" + problem + ") nor set aside (" + why +
        "); settings are kept for this run only");
    readOnly_ = true;
  }
}

bool LinuxSettingsStore::isReadOnly() const {
  std::lock_guard lock(mutex_);
  return readOnly_;
}

std::optional<Value> LinuxSettingsStore::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool LinuxSettingsStore::set(std::string_view key, Value value) {
  if (!isFinite(value)) {
    log("[settings] " + std::string(key) + " not stored: a number in it is not finite");
    return false;
  }
  try {
    // A text that is not UTF-8 cannot go into the file; refuse it here
    // rather than fail every later save.
    (void)json{{std::string(key), encode(value)}}.dump();
  } catch (const json::exception&) {
    log("[settings] " + std::string(key) + " not stored: a text in it is not UTF-8");
    return false;
  }
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  return save(key);
}

bool LinuxSettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return true;
  values_.erase(it);
  return save(key);
}

bool LinuxSettingsStore::save(std::string_view key) {
  if (readOnly_) return false;
  json j = json::object();
  for (const auto& [k, v] : values_) j[k] = encode(v);
  try {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    // The settings may name the signed-in account: readable by the user alone.
    writeFileAtomically(file_, j.dump(2) + "\n", 0600);
    return true;
  } catch (const FileWriteError& e) {
    log("[settings] " + std::string(key) + " not saved: " + e.what());
    return false;
  }
}

}  // namespace chorvale::platform
