#pragma once
// The one JSON writer of the application. Keys come out sorted (the
// document's objects keep them in text order); the options say how the text
// is laid out.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace chorvale::platform {

struct JsonWriting {
  bool pretty = false;         // one key per line, nested indentation
  bool escapeSlashes = false;  // "/" as "\/", as the catalogue file has it
  // Keys ordered by the code points of their composed (NFC) forms, the raw
  // bytes breaking ties, so that the text is the same on every device.
  bool composedKeyOrder = false;
};

inline constexpr JsonWriting kCatalogJson{true, true};
inline constexpr JsonWriting kPrettyJson{true, false};
inline constexpr JsonWriting kCompactJson{false, false};
// The sync's payloads and fingerprints: compact, slashes escaped, keys in composed order.
inline constexpr JsonWriting kSyncJson{false, true, true};

// Bytes that are not UTF-8 come out as U+FFFD rather than failing the write.
std::string writeJson(const nlohmann::json& document, JsonWriting how);

// Any nlohmann document, ordered or not, as the library writes it (one line
// when `indent` is negative), bytes that are not UTF-8 as U+FFFD: the text
// writeJson starts from, for writers that keep the document's own key order.
template <class Json>
std::string jsonText(const Json& document, int indent = -1) {
  return document.dump(indent, ' ', false, Json::error_handler_t::replace);
}

// A record that does not decode; the text names the key and what is wrong.
class JsonDecodingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Readers of record fields. Each throws JsonDecodingError naming `key`.
namespace json_read {
const nlohmann::json& object(const nlohmann::json& value, std::string_view what);
const nlohmann::json& required(const nlohmann::json& object, std::string_view key);
// Nothing when the key is absent or holds null.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view key);
std::int64_t integer(const nlohmann::json& value, std::string_view key);
std::string text(const nlohmann::json& value, std::string_view key);
const nlohmann::json& array(const nlohmann::json& value, std::string_view key);
std::vector<std::int64_t> integers(const nlohmann::json& value, std::string_view key);
}  // namespace json_read

}  // namespace chorvale::platform
