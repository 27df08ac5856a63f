#pragma once
// Element text in XML: "&", "<" and ">" become entity references, every other
// byte stays. Attribute values also need the double quote (`quotes`); the
// merge's writer escapes the apostrophe too (`apostrophes`).
#include <string>
#include <string_view>

namespace kyv::core {

inline void append_xml_escaped(std::string& out, std::string_view text, bool quotes = false, bool apostrophes = false) {
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += quotes ? "&quot;" : "\"";
        break;
      case '\'':
        out += apostrophes ? "&apos;" : "'";
        break;
      default:
        out += c;
    }
  }
}

// Element text: "&", "<" and ">" escaped, quotes and every other byte as they are.
inline std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_xml_escaped(out, text);
  return out;
}

// Replaces the character data of the first <name> element (exact bytes, no
// attributes) up to the first </name> after it by the escaped value; false,
// and the text unchanged, when either tag is missing.
inline bool set_element_text(std::string& text, std::string_view name, std::string_view value) {
  const std::string open = "<" + std::string(name) + ">";
  const std::string close = "</" + std::string(name) + ">";
  const std::size_t at = text.find(open);
  if (at == std::string::npos) return false;
  const std::size_t begin = at + open.size();
  const std::size_t end = text.find(close, begin);
  if (end == std::string::npos) return false;
  text.replace(begin, end - begin, escape_xml_text(value));
  return true;
}

}  // namespace kyv::core
