#pragma once
// The vocabulary of one language for the lyric reader: its lower-case word
// list, its hyphenation patterns, its stop words and the letters it writes.
// Word lists and dictionaries are files of the models directory; none is
// built in. A missing or unusable file gives an empty list or no patterns,
// never an error: only a path that cannot be tested (a directory that may
// not be searched, a loop of links) raises one.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_options.hpp"
#include "pipeline/page_text/words/hyphenation.hpp"
#include "pipeline/page_text/words/text_set.hpp"

namespace kyv::pipeline::page_text {

struct Lexicon {
  std::string lang;  // base language code
  TextSet words;     // lower case, every code point a letter
  std::optional<HyphenPatterns> patterns;
  TextSet stop_words;
  std::uint64_t min_part = 3;  // shortest part a split keeps: 2 for "en"
  bool seam_break = true;      // the rule's switch when the lexicon was loaded
};

// The most a word list, its inflated body or a hyphenation dictionary may
// hold, far above the largest list shipped. A file over it is read as one
// that does not inflate: an empty text.
inline constexpr std::uint64_t kLexiconFileLimit = std::uint64_t{256} << 20;

// ASCII capitals lowered, '-' made '_', spaces and tabs gone at both ends.
std::string normalize_lang(std::string_view code);
// The normalised code up to its first '_'; "en" for an empty code.
std::string base_lang(std::string_view code);
// "en_words.txt" ...; any other base followed by "_words.txt".
std::string wordlist_file(std::string_view base);
// "hyph_en_US.dic" ...; none for a base without a dictionary.
std::optional<std::string> hyphenation_file(std::string_view base);
TextSet stop_words_of(std::string_view base);
// The letters the seam repair may insert or substitute, in their order.
std::string_view lexicon_alphabet(std::string_view base);

// The inflated body of the first gzip member, or the empty text for a body
// that does not inflate to its end or would grow past `limit` bytes.
std::string gunzip_text(std::string_view gzip, std::uint64_t limit = kLexiconFileLimit);
// The file whole, inflated when it begins with the gzip magic; the empty
// text for a file that cannot be read, that is not a regular file, or that
// holds (or inflates to) more than `limit` bytes.
std::string read_wordlist_bytes(const std::string& path, std::uint64_t limit = kLexiconFileLimit);
// One word a line: a CR at its end and blanks at both ends dropped, blank
// and '#' lines skipped, the word cut at its first blank and lowered, kept
// when every code point is a letter.
TextSet parse_wordlist(std::string_view text);

// The word list's text found in `dir` for `base`: the plain name, else the
// name followed by ".gz", else the empty text. Throws std::runtime_error
// when a path cannot be tested.
std::string find_wordlist_text(const std::string& dir, std::string_view base, std::uint64_t limit = kLexiconFileLimit);
// Whether `path` is a regular file; absence is false, any other error of
// the test throws std::runtime_error naming `what` and the path.
bool is_regular_file_at(const std::string& path, std::string_view what);

// The most a hyphenation dictionary may hold, and the longest line it may
// have: real ones hold well under a megabyte, in lines of a few dozen bytes.
inline constexpr std::uint64_t kHyphenationFileLimit = std::uint64_t{16} << 20;
inline constexpr std::size_t kHyphenationLineLimit = 1024;

// Why a word list or a hyphenation dictionary that stands at `path` cannot
// be used: it is no readable regular file within its cap, a gzip list does
// not inflate within it, or its text holds a NUL or is not UTF-8 (a
// dictionary also: a line over the line limit, or no pattern at all). Empty
// when it can be used.
std::string wordlist_problem(const std::string& path);
std::string hyphenation_problem(const std::string& path);
// Why a recogniser's charset text is no charset: no entry at all, a NUL, or
// bytes that are not UTF-8. Empty when it is one.
std::string charset_problem(std::string_view text);
// A recogniser's charset text cut into its entries: a carriage return, a
// line feed or the pair ends a line, empty lines count, and a last line
// without an end counts when it is not empty.
std::vector<std::string> charset_entries(std::string_view text);

// A lexicon of the base language `base` with these words and patterns.
Lexicon make_lexicon(const config::PageTextOptions& options, std::string_view base, TextSet words,
                     std::optional<HyphenPatterns> patterns);
// The lexicon of `language` from the files of `dir`. Throws std::runtime_error
// when a path cannot be tested.
Lexicon load_lexicon(const config::PageTextOptions& options, const std::string& dir, std::string_view language);
// The lexicon of the process's one slot, loaded again only when `key`
// differs from the slot's (byte for byte). A load that throws leaves the
// slot's lexicon and key as they were.
std::shared_ptr<const Lexicon> shared_lexicon(const config::PageTextOptions& options, const std::string& dir,
                                              std::string_view key, std::string_view language);

// The word's syllables: the pieces of its hyphenated form, or the word alone
// when the lexicon has no patterns.
std::vector<std::string> lexicon_syllables(const Lexicon& lexicon, std::string_view word);

}  // namespace kyv::pipeline::page_text
