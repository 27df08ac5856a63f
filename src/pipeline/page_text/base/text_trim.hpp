#pragma once
// Trimming by a byte class the caller names: the page-text rules trim their
// texts by different sets of blanks on purpose.
#include <string_view>

namespace kyv::pipeline::page_text {

// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool is_ascii_blank(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

template <class IsBlank>
constexpr std::string_view trim_bytes(std::string_view s, IsBlank is_blank) {
  while (!s.empty() && is_blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && is_blank(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

constexpr std::string_view trim_ascii_blanks(std::string_view s) { return trim_bytes(s, is_ascii_blank); }

// Blanks and control characters: every byte up to 0x20. A no-break space stays.
constexpr bool is_blank_or_control(unsigned char c) { return c <= 0x20; }
constexpr std::string_view trim_label_blanks(std::string_view s) { return trim_bytes(s, is_blank_or_control); }
constexpr bool is_space_or_tab_byte(unsigned char c) { return c == ' ' || c == '\t'; }
constexpr std::string_view trim_spaces_and_tabs(std::string_view s) { return trim_bytes(s, is_space_or_tab_byte); }

}  // namespace kyv::pipeline::page_text
