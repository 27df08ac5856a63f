/*
 * Turns a language code into the vocabulary the lyric reader works with, and tests the files it
 * comes from. A code is first reduced to its base, which selects a row of a fixed table naming the
 * files, stop words and alphabet. load_lexicon reads the word list and the dictionary, parses them
 * and hands the results to make_lexicon. shared_lexicon keeps the last loaded one behind a mutex,
 * the only mutable state here that outlives a call. The functions ending in _problem follow a
 * separate path: they read the same kinds of file but return a sentence saying why one cannot be
 * used.
 */
#include "pipeline/page_text/words/lexicon.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/file_read.hpp"
#include "core/utf8.hpp"
#include "pipeline/page_text/words/lyric_text.hpp"
#include "pipeline/page_text/base/registry.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {
namespace {

// One row of the table below. The views point at string literals, so they stay valid for the whole
// run and may be handed out without a copy.
struct LanguageFiles {
  std::string_view base;
  std::string_view wordlist;
  std::string_view hyphenation;
  std::string_view stop_words;
  std::string_view alphabet;
};

constexpr std::string_view kLatinAlphabet = "abcdefghijklmnopqrstuvwxyz";

// The stop words are parted by spaces, as stop_words_of expects. The alphabets are UTF-8 and hold
// letters of two bytes, so they must be walked by code point, not by byte.
constexpr LanguageFiles kLanguageFiles[] = {
    {"en", "en_words.txt", "hyph_en_US.dic",
     "a an and the to of in on at as by for or but not be is are was were he she it we they you his him her their "
     "this that with from",
     kLatinAlphabet},
    {"de", "de_words.txt", "hyph_de_DE.dic",
     "der die das den dem des ein eine eines einem einen und oder nicht ist sind war zu von mit auf für als auch wie "
     "nur noch nach bei am im um so es er sie wir ihr ich du man",
     "abcdefghijklmnopqrstuvwxyzäöüß"},
    {"fr", "fr_words.txt", "hyph_fr.dic",
     "le la les un une des de du et ou à au aux en y je tu il elle nous vous ils elles que qui ne pas est sont",
     "abcdefghijklmnopqrstuvwxyzàâäæçéèêëïîôùûüÿœ"},
    {"la", "la_words.txt", "hyph_la.dic", "et in ad ac ab de ex ob ne ut si non est sunt",
     "abcdefghijklmnopqrstuvwxyzáéíóúýæœ"},
    {"it", "it_words.txt", "hyph_it_IT.dic",
     "il lo la i gli le un uno una di a da in con su per tra e o che non è sono",
     "abcdefghijklmnopqrstuvwxyzàèéìíîòóùú"},
    {"ru", "ru_words.txt", "hyph_ru_RU.dic", "и в на не что с по как это от до за из к о же бы",
     "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"},
};

// The match is byte for byte, so callers pass the result of base_lang: "de" finds its row, "DE"
// and "de_at" find none.
const LanguageFiles* files_of(std::string_view base) {
  for (const LanguageFiles& f : kLanguageFiles)
    if (f.base == base) return &f;
  return nullptr;
}

std::string path_in(const std::string& dir, std::string_view name) {
  return (std::filesystem::path(dir) / std::string(name)).string();
}

// A file that cannot be read, or is over the limit, gives the same result as a language without a
// dictionary, so loading goes on without patterns.
std::optional<HyphenPatterns> read_patterns(const std::string& path) {
  const core::FileBytes file = core::read_regular_file(path, kHyphenationFileLimit);
  if (file.status != core::ReadStatus::ok) return std::nullopt;
  return parse_hyphen_patterns(file.bytes);
}

}  // namespace

std::string normalize_lang(std::string_view code) {
  // Only ASCII bytes are changed, so the bytes of a longer UTF-8 sequence pass through as they
  // are. " pt-BR " becomes "pt_br".
  std::string out(trim_spaces_and_tabs(code));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return out;
}

