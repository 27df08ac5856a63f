#pragma once
// The cuts of a lyric reading that held two printed syllables or words: at
// hyphens, at commas between letters, after the marks that end a word,
// before a Latin capital after a small letter or a mark, and on Russian
// pages at periods between letters. Each
// piece is a run of the input's bytes, so the pieces joined give the input
// back.
#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostic_options.hpp"

namespace kyv::pipeline::page_text {

// Hyphen pieces, each cut by `comma_split`, after the marks that end a word
// ("!", "?", ";", ":" and the closing quotes after them) where letters stand
// on both sides, and then by `case_split`; no piece for an empty token.
std::vector<std::string> punct_split(const config::PageTextDiagnostics& diagnostics, std::string_view token);
// At every run of commas with a letter before it (since the last cut) and
// after it.
std::vector<std::string> comma_split(const config::PageTextDiagnostics& diagnostics, std::string_view piece);
// Before every A-Z whose previous byte is a-z or one of ! , . : ; ?
std::vector<std::string> case_split(std::string_view piece);
// At runs of periods between letters of a word of letters, hyphens and
// periods, when every piece keeps two letters.
std::vector<std::string> ru_dot_split(const config::PageTextDiagnostics& diagnostics, std::string_view token);

// "-", or exactly one of U+2010, U+2013, U+2014.
bool is_dash_token(std::string_view text);
// a e i o u in either case; with `cyrillic`, the ten Russian vowels in
// either case.
bool is_vowel(char32_t cp, bool cyrillic);

}  // namespace kyv::pipeline::page_text
