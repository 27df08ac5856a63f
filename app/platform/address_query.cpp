/*
 * Joins query pairs into an address and checks the outcome. appendingQuery builds the whole text
 * first and hands it to isValidAddress, falling back to the address it was given when that says
 * no. The check is a scan of the characters, not a parse of the address into its parts.
 */
#include "platform/address_query.hpp"

#include <cctype>

#include "platform/unicode_text.hpp"

namespace chorvale::platform {

namespace {

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

}  // namespace

bool isValidAddress(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  }
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&'()*+,;=";
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '%') {
      // An escape needs both digits inside the text: "a:%4" ends too early and is refused, "a:%41"
      // passes.
      if (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2])) return false;
      i += 2;
      continue;
    }
    // Bytes of non-ASCII characters: letters of other scripts stay unescaped.
    if (c >= 0x80 || std::isalnum(c) || kAllowed.find(static_cast<char>(c)) != std::string_view::npos) continue;
    return false;
  }
  return true;
}

std::string appendingQuery(std::string_view url, const std::vector<QueryPair>& pairs) {
  std::string joined;
  for (const auto& [key, value] : pairs) {
    // After one pair the text holds at least "=", so emptiness marks the first pair even when key
    // and value are both empty.
    if (!joined.empty()) joined += '&';
    joined += key;
    joined += '=';
    auto encoded = text::percentEncodedExceptAlphanumerics(value, "-._~");
    joined += encoded ? *encoded : value;
  }
  std::string result(url);
  result += url.find('?') == std::string_view::npos ? '?' : '&';
  result += joined;
  if (!isValidAddress(result)) return std::string(url);
  return result;
}

}  // namespace chorvale::platform