std::string base_lang(std::string_view code) {
  std::string n = normalize_lang(code);
  if (n.empty()) return "en";
  // '-' is already '_' here, so one search serves both spellings: "DE-at" becomes "de_at" and then
  // "de".
  const std::size_t cut = n.find('_');
  if (cut != std::string::npos) n.erase(cut);
  return n;
}

std::string wordlist_file(std::string_view base) {
  if (const LanguageFiles* f = files_of(base)) return std::string(f->wordlist);
  return std::string(base) + "_words.txt";
}

std::optional<std::string> hyphenation_file(std::string_view base) {
  if (const LanguageFiles* f = files_of(base)) return std::string(f->hyphenation);
  return std::nullopt;
}

TextSet stop_words_of(std::string_view base) {
  TextSet out;
  const LanguageFiles* f = files_of(base);
  if (f == nullptr) return out;
  std::string_view rest = f->stop_words;
  while (!rest.empty()) {
    const std::size_t cut = rest.find(' ');
    // A cut at 0 is a leading or doubled space and adds nothing. For the last word cut is npos,
    // and substr then takes all that is left.
    if (cut != 0) out.emplace(rest.substr(0, cut));
    // This must come before the step below: npos + 1 wraps to 0, nothing would be removed and the
    // loop would not end.
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return out;
}

std::string_view lexicon_alphabet(std::string_view base) {
  const LanguageFiles* f = files_of(base);
  // The view refers to static text, so the caller may keep it. A base without a row gets the plain
  // a to z.
  return f != nullptr ? f->alphabet : kLatinAlphabet;
}

std::string gunzip_text(std::string_view gzip, std::uint64_t limit) {
  z_stream z{};
  // 31 is the largest window, 15 bits, plus 16, which tells zlib to accept a gzip wrapper only.
  if (inflateInit2(&z, 31) != Z_OK) return {};
  // Frees the stream's state on every return below. It is declared after the init succeeded, so
  // inflateEnd runs only on a stream that was set up.
  struct End {
    z_stream& z;
    ~End() { inflateEnd(&z); }
  } end{z};
  std::string out;
  char buffer[32768];
  std::size_t fed = 0;
  for (;;) {
    if (z.avail_in == 0 && fed < gzip.size()) {
      // avail_in is a uInt, narrower than size_t on 64-bit platforms, so a large input is fed in
      // pieces. The const_cast is there for zlib's pointer type; inflate only reads the input.
      const std::size_t chunk = std::min<std::size_t>(gzip.size() - fed, UINT_MAX);
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gzip.data() + fed));
      z.avail_in = static_cast<uInt>(chunk);
      fed += chunk;
    }
    const uInt in_before = z.avail_in;
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = sizeof buffer;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t got = sizeof buffer - z.avail_out;
    // Tested before the append, so out never exceeds the limit, and written as a subtraction so
    // that no sum can overflow. With a limit of 40000, a first full buffer of 32768 fits and the
    // next may add at most 7232.
    if (got > limit - std::min<std::uint64_t>(limit, out.size())) return {};
    out.append(buffer, got);
    // Only the first member is read; bytes after it are left alone.
    if (rc == Z_STREAM_END) return out;
    // An error, a dictionary asked for, or input that ends before the
    // stream does (no progress is possible).
    if (rc != Z_OK) return {};
    // Guards against an endless loop: nothing was written, nothing was consumed and nothing is
    // left to feed.
    if (got == 0 && z.avail_in == in_before && fed == gzip.size()) return {};
  }
}

std::string read_wordlist_bytes(const std::string& path, std::uint64_t limit) {
  core::FileBytes file = core::read_regular_file(path, limit);
  if (file.status != core::ReadStatus::ok) return {};
  const std::string& b = file.bytes;
  // The content decides, not the name, so a gzip body under the plain name is inflated too. The
  // casts matter where char is signed: 0x8B would be negative there and never match.
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1F && static_cast<unsigned char>(b[1]) == 0x8B)
    return gunzip_text(b, limit);
  // The move names file.bytes because b is a const reference, and moving from that would copy the
  // text.
  return std::move(file.bytes);
}

