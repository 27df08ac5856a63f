#pragma once
// Streams written compactly for the music tests.

#include <sstream>
#include <string>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::music::testing {

// A note or rest gets pitch C4, no lift or articulation and the given voice;
// every other token is built from its rhythm alone.
inline EncodedSymbol sym(const std::string& rhythm, const std::string& position = "upper") {
  if (is_note_token(rhythm) || is_rest_token(rhythm)) return EncodedSymbol(rhythm, "C4", EMPTY, EMPTY, position);
  return EncodedSymbol(rhythm);
}

// Blank-separated rhythms; "note_4@lower" sets the voice.
inline SymbolStream stream(const std::string& text) {
  SymbolStream out;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    const std::size_t at = word.find('@');
    out.push_back(at == std::string::npos ? sym(word) : sym(word.substr(0, at), word.substr(at + 1)));
  }
  return out;
}

inline std::string rhythms(const SymbolStream& s) {
  std::string out;
  for (const EncodedSymbol& e : s) out += (out.empty() ? "" : " ") + e.rhythm;
  return out;
}

}  // namespace kyv::music::testing
