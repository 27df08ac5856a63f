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

}  // namespace kyv::core