namespace {

// Why a text that should be UTF-8 lines is not: a NUL, or bytes that are no UTF-8.
std::string text_problem(std::string_view text) {
  // NUL is valid UTF-8 and would pass the second test, so it needs its own. The byte numbers in
  // both messages count from 0.
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos)
    return "it holds a NUL byte (byte " + std::to_string(nul) + "), so it is no text";
  if (const std::size_t bad = core::first_bad_utf8_at(text); bad != std::string_view::npos)
    return "it is not UTF-8 text (byte " + std::to_string(bad) + ")";
  return {};
}

}  // namespace

std::string wordlist_problem(const std::string& path) {
  core::FileBytes file = core::read_regular_file(path, kLexiconFileLimit);
  if (file.status != core::ReadStatus::ok) return core::read_problem(file, kLexiconFileLimit);
  const std::string& b = file.bytes;
  if (b.size() >= 2 && static_cast<unsigned char>(b[0]) == 0x1F && static_cast<unsigned char>(b[1]) == 0x8B) {
    const std::string text = gunzip_text(b, kLexiconFileLimit);
    // gunzip_text reports each failure as an empty text, so an archive whose body is empty gets
    // this message as well.
    if (text.empty())
      return "it is a gzip file that does not inflate within " + core::byte_count_text(kLexiconFileLimit);
    return text_problem(text);
  }
  return text_problem(b);
}

std::string hyphenation_problem(const std::string& path) {
  core::FileBytes file = core::read_regular_file(path, kHyphenationFileLimit);
  if (file.status != core::ReadStatus::ok) return core::read_problem(file, kHyphenationFileLimit);
  // The tests below run on the converted text, so the byte and line numbers they report refer to
  // it and not to the raw file.
  const std::string text = hyphenation_text_utf8(file.bytes);
  if (std::string problem = text_problem(text); !problem.empty()) return problem;
  std::size_t line = 1;
  for (std::size_t start = 0; start < text.size(); ++line) {
    // A last line without a line feed gives npos, which min turns into the end of the text. A
    // carriage return counts towards the length; 1024 bytes pass, 1025 do not.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (end - start > kHyphenationLineLimit)
      return "its line " + std::to_string(line) + " is longer than " + std::to_string(kHyphenationLineLimit) +
             " bytes, so it is no hyphenation dictionary";
    start = end + 1;
  }
  if (!holds_hyphen_pattern(text)) return "it holds no hyphenation pattern";
  return {};
}

std::vector<std::string> charset_entries(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      // The pair is one line end: without this skip, "a\r\nb" would give an empty entry between
      // "a" and "b".
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      lines.push_back(std::move(line));
      // A moved-from string has no promised content, so it is emptied before the next entry is
      // gathered.
      line.clear();
    } else {
      line.push_back(c);
    }
  }
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

std::string charset_problem(std::string_view text) {
  if (std::string problem = text_problem(text); !problem.empty()) return problem;
  // Empty lines are entries too, so the list may be non-empty and still hold no character. One
  // entry with any byte in it, even a space, is enough.
  for (const std::string& entry : charset_entries(text))
    if (!entry.empty()) return {};
  return "it holds no character, and a recogniser without characters reads nothing";
}

TextSet parse_wordlist(std::string_view text) {
  TextSet words;
  std::size_t start = 0;
  // start may equal the size: "Haus\n" has 5 bytes, and the second pass begins at 5, finds an
  // empty line and sets start to 6, which ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    // The carriage return goes first, because the trim takes only spaces and tabs and would stop
    // at it.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_spaces_and_tabs(line);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t blank = line.find_first_of(" \t");
    // A second column is dropped: "Haus 52" gives "haus". Lowering comes before the insert, so
    // spellings that differ only in case become one word.
    std::string word = lyric_text::lower_word(line.substr(0, blank));
    if (lyric_text::all_word_letters(word)) words.insert(std::move(word));
  }
  return words;
}

