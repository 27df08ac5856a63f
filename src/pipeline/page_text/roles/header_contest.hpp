#pragma once
// The header contest: which lines above a page's first system are its title,
// movement title, composer and lyricist credit, and which tempo text stands
// there. Page lines the role ladder has already named title or creator give
// the header without a contest.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

struct PageHeader {
  std::optional<std::string> title;
  std::optional<std::string> movement_title;
  std::optional<std::string> creator;
  std::optional<std::string> lyricist;
  std::optional<std::string> arranger;  // the name printed under the composer's
  std::optional<std::string> tempo;
  std::optional<std::string> subtitle;   // a collection line printed over the title
  std::optional<std::string> catalogue;  // "BWV 269", "Op. 3 No. 2"
  bool operator==(const PageHeader&) const = default;
};

// The catalogue number a header line holds, from its catalogue word to the
// end of its number: "BWV 269" of "Chorale BWV 269"; none without one.
std::optional<std::string> catalogue_number(std::string_view text);

// From the lines' roles when one is a title or creator, else the contest.
PageHeader header_of_page(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs, double page_width);
PageHeader header_contest(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs, double page_width);

// The word classes of the contest. Letters, digits, capitals and white space
// are the POSIX-locale classes of ASCII bytes.
// "(1790-1850)", "(c. 1700)", "(ca.1850)": four digits after "(".
bool has_parenthesised_year(std::string_view text);
// Life dates, two capitalised words or initials, and not an opus, psalm or
// Deutsch number or a credit.
bool looks_like_person_name(std::string_view text);
// "words", "text", "by", "arr" and the other credit words as a whole word.
bool starts_with_credit_word(std::string_view text);
// "Motet", "Lied", "Psalm" and the other genre words, the whole text folded.
bool is_genre_word(std::string_view text);
// "Anon.", "Traditional", "Folk song": a credit that names nobody.
bool is_anonymous_credit(std::string_view text);
// "for ...", "pour ...", "composed ...", "Für ...".
bool starts_with_dedication(std::string_view text);
// "p", "mf", "sfz" and the like opening the text as a word.
bool starts_with_dynamic(std::string_view text);
// A folded word that is a dynamic mark.
bool has_dynamic_word(std::string_view text);
// Confident, more than three letters, and none of the classes above nor a tempo.
bool is_title_like(const OtherLine& line);

}  // namespace kyv::pipeline::page_text
