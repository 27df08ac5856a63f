#pragma once
// Streams written compactly for the music tests.

#include <optional>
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

// One word: the rhythm, then any of ":pitch", "~lift", "+articulation" and
// "@position" in that order ("note_4:E4~b+slurStart@lower", "clef_F4@lower").
inline EncodedSymbol word_symbol(const std::string& word) {
  const std::size_t end = word.find_first_of(":~+@");
  EncodedSymbol s = sym(word.substr(0, end));
  const auto field = [&](char mark) -> std::optional<std::string> {
    const std::size_t at = word.find(mark);
    if (at == std::string::npos) return std::nullopt;
    const std::size_t stop = word.find_first_of(":~+@", at + 1);
    return word.substr(at + 1, stop == std::string::npos ? std::string::npos : stop - at - 1);
  };
  if (auto v = field(':')) s.pitch = *v;
  if (auto v = field('~')) s.lift = *v;
  if (auto v = field('+')) s.articulation = *v;
  if (auto v = field('@')) s.position = *v;
  return s;
}

// Blank-separated words as above.
inline SymbolStream stream(const std::string& text) {
  SymbolStream out;
  std::istringstream in(text);
  for (std::string word; in >> word;) out.push_back(word_symbol(word));
  return out;
}

// One stream per text.
inline std::vector<SymbolStream> streams_of(const std::vector<std::string>& texts) {
  std::vector<SymbolStream> out;
  for (const std::string& t : texts) out.push_back(stream(t));
  return out;
}

inline std::string rhythms(const SymbolStream& s) {
  std::string out;
  for (const EncodedSymbol& e : s) out += (out.empty() ? "" : " ") + e.rhythm;
  return out;
}

// The text `times` times, blank-separated.
inline std::string repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += (out.empty() ? "" : " ") + text;
  return out;
}

// The words `stream` reads, fields at their defaults left out.
inline std::string words(const SymbolStream& s) {
  std::string out;
  for (const EncodedSymbol& e : s) {
    const EncodedSymbol plain = sym(e.rhythm);
    std::string w = e.rhythm;
    if (e.pitch != plain.pitch) w += ":" + e.pitch;
    if (e.lift != plain.lift) w += "~" + e.lift;
    if (e.articulation != plain.articulation) w += "+" + e.articulation;
    if (e.position != plain.position) w += "@" + e.position;
    out += (out.empty() ? "" : " ") + w;
  }
  return out;
}

}  // namespace kyv::music::testing
