/*
 * Turns printed part labels into canonical part names by looking up folded text in two tables read
 * from the page-text domain document. A label passes through fold_text, trim_trailing_junk and
 * split_words, and part_name_words then matches the words against the part keys, longest run
 * first. The label tests for parts, singers and singer pairs build on that result and add checks
 * on letter counts and full stops. The tables sit in function-local statics, so a malformed
 * document shows up as an exception from the first lookup that needs them.
 */
#include "pipeline/page_text/roles/part_vocabulary.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "config/domain_documents.hpp"
#include "core/utf8.hpp"
#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"

namespace kyv::pipeline::page_text {
namespace {

using nlohmann::json;

const std::string kFile = config::kPageTextDomainFile;

// Parses the document afresh for each table, which is affordable because the callers keep the
// result in a static. One row that `make` refuses throws out of the loop and loses the whole
// table.
template <class Row, class Make>
std::vector<Row> read_rows(std::string_view table, Make make) {
  // This must stay a named local: domain_rows returns a reference into it, which the loop below
  // still reads.
  const json document = json::parse(domain_document_text());
  std::vector<Row> rows;
  for (const json& row : domain_rows(document, table)) rows.push_back(make(row));
  return rows;
}

// A two-byte character of Latin-1, Latin Extended or Cyrillic at `i`.
bool is_accepted_two_byte(std::string_view word, std::size_t i) {
  const core::Utf8Step step =
      core::decode_utf8(word, i, core::Utf8Policy::lenient, {core::FourByteLeads::f0_to_f7, true});
  // The length test matters to is_clean_word, which moves on by exactly two bytes after a yes.
  if (!step.whole || step.length != 2) return false;
  const char32_t cp = step.code_point;
  // The gap between the ranges leaves out Greek, for example: U+03B1 is refused while U+0431
  // passes.
  return (cp >= 0xA0 && cp <= 0x24F) || (cp >= 0x400 && cp <= 0x4FF);
}

// The flat sign U+266D or the sharp sign U+266F at `i`.
bool is_accidental_sign(std::string_view word, std::size_t i) {
  // The size test comes first so that the two later bytes can be read. The signs are E2 99 AD and
  // E2 99 AF; the natural sign between them, E2 99 AE, is refused.
  return i + 2 < word.size() && static_cast<unsigned char>(word[i]) == 0xE2 &&
         static_cast<unsigned char>(word[i + 1]) == 0x99 &&
         (static_cast<unsigned char>(word[i + 2]) == 0xAD || static_cast<unsigned char>(word[i + 2]) == 0xAF);
}

// Only ASCII letters and digits and the accepted two-byte characters, and a
// flat or sharp sign right after a letter ("B\u266D" in "Clarinet in B\u266D").
bool is_clean_word(std::string_view word) {
  // True only straight after a letter. Digits and signs clear it, so a sign that follows a digit
  // or another sign makes the word unclean.
  bool after_letter = false;
  for (std::size_t i = 0; i < word.size();) {
    const auto b = static_cast<unsigned char>(word[i]);
    if (is_ascii_alnum(b)) {
      after_letter = !is_ascii_digit(b);
      ++i;
    } else if (is_accepted_two_byte(word, i)) {
      after_letter = true;
      i += 2;
    } else if (after_letter && is_accidental_sign(word, i)) {
      after_letter = false;
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

// The keys spell a flat sign after a letter with the letter b ("clarinet in bb").
std::string spell_flat_signs(std::string_view word) {
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (i > 0 && is_accidental_sign(word, i) && static_cast<unsigned char>(word[i + 2]) == 0xAD) {
      // One letter replaces three bytes: the step of two here and the loop's own step pass the
      // whole sign. A sharp sign is copied unchanged.
      out.push_back('b');
      i += 2;
    } else {
      out.push_back(word[i]);
    }
  return out;
}

// Compares as is, so the word must already be folded.
bool is_part_key(std::string_view word) {
  const auto& rows = part_canon_rows();
  return std::any_of(rows.begin(), rows.end(), [&](const PartCanonRow& r) { return r.key == word; });
}

bool is_numeral_word(std::string_view w) { return w == "i" || w == "ii" || w == "iii" || w == "iv"; }
bool is_divisi_word(std::string_view w) { return w == "1" || w == "2"; }

// "I" to "IV" for the folded numerals "i" to "iv".
std::string upper_numeral(std::string_view folded) {
  std::string out(folded);
  // The distance between small and capital ASCII letters is 32: "iv" is 105 and 118, which become
  // 73 and 86, "IV". Other characters would come out wrong, so pass only the numerals of
  // is_numeral_word.
  for (char& c : out) c = static_cast<char>(c - 32);
  return out;
}

}  // namespace

std::string_view domain_document_text() { return config::page_text_domain_text(); }

const json& domain_rows(const json& document, std::string_view table) {
  const std::string name(table);
  // The tests run from the outside in because operator[] on a const json object requires the key
  // to exist. The returned reference lives only as long as `document`.
  if (!document.is_object() || !document.contains(name) || !document[name].is_object() ||
      !document[name].contains("rows"))
    throw std::logic_error(kFile + " has no " + name + ".rows");
  return document[name]["rows"];
}

std::string row_text(const json& row, std::string_view field, std::string_view table) {
  const std::string key(field);
  if (!row.is_object() || !row.contains(key) || !row[key].is_string())
    throw std::logic_error(kFile + ": a " + std::string(table) + " row has no `" + key + "`");
  return row[key].get<std::string>();
}

const std::vector<PartCanonRow>& part_canon_rows() {
  static const std::vector<PartCanonRow> rows = read_rows<PartCanonRow>("part_canon", [](const json& row) {
    PartCanonRow r;
    r.key = row_text(row, "key", "part_canon");
    r.name = row_text(row, "name", "part_canon");
    r.abbr = row_text(row, "abbr", "part_canon");
    return r;
  });
  return rows;
}

const std::vector<RoleCanonRow>& role_canon_rows() {
  static const std::vector<RoleCanonRow> rows = read_rows<RoleCanonRow>("role_canon", [](const json& row) {
    RoleCanonRow r;
    r.key = row_text(row, "key", "role_canon");
    r.role = row_text(row, "role", "role_canon");
    return r;
  });
  return rows;
}

std::optional<std::pair<std::string, std::string>> part_canon_of(std::string_view text) {
  // Unlike role_canon_of, this trims no trailing junk, so one stray word at the end makes the
  // lookup miss. With duplicate keys the first row wins.
  const std::string folded = fold_text(text);
  for (const PartCanonRow& r : part_canon_rows())
    if (r.key == folded) return std::pair{r.name, r.abbr};
  return std::nullopt;
}

std::optional<std::string> role_canon_of(std::string_view text) {
  const std::string key = trim_trailing_junk(fold_text(text));
  // Text that was nothing but junk ends here and is not compared with the rows.
  if (key.empty()) return std::nullopt;
  for (const RoleCanonRow& r : role_canon_rows())
    if (r.key == key) return r.role;
  return std::nullopt;
}

std::optional<std::string> canon_name_of_key(std::string_view key, std::string_view suffix) {
  // With a row named "Alto", the suffix "II" gives "Alto II" and an empty suffix gives "Alto".
  for (const PartCanonRow& r : part_canon_rows())
    if (r.key == key) return suffix.empty() ? r.name : r.name + " " + std::string(suffix);
  return std::nullopt;
}

std::string trim_trailing_junk(std::string_view folded) {
  // Stops at the first clean word from the end, so junk further in stays: "alto ~ 2 *" becomes
  // "alto ~ 2". Joining again also reduces runs of blanks to one.
  std::vector<std::string> words = split_words(folded);
  while (!words.empty() && !is_clean_word(words.back())) words.pop_back();
  return join_words(words, " ");
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t start = text.find_first_not_of(' ', i);
    if (start == std::string_view::npos) break;
    // For the last word find gives npos, and the minimum turns that into the end of the text.
    const std::size_t stop = std::min(text.find(' ', start), text.size());
    out.emplace_back(text.substr(start, stop - start));
    i = stop;
  }
  return out;
}

std::string join_words(const std::vector<std::string>& words, std::string_view separator) {
  std::string out;
  for (std::size_t k = 0; k < words.size(); ++k) {
    if (k > 0) out.append(separator);
    out.append(words[k]);
  }
  return out;
}

bool is_connector_word(std::string_view word) {
  return word == "and" || word == "und" || word == "et" || word == "\u0438";
}

// Walks the words from left to right and takes one name at a time, trying runs of four, three and
// two words, then the single word, then the word without a glued numeral, then without a glued
// digit. The order lets a longer key win over a shorter one that begins it.
std::vector<std::string> part_name_words(std::string_view text, bool keep_digit) {
  static constexpr const char* kSuffixes[] = {"i", "ii", "iii", "iv"};
  std::vector<std::string> words = split_words(trim_trailing_junk(fold_text(text)));
  for (std::string& w : words) w = spell_flat_signs(w);
  std::vector<std::string> names;
  for (std::size_t l = 0; l < words.size();) {
    const std::string& word = words[l];
    // A digit is skipped only after a name. In "soprano 1 2" the name takes the "1" below and the
    // "2" is dropped here, while a leading "1" has to be part of a key.
    if (is_connector_word(word) || (!names.empty() && is_divisi_word(word))) {
      ++l;
      continue;
    }
    std::optional<std::string> name;
    std::size_t used = 1;
    for (std::size_t n = 4; n >= 2 && !name; --n)
      if (l + n <= words.size()) {
        name = canon_name_of_key(join_words({words.begin() + static_cast<std::ptrdiff_t>(l),
                                             words.begin() + static_cast<std::ptrdiff_t>(l + n)},
                                            " "),
                                 "");
        if (name) used = n;
      }
    if (!name) name = canon_name_of_key(word, "");
    // Shorter suffixes come first, but a wrong cut normally misses: "altoii" less "i" is "altoi",
    // no key, and less "ii" is "alto", which gives "Alto II". The size test keeps a bare numeral
    // from being cut to nothing.
    for (const char* suffix : kSuffixes) {
      if (name) break;
      const std::string_view s = suffix;
      if (word.size() > s.size() && word.ends_with(s))
        name = canon_name_of_key(std::string_view(word).substr(0, word.size() - s.size()), upper_numeral(s));
    }
    std::optional<char> digit;
    if (!name && word.size() >= 2 && (word.back() == '1' || word.back() == '2')) {
      name = canon_name_of_key(std::string_view(word).substr(0, word.size() - 1), "");
      if (name) digit = word.back();
    }
    // One unreadable word rejects the whole label, so ordinary text that merely contains a part
    // name gives no names.
    if (!name) return {};
    l += used;
    // At most one following word belongs to the name. A numeral always becomes part of it, but a
    // digit is only remembered and shows up when keep_digit is set.
    if (l < words.size()) {
      if (is_numeral_word(words[l])) {
        *name += " " + upper_numeral(words[l]);
        ++l;
      } else if (is_divisi_word(words[l])) {
        digit = words[l][0];
        ++l;
      }
    }
    if (keep_digit && digit) *name += std::string(" ") + *digit;
    names.push_back(std::move(*name));
  }
  return names;
}

bool reads_as_part_label(std::string_view text) {
  if (part_name_words(text, false).size() != 1) return false;
  const std::vector<char32_t> cps = code_points(text);
  const auto first = std::find_if_not(cps.begin(), cps.end(), is_space);
  const auto last = std::find_if_not(cps.rbegin(), cps.rend(), is_space);
  // Has to come before `*last`, since blank text leaves the reverse iterator at its end.
  if (first == cps.end()) return false;
  // last.base() points just past the last character that is no space, so the count covers the
  // trimmed label as printed, before folding.
  const auto letters = std::count_if(first, last.base(), is_letter);
  return letters > 2 || *last == '.';
}

bool reads_as_singer_label(std::string_view text) {
  const std::vector<std::string> names = part_name_words(text, false);
  if (names.size() != 1) return false;
  const bool singer = std::any_of(kSingers.begin(), kSingers.begin() + 4, [&](const char* s) {
    const std::string_view singer_name = s;
    return names[0] == singer_name || (names[0].starts_with(singer_name) && names[0].size() > singer_name.size() &&
                                       names[0][singer_name.size()] == ' ');
  });
  if (!singer) return false;
  // Stricter than part_name_words: each word must stand alone as a digit, numeral or key.
  // Connectors therefore fail here unless they are keys themselves.
  const std::vector<std::string> words = split_words(trim_trailing_junk(fold_text(text)));
  bool any_key = false;
  for (const std::string& w : words) {
    const bool digits =
        std::all_of(w.begin(), w.end(), [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); });
    const bool key = is_part_key(w);
    if (!digits && !is_numeral_word(w) && !key) return false;
    any_key = any_key || key;
  }
  // Also guarantees that `words` is not empty before front() is read below.
  if (!any_key) return false;
  // Searched in the printed text, not in the folded words.
  if (text.find('.') != std::string_view::npos) return true;
  const std::vector<char32_t> first = code_points(words.front());
  return std::count_if(first.begin(), first.end(), is_letter) > 2;
}

std::size_t singer_rank(std::string_view name) {
  // Only the bare name matches: "Alto II" ranks 4, and singer_base_name has to strip its numeral
  // first.
  for (std::size_t k = 0; k < 4; ++k)
    if (name == kSingers[k]) return k;
  return 4;
}

bool is_singer_name(std::string_view name) { return singer_rank(name) < 4; }

std::vector<std::string> staff_singer_pair(std::string_view text) {
  std::vector<std::string> names = part_name_words(text, false);
  if (names.size() != 2) return {};
  // Equal ranks fail as well as reversed ones: "A. S." ranks 1 and 0 and gives nothing. Names with
  // a numeral rank 4 and are refused.
  if (!is_singer_name(names[0]) || !is_singer_name(names[1]) || singer_rank(names[0]) >= singer_rank(names[1]))
    return {};
  if (text.find('.') != std::string_view::npos) return names;
  const std::vector<std::string> words = split_words(trim_trailing_junk(fold_text(text)));
  // Two names were read from these same words, so there is a first one.
  const std::vector<char32_t> first = code_points(words.front());
  if (std::count_if(first.begin(), first.end(), is_letter) > 2) return names;
  return {};
}

bool is_all_voices(std::string_view folded) {
  static constexpr const char* kAll[] = {"all voices",
                                         "all",
                                         "tutti",
                                         "\u0432\u0441\u0435",
                                         "\u0432\u0441\u0435 \u0433\u043e\u043b\u043e\u0441\u0430",
                                         "\u0432\u0435\u0441\u044c \u0445\u043e\u0440"};
  // The whole caption must match: "tutti" passes, a longer caption beginning with it does not.
  return std::any_of(std::begin(kAll), std::end(kAll), [&](const char* s) { return folded == s; });
}

std::string spell_roman_numerals(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes past the end read as 0, which fails the tests below, so a cut-off sequence is copied
    // unchanged.
    const auto b1 = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    const auto b2 = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
    if (static_cast<unsigned char>(text[i]) == 0xE2 && b1 == 0x85 && b2 >= 0xA0 && b2 <= 0xA3) {
      out.push_back(' ');
      // U+2160 to U+2163 end in A0 to A3, and the numerals start at index 4 of kSingers: A3 gives
      // 4 + 3 = 7, "IV". The blank pushed before it separates a numeral glued to a word.
      out.append(kSingers[4 + (b2 - 0xA0)]);
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string singer_base_name(std::string_view name) {
  // Indexes 8 to 11 hold the suffixes with their leading blank, which keeps " I" from matching the
  // end of "Alto II". A base that is no singer, as in "Violin II", leaves the name whole.
  for (std::size_t k = 8; k < 12; ++k) {
    const std::string_view suffix = kSingers[k];
    if (name.size() > suffix.size() && name.ends_with(suffix)) {
      const std::string_view base = name.substr(0, name.size() - suffix.size());
      return is_singer_name(base) ? std::string(base) : std::string(name);
    }
  }
  return std::string(name);
}

}  // namespace kyv::pipeline::page_text