bool is_regular_file_at(const std::string& path, std::string_view what) {
  std::error_code ec;
  const std::filesystem::file_status st = std::filesystem::status(path, ec);
  // This comes before the test of ec, which may be set for a missing path as well; the other order
  // would throw for an absent file.
  if (st.type() == std::filesystem::file_type::not_found) return false;
  if (ec) throw std::runtime_error("Cannot look for " + std::string(what) + " " + path + ": " + ec.message() + ".");
  return st.type() == std::filesystem::file_type::regular;
}

std::string find_wordlist_text(const std::string& dir, std::string_view base, std::uint64_t limit) {
  const std::string plain = path_in(dir, wordlist_file(base));
  // A plain file that exists settles the search: if it cannot be read the result is empty, and the
  // ".gz" name is not tried.
  if (is_regular_file_at(plain, "the word list")) return read_wordlist_bytes(plain, limit);
  const std::string gz = plain + ".gz";
  if (is_regular_file_at(gz, "the word list")) return read_wordlist_bytes(gz, limit);
  return {};
}

Lexicon make_lexicon(const config::PageTextOptions& options, std::string_view base, TextSet words,
                     std::optional<HyphenPatterns> patterns) {
  Lexicon lex;
  lex.lang = std::string(base);
  lex.words = std::move(words);
  lex.patterns = std::move(patterns);
  lex.stop_words = stop_words_of(base);
  // This and the stop words depend on the exact base code: "en_us" would get 3 and no stop words.
  lex.min_part = base == "en" ? 2 : 3;
  lex.seam_break = rule_enabled(options, "seam_break");
  return lex;
}

Lexicon load_lexicon(const config::PageTextOptions& options, const std::string& dir, std::string_view language) {
  const std::string base = base_lang(language);
  const std::string text = find_wordlist_text(dir, base);
  TextSet words = text.empty() ? TextSet{} : parse_wordlist(text);
  std::optional<HyphenPatterns> patterns;
  // Missing files do not stop the load: a base without a table row has no dictionary name, and an
  // empty list still yields a lexicon.
  if (const std::optional<std::string> name = hyphenation_file(base)) {
    const std::string path = path_in(dir, *name);
    if (is_regular_file_at(path, "the hyphenation dictionary")) patterns = read_patterns(path);
  }
  return make_lexicon(options, base, std::move(words), std::move(patterns));
}

std::shared_ptr<const Lexicon> shared_lexicon(const config::PageTextOptions& options, const std::string& dir,
                                              std::string_view key, std::string_view language) {
  struct Slot {
    std::mutex mutex;
    std::string key;
    std::shared_ptr<const Lexicon> lexicon;
  };
  static Slot slot;
  // Held through the load, so threads asking at the same time wait for it and do not read the
  // files twice.
  std::lock_guard lock(slot.mutex);
  // Only key is compared. A caller must put into it whatever part of options, dir and language
  // should cause a new load.
  if (!slot.lexicon || slot.key != key) {
    // The copy and the load, which can throw, come first; the move and the swap after them cannot,
    // so key and lexicon change together. Callers still holding the former lexicon keep it alive
    // through their own pointer.
    std::string new_key(key);
    auto fresh = std::make_shared<const Lexicon>(load_lexicon(options, dir, language));
    slot.lexicon = std::move(fresh);
    slot.key.swap(new_key);
  }
  return slot.lexicon;
}

std::vector<std::string> lexicon_syllables(const Lexicon& lexicon, std::string_view word) {
  if (!lexicon.patterns) return {std::string(word)};
  const std::string hyphenated = hyphenate_word(*lexicon.patterns, word);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= hyphenated.size()) {
    std::size_t cut = hyphenated.find('-', start);
    if (cut == std::string::npos) cut = hyphenated.size();
    // Hyphens at an end or side by side leave empty pieces, which are skipped. "ho-san-na" gives
    // "ho", "san" and "na".
    if (cut > start) pieces.push_back(hyphenated.substr(start, cut - start));
    start = cut + 1;
  }
  // A form that is empty or all hyphens has no pieces; returning the word keeps the result at one
  // element or more.
  if (pieces.empty()) return {std::string(word)};
  return pieces;
}

}  // namespace kyv::pipeline::page_text
