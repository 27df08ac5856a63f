/*
 * Reads hyphenation dictionaries into a table of patterns and finds with it where a word may
 * break. Parsing converts the file to UTF-8, passes over its first line and reduces each further
 * line to a key of letters and the digits between them. Lookup puts a dot at both ends of the
 * lower-cased word, looks up its substrings up to the longest key, keeps the highest digit at each
 * gap and allows a break where that is odd. Positions count code points, not bytes, in the table
 * and in the breaks alike.
 */
#include "pipeline/page_text/words/hyphenation.hpp"

#include <algorithm>
#include <utility>

#include "pipeline/page_text/words/lyric_text.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {
namespace {

using lyric_text::append_code_point;
using lyric_text::next_code_point;

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The lines of a text cut at each line feed, the last one needing none.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      // The views point into `text`, which must outlive them. A closing line feed leaves one more,
      // empty line, and an empty text gives a single empty line.
      lines.push_back(text.substr(start));
      return lines;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

}  // namespace

std::optional<std::pair<std::string, PatternValues>> pattern_of_line(std::string_view line) {
  // The CR goes before the trim, so that blanks in front of it stand at the end and are cut too.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_spaces_and_tabs(line);
  if (is_pattern_directive(line)) return std::nullopt;
  std::string plain = unescape_carets(line);
  // The extended form c1k/k=k,1,2 is read as its plain pattern c1k.
  if (plain.find('/') != std::string::npos && plain.find('=') != std::string::npos) plain.erase(plain.find('/'));
  PatternPairs pairs = pattern_pairs(plain);
  // Zeros at both ends are cut and the front ones counted: c1k has the values 0,1,0 and is kept as
  // offset 1 with the single value 1. The offset lets the lookup put the value back at its gap.
  const auto first = std::find_if(pairs.values.begin(), pairs.values.end(), [](std::uint8_t v) { return v > 0; });
  if (first == pairs.values.end()) return std::nullopt;
  const auto last = std::find_if(pairs.values.rbegin(), pairs.values.rend(), [](std::uint8_t v) { return v > 0; });
  return std::pair{std::move(pairs.key), PatternValues{static_cast<std::uint64_t>(first - pairs.values.begin()),
                                                       std::vector<std::uint8_t>(first, last.base())}};
}

std::string hyphenation_text_utf8(std::string_view file) {
  std::string name(file.substr(0, file.find('\n')));
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  while (!name.empty() && (name.back() == '\r' || name.back() == ' ')) name.pop_back();
  if (name != "iso8859-1" && name != "latin1" && name != "iso-8859-1") return std::string(file);
  std::string out;
  out.reserve(file.size() + file.size() / 8);
  // ISO 8859-1 bytes equal their code points. The cast keeps bytes from 0x80 up from turning
  // negative where char is signed.
  for (char c : file) append_code_point(out, static_cast<unsigned char>(c));
  return out;
}

bool is_pattern_directive(std::string_view line) {
  if (line.empty() || line.front() == '#' || line.front() == '%') return true;
  for (std::string_view d : {"LEFTHYPHENMIN", "RIGHTHYPHENMIN", "COMPOUNDLEFTHYPHENMIN", "COMPOUNDRIGHTHYPHENMIN"})
    if (line.starts_with(d)) return true;
  return false;
}

// "^^e4" gives 14 * 16 + 4 = 228, U+00E4. Where no two hexadecimal digits follow, one caret is
// copied and the scan resumes right after it, so "^^^e4" becomes "^" and U+00E4.
std::string unescape_carets(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == '^' && i + 4 <= line.size() && line[i + 1] == '^') {
      const int hi = hex_value(line[i + 2]), lo = hex_value(line[i + 3]);
      if (hi >= 0 && lo >= 0) {
        append_code_point(out, static_cast<char32_t>(hi * 16 + lo));
        i += 4;
        continue;
      }
    }
    char32_t cp = 0;
    next_code_point(line, i, cp);
    append_code_point(out, cp);
  }
  return out;
}

