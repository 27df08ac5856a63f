#pragma once
// The part-name vocabulary: the naming tables of the page-text domain
// document ("config/domain/page-text.json") and the label operations every
// reader of part names uses on top of them. Lookups compare folded text
// (fold_text) only; the document's keys are stored folded and are never
// folded again. The tables are built once per process on first use and only
// read afterwards.
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace kyv::pipeline::page_text {

// The document's text, NUL-terminated, in read-only storage.
std::string_view domain_document_text();
inline const std::string_view kPageTextDomainJson = domain_document_text();

struct PartCanonRow {
  std::string key;   // folded
  std::string name;  // written into <part-name>
  std::string abbr;  // written into <part-abbreviation>
};

struct RoleCanonRow {
  std::string key;   // folded
  std::string role;  // the character's name as written
};

// Each throws std::logic_error for a table without rows or a row without one
// of its string fields, and the JSON library's error for a document that does
// not parse; nothing is kept then, so the next call tries again.
const std::vector<PartCanonRow>& part_canon_rows();
const std::vector<RoleCanonRow>& role_canon_rows();

// The "rows" array of the named table, and one string field of a row.
const nlohmann::json& domain_rows(const nlohmann::json& document, std::string_view table);
std::string row_text(const nlohmann::json& row, std::string_view field, std::string_view table);

// The four choir singers in score order, the Roman numerals, and the numeral
// suffixes longest first (each with its leading blank).
inline constexpr std::array<const char*, 12> kSingers = {"Soprano", "Alto", "Tenor", "Bass", "I",   "II",
                                                         "III",     "IV",   " IV",   " III", " II", " I"};

// (name, abbreviation) of the row whose key is the whole folded text.
std::optional<std::pair<std::string, std::string>> part_canon_of(std::string_view text);
// The role of the row whose key is the folded text without its trailing junk.
std::optional<std::string> role_canon_of(std::string_view text);
// The name of the row whose key is exactly `key`, then a blank and `suffix`
// when the suffix is not empty.
std::optional<std::string> canon_name_of_key(std::string_view key, std::string_view suffix);

// The folded text without trailing words that hold a character other than
// ASCII letters and digits and the two-byte characters U+00A0 to U+024F and
// U+0400 to U+04FF; a flat or sharp sign right after a letter ("b\u266D")
// belongs to its word.
std::string trim_trailing_junk(std::string_view folded);
// Cut at the blank only; no empty words.
std::vector<std::string> split_words(std::string_view text);
std::string join_words(const std::vector<std::string>& words, std::string_view separator);

// "and", "und", "et" and "и".
bool is_connector_word(std::string_view word);

// The canonical part names a printed label gives, in the order printed
// ("S. A. T. B." gives Soprano, Alto, Tenor, Bass); empty when the text is no
// part label. With keep_digit a divisi digit stays on its name ("Soprano 1").
std::vector<std::string> part_name_words(std::string_view text, bool keep_digit);

// One part name, and more than two letters or a last full stop ("Org", "B.").
bool reads_as_part_label(std::string_view text);
// One singer's name made only of keys, numerals and digits, with a full stop
// or a first word of three letters or more ("S.", "Sop", not "S").
bool reads_as_singer_label(std::string_view text);
// 0 to 3 for "Soprano", "Alto", "Tenor" and "Bass", in score order; 4 for any
// other name.
std::size_t singer_rank(std::string_view name);
// "Soprano", "Alto", "Tenor" or "Bass".
bool is_singer_name(std::string_view name);
// The two singers one label names for the two voices of its staff ("S. A.",
// "Tenor and Bass"), upper first: two different singer names in score order,
// with a full stop or a first word of three letters or more; empty otherwise.
std::vector<std::string> staff_singer_pair(std::string_view text);
// A folded caption that names every voice ("tutti", "все голоса", ...).
bool is_all_voices(std::string_view folded);
// Ⅰ Ⅱ Ⅲ Ⅳ become a blank and I, II, III or IV.
std::string spell_roman_numerals(std::string_view text);
// A singer's name without its numeral ("Tenor II" gives "Tenor"); any other
// name unchanged.
std::string singer_base_name(std::string_view name);

}  // namespace kyv::pipeline::page_text
