/*
 * Writes JSON documents as text and checks the values of records read back. Writing takes the
 * library's dump, or for the composed key order a recursive walk that sorts each object's keys
 * itself, and escapes slashes last, over the finished text. The readers test a value's type and
 * throw an error naming the key; `optional` alone answers null instead. Those that return a
 * reference or a pointer point into the caller's document, which must outlive the result.
 */
#include "platform/json.hpp"

#include <algorithm>

#include "platform/unicode_text.hpp"

namespace chorvale::platform {

namespace {

void writeComposedOrder(const nlohmann::json& value, std::string& out) {
  if (value.is_object()) {
    struct Key {
      std::string composed;
      const std::string* raw;
      const nlohmann::json* value;
    };
    std::vector<Key> keys;
    keys.reserve(value.size());
    for (auto it = value.begin(); it != value.end(); ++it)
      keys.push_back({text::composed(it.key()), &it.key(), &it.value()});
    // UTF-8 byte order is code-point order.
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
      // Two keys can compose to the same text, such as é as one code point and as e with a
      // combining accent. The raw bytes then decide, and as an object's keys are unique, no two
      // entries tie.
      if (a.composed != b.composed) return a.composed < b.composed;
      return *a.raw < *b.raw;
    });
    out += '{';
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (i) out += ',';
      // The key goes out in its raw form; the composed one only decides its place.
      out += jsonText(nlohmann::json(*keys[i].raw));
      out += ':';
      writeComposedOrder(*keys[i].value, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    for (std::size_t i = 0; i < value.size(); ++i) {
      if (i) out += ',';
      writeComposedOrder(value[i], out);
    }
    out += ']';
  } else {
    out += jsonText(value);
  }
}

}  // namespace

std::string writeJson(const nlohmann::json& document, JsonWriting how) {
  std::string text;
  if (how.composedKeyOrder && !how.pretty)
    writeComposedOrder(document, text);
  else
    text = jsonText(document, how.pretty ? 2 : -1);
  if (!how.escapeSlashes) return text;
  // Outside strings JSON text holds no "/", so every one is inside a string.
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (char c : text) {
    if (c == '/') out += '\\';
    out += c;
  }
  return out;
}

namespace json_read {

namespace {
[[noreturn]] void fail(std::string_view key, std::string_view why) {
  throw JsonDecodingError("The value of \"" + std::string(key) + "\" " + std::string(why) + ".");
}
}  // namespace

const nlohmann::json& object(const nlohmann::json& value, std::string_view what) {
  if (!value.is_object()) fail(what, "is not an object");
  return value;
}

const nlohmann::json& required(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) fail(key, "cannot be read: its record is not an object");
  auto it = object.find(key);
  if (it == object.end()) throw JsonDecodingError("The key \"" + std::string(key) + "\" is missing.");
  return *it;
}

// A record that is not an object also gives null, where `required` throws.
const nlohmann::json* optional(const nlohmann::json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::int64_t integer(const nlohmann::json& value, std::string_view key) {
  if (value.is_number_integer()) {
    // is_number_integer holds for unsigned values too; without this test 9223372036854775808 would
    // turn negative in the conversion. A number such as 1.0 is a float and is refused below.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX))
      fail(key, "does not fit a 64-bit integer");
    return value.get<std::int64_t>();
  }
  fail(key, "is not an integer");
}

std::string text(const nlohmann::json& value, std::string_view key) {
  if (!value.is_string()) fail(key, "is not a string");
  return value.get<std::string>();
}

const nlohmann::json& array(const nlohmann::json& value, std::string_view key) {
  if (!value.is_array()) fail(key, "is not an array");
  return value;
}

std::vector<std::int64_t> integers(const nlohmann::json& value, std::string_view key) {
  std::vector<std::int64_t> out;
  // One bad element fails the whole list, and the error names the list's key, not the position.
  for (const auto& element : array(value, key)) out.push_back(integer(element, key));
  return out;
}

}  // namespace json_read

}  // namespace chorvale::platform
