#pragma once
// The text rules by which the option reader turns an option's text into a
// typed value. A null text is "no text": every rule then gives its fallback
// (the option's default). The empty text is a text. Bad texts never fail: each
// rule falls back instead.
#include <cstdint>
#include <optional>
#include <string>

namespace kyv::config {

// Where the reader asks for texts: a plain function from an environment name
// to a NUL-terminated text, or null for no text.
using Lookup = const char* (*)(const char* name);

// Switch rules, compared exactly (case-sensitive, no trimming):
//   s1 false for "0" and "false"        s2 false for "", "0" and "false"
//   s3 false for "0"                    s4 false for "" and "0"
//   s5 true for "1" only                s6 true for any text
enum class SwitchRule { s1, s2, s3, s4, s5, s6 };
bool switch_from_text(SwitchRule rule, const char* text, bool fallback);

// Blanks (bytes 9 to 13 and 32) trimmed at both ends; the rest must be decimal
// digits. Overflow and values above 1024 give 1024. No text, an empty rest or
// any other character give no value.
std::optional<std::uint64_t> env_int(const char* text);

// env_int's value, else the fallback.
std::uint64_t count_from_text(const char* text, std::uint64_t fallback);

// The whole text as a signed 32-bit integer (leading blanks and a sign
// allowed); no digits, trailing characters or overflow give the fallback.
std::int32_t whole_int_from_text(const char* text, std::int32_t fallback);

// Trimmed like env_int, then one or more digits as an unsigned 64-bit value;
// anything else, or overflow, gives the fallback.
std::uint64_t trimmed_unsigned_from_text(const char* text, std::uint64_t fallback);

// The leading integer as strtol reads it (no digits read as 0), kept when it
// lies in lo..hi, else `outside`.
std::uint64_t leading_count_within(const char* text, long lo, long hi, std::uint64_t outside, std::uint64_t fallback);

// The leading integer; negative gives the fallback.
std::uint64_t nonnegative_count_from_text(const char* text, std::uint64_t fallback);

// atoi of a non-empty text, kept when positive, else the fallback.
std::int32_t positive_int_from_text(const char* text, std::int32_t fallback);

// The leading 64-bit integer as strtoll reads it; present exactly when there
// is a text.
std::optional<std::int64_t> leading_int64_from_text(const char* text);

// The leading float as strtof reads it (no digits read as 0).
float leading_float_from_text(const char* text, float fallback);

// The whole, non-empty text as a float within lo..hi, else the fallback.
float whole_float_from_text(const char* text, float lo, float hi, float fallback);

// The text itself, the empty text included.
std::string text_from_text(const char* text, const std::string& fallback);

// A trace level: the empty text and texts beginning with "0" give 0, others
// their atoi value, a negative one 0.
std::uint64_t trace_level_from_text(const char* text, std::uint64_t fallback);

// An onnxruntime intra-operation count: env_int of the option's own name, else
// of KYV_INTRA, at least 1; with neither, 1.
std::uint64_t intra_count(Lookup lookup, const char* name);

// The text under `first`, else the text under `second`.
const char* first_text(Lookup lookup, const char* first, const char* second);

}  // namespace kyv::config
