/*
 * Converts option texts to switches, numbers and strings. Two ways of reading numbers meet here.
 * The strict one trims blanks, demands digits only and accumulates them with an overflow test; the
 * other uses strtol, strtoll and strtof, which skip leading blanks, accept a sign and stop at the
 * first character that does not fit, so a caller that wants the whole text must check where they
 * stopped. intra_count() and first_text() take a lookup instead of a text, because they choose
 * between two names.
 */
#include "config/text_rules.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace kyv::config {
namespace {

constexpr std::uint64_t kEnvIntCap = 1024;

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The view points into the caller's text and must not outlive it.
std::string_view trimmed(const char* text) {
  std::string_view s(text);
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digits to an unsigned 64-bit value; false on overflow.
bool digits_value(std::string_view s, std::uint64_t& out) {
  std::uint64_t v = 0;
  for (char c : s) {
    // Right only for '0' to '9', so callers run all_digits() first.
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    // Tests before multiplying, so v never wraps. With v at 1844674407370955161, a next digit 5
    // passes and gives UINT64_MAX, while a 6 lowers the quotient by one and is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

long leading_long(const char* text) { return std::strtol(text, nullptr, 10); }

// atoi without its undefined overflow: values past int's range stop at its ends.
std::int32_t atoi_clamped(const char* text) {
  const long v = std::strtol(text, nullptr, 10);
  // strtol already stops at the ends of long, and the clamp narrows that to 32 bits: "3000000000"
  // gives 2147483647.
  return static_cast<std::int32_t>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
}

bool equals(const char* text, const char* word) { return std::strcmp(text, word) == 0; }

}  // namespace

// The rules part ways on odd texts: the empty text is true under s1, s3 and s6, and "false" is
// true under s3, s4 and s6.
bool switch_from_text(SwitchRule rule, const char* text, bool fallback) {
  if (text == nullptr) return fallback;
  switch (rule) {
    case SwitchRule::s1:
      return !(equals(text, "0") || equals(text, "false"));
    case SwitchRule::s2:
      return !(*text == '\0' || equals(text, "0") || equals(text, "false"));
    case SwitchRule::s3:
      return !equals(text, "0");
    case SwitchRule::s4:
      return !(*text == '\0' || equals(text, "0"));
    case SwitchRule::s5:
      return equals(text, "1");
    case SwitchRule::s6:
      return true;
  }
  return fallback;
}

std::optional<std::uint64_t> env_int(const char* text) {
  if (text == nullptr) return std::nullopt;
  const std::string_view s = trimmed(text);
  if (!all_digits(s)) return std::nullopt;
  std::uint64_t v = 0;
  // After all_digits(), digits_value() can fail only by overflow, so a 30-digit text is capped
  // just like "2000". "0" stays 0.
  if (!digits_value(s, v) || v > kEnvIntCap) return kEnvIntCap;
  return v;
}

std::uint64_t count_from_text(const char* text, std::uint64_t fallback) { return env_int(text).value_or(fallback); }

std::int32_t whole_int_from_text(const char* text, std::int32_t fallback) {
  if (text == nullptr) return fallback;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale ERANGE would reject a good text.
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // Where long has 32 bits an overflow comes back as a value inside the range, and only ERANGE
  // reveals it.
  if (end == text || *end != '\0' || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return fallback;
  return static_cast<std::int32_t>(v);
}

std::uint64_t trimmed_unsigned_from_text(const char* text, std::uint64_t fallback) {
  if (text == nullptr) return fallback;
  const std::string_view s = trimmed(text);
  std::uint64_t v = 0;
  if (!all_digits(s) || !digits_value(s, v)) return fallback;
  return v;
}

std::uint64_t leading_count_within(const char* text, long lo, long hi, std::uint64_t outside, std::uint64_t fallback) {
  if (text == nullptr) return fallback;
  const long v = leading_long(text);
  // With lo 1 and hi 8, "12" gives `outside`, and so does "abc", which reads as 0. The fallback
  // serves a null text only.
  return v >= lo && v <= hi ? static_cast<std::uint64_t>(v) : outside;
}

std::uint64_t nonnegative_count_from_text(const char* text, std::uint64_t fallback) {
  if (text == nullptr) return fallback;
  const long v = leading_long(text);
  // A text without digits reads as 0 and is kept as 0; it does not give the fallback.
  return v < 0 ? fallback : static_cast<std::uint64_t>(v);
}

std::int32_t positive_int_from_text(const char* text, std::int32_t fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  // "12abc" gives 12, while "abc" reads as 0 and so gives the fallback.
  const std::int32_t v = atoi_clamped(text);
  return v > 0 ? v : fallback;
}

std::optional<std::int64_t> leading_int64_from_text(const char* text) {
  if (text == nullptr) return std::nullopt;
  return static_cast<std::int64_t>(std::strtoll(text, nullptr, 10));
}

float leading_float_from_text(const char* text, float fallback) {
  if (text == nullptr) return fallback;
  return std::strtof(text, nullptr);
}

float whole_float_from_text(const char* text, float lo, float hi, float fallback) {
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const float v = std::strtof(text, &end);
  // The range test is written as a negation so that "nan", which fails every comparison, is
  // refused too.
  if (end == text || *end != '\0' || !(v >= lo && v <= hi)) return fallback;
  return v;
}

std::string text_from_text(const char* text, const std::string& fallback) {
  return text == nullptr ? fallback : std::string(text);
}

std::uint64_t trace_level_from_text(const char* text, std::uint64_t fallback) {
  if (text == nullptr) return fallback;
  // "05" is 0 by this line although atoi would give 5; " 5" begins with a blank, passes on and
  // gives 5.
  if (*text == '\0' || *text == '0') return 0;
  const std::int32_t v = atoi_clamped(text);
  return v < 0 ? 0 : static_cast<std::uint64_t>(v);
}

std::uint64_t intra_count(Lookup lookup, const char* name) {
  // A readable "0" counts as a value: it does not fall through to KYV_INTRA and is raised to 1
  // below. An unreadable text such as "x" does fall through.
  std::optional<std::uint64_t> v = env_int(lookup(name));
  if (!v) v = env_int(lookup("KYV_INTRA"));
  return v ? std::max<std::uint64_t>(*v, 1) : 1;
}

const char* first_text(Lookup lookup, const char* first, const char* second) {
  const char* text = lookup(first);
  // An empty text under `first` still wins, since only null means no text.
  return text != nullptr ? text : lookup(second);
}

}  // namespace kyv::config