// Each round takes at most one digit and then at most one letter; a missing digit counts as 0. A
// value therefore belongs to the gap before its letter, and the closing 0 to the gap after the
// last one. Two digits in a row give a value without a letter.
PatternPairs pattern_pairs(std::string_view line) {
  PatternPairs p;
  std::size_t i = 0;
  char32_t cp = 0;
  for (;;) {
    if (i >= line.size()) {
      p.values.push_back(0);
      return p;
    }
    std::uint8_t digit = 0;
    std::size_t at = i;
    next_code_point(line, at, cp);
    if (lyric_text::is_ascii_digit(cp)) {
      digit = static_cast<std::uint8_t>(cp - U'0');
      i = at;
    }
    if (i < line.size()) {
      at = i;
      next_code_point(line, at, cp);
      if (!lyric_text::is_ascii_digit(cp)) {
        append_code_point(p.key, cp);
        i = at;
      }
    }
    p.values.push_back(digit);
  }
}

std::optional<HyphenPatterns> parse_hyphen_patterns(std::string_view file) {
  const std::string text = hyphenation_text_utf8(file);
  const std::vector<std::string_view> lines = lines_of(text);
  HyphenPatterns out;
  for (std::size_t k = 1; k < lines.size(); ++k) {
    std::optional<std::pair<std::string, PatternValues>> pattern = pattern_of_line(lines[k]);
    if (!pattern) continue;
    // The key is measured before the next statement moves it away. hyphenation_points tries no
    // substring longer than this maximum.
    out.max_len = std::max<std::uint64_t>(out.max_len, lyric_text::code_point_count(pattern->first));
    // When a key comes twice, the later line replaces the earlier.
    out.table.insert_or_assign(std::move(pattern->first), std::move(pattern->second));
  }
  if (out.table.empty()) return std::nullopt;
  return out;
}

bool holds_hyphen_pattern(std::string_view text) {
  const std::vector<std::string_view> lines = lines_of(text);
  for (std::size_t k = 1; k < lines.size(); ++k)
    if (pattern_of_line(lines[k])) return true;
  return false;
}

// With n letters the framed word has n + 2 entries and n + 3 gaps, and levels[i] is the gap before
// framed[i]. For "backen" and c1k, the key "ck" matches at s = 3; offset 1 puts the 1 in
// levels[4], which is t = 3: bac-ken.
std::vector<std::size_t> hyphenation_points(const HyphenPatterns& patterns, std::string_view word) {
  std::vector<std::string> framed{"."};
  for (std::string& cp : lyric_text::split_code_points(lyric_text::lower_word(word))) framed.push_back(std::move(cp));
  framed.emplace_back(".");
  const std::size_t n = framed.size() - 2;
  std::vector<std::uint8_t> levels(n + 3, 0);
  std::string key;
  for (std::size_t s = 0; s < framed.size(); ++s) {
    key.clear();
    for (std::size_t m = 1; m <= patterns.max_len && s + m <= n + 2; ++m) {
      key += framed[s + m - 1];
      const auto hit = patterns.table.find(std::string_view(key));
      if (hit == patterns.table.end()) continue;
      const PatternValues& v = hit->second;
      for (std::size_t k = 0; k < v.values.size(); ++k) {
        const std::uint64_t i = s + v.offset + k;
        // Digits in a row can make a pattern's values reach past the last gap: ".12" matched at
        // the closing dot would write to n + 3.
        if (i < n + 3) levels[i] = std::max(levels[i], v.values[k]);
      }
    }
  }
  std::vector<std::size_t> breaks;
  // The sizes are unsigned, so without this return n - right_min would wrap to a huge bound for a
  // shorter word.
  if (n < patterns.right_min) return breaks;
  // Odd levels allow a break and even ones forbid it, so a 2 from one pattern overrules a 1 from
  // another at the same gap.
  for (std::size_t t = patterns.left_min; t <= n - patterns.right_min; ++t)
    if (levels[t + 1] % 2 == 1) breaks.push_back(t);
  return breaks;
}

std::string hyphenate_word(const HyphenPatterns& patterns, std::string_view word) {
  const std::vector<std::size_t> breaks = hyphenation_points(patterns, word);
  std::string out;
  out.reserve(word.size() + breaks.size());
  std::size_t index = 0, next_break = 0;
  char32_t cp = 0;
  for (std::size_t i = 0; next_code_point(word, i, cp); ++index) {
    // The breaks ascend, so one cursor is enough. The hyphen goes in before the code point at
    // `index`, which is after the first `index` ones.
    if (next_break < breaks.size() && breaks[next_break] == index) {
      out.push_back('-');
      ++next_break;
    }
    append_code_point(out, cp);
  }
  return out;
}

}  // namespace kyv::pipeline::page_text
