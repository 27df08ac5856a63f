#include "pipeline/page_text/roles/header_contest.hpp"

#include <algorithm>
#include <cmath>

#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/words/midword_caps.hpp"
#include "pipeline/page_text/words/script_twins.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/roles/tempo_words.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

bool alnum_at(std::string_view s, std::size_t i) {
  return i < s.size() && is_ascii_alnum(static_cast<unsigned char>(s[i]));
}
// The bytes of a capital at i, ASCII or Cyrillic (U+0400 to U+042F); 0 for none.
std::size_t upper_length(std::string_view s, std::size_t i) {
  if (i >= s.size()) return 0;
  const auto c = static_cast<unsigned char>(s[i]);
  if (is_ascii_upper(c)) return 1;
  if (c != 0xD0 || i + 1 >= s.size()) return 0;
  const auto next = static_cast<unsigned char>(s[i + 1]);
  return next >= 0x80 && next <= 0xAF ? 2 : 0;
}
bool upper_at(std::string_view s, std::size_t i) { return upper_length(s, i) != 0; }
bool blank_at(std::string_view s, std::size_t i) {
  return i < s.size() && is_ascii_blank(static_cast<unsigned char>(s[i]));
}

std::string ascii_lowered(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower(c);
  return out;
}

std::string_view without_leading_blanks(std::string_view s) {
  while (!s.empty() && is_ascii_blank(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  return s;
}

// Roles that keep a line out of the header: lyric, dynamic, part-label, chord.
bool role_excludes_header(Role role) {
  const auto r = static_cast<unsigned>(role);
  return r < 8 && ((0x8Bu >> r) & 1u) != 0;
}

// Upper, '.', upper at i.
bool initials_at(std::string_view s, std::size_t i) {
  const std::size_t n = upper_length(s, i);
  return n != 0 && i + n < s.size() && s[i + n] == '.' && upper_at(s, i + n + 1);
}

// A capital, at least one more non-blank byte, blanks, a capital. Checked
// run by run: a run of non-blank bytes qualifies when a capital stands
// anywhere in it but at its end, and blanks then a capital follow it.
bool two_capitalised_words(std::string_view s) {
  for (std::size_t a = 0; a < s.size();) {
    if (blank_at(s, a)) {
      ++a;
      continue;
    }
    std::size_t b = a;
    bool capital = false;
    while (b < s.size() && !blank_at(s, b)) {
      if (const std::size_t n = upper_length(s, b); n != 0 && b + n < s.size() && !blank_at(s, b + n)) capital = true;
      ++b;
    }
    std::size_t k = b;
    while (blank_at(s, k)) ++k;
    if (capital && k > b && upper_at(s, k)) return true;
    a = k;
  }
  return false;
}

// An opus ("op", "op."), psalm ("ps") or Deutsch number ("d. 960") opening a word.
bool has_catalogue_word(std::string_view lower) {
  for (std::size_t p = 0; p < lower.size(); ++p) {
    if (!alnum_at(lower, p) || (p > 0 && alnum_at(lower, p - 1))) continue;
    const std::string_view at = lower.substr(p);
    if (at.starts_with("op") || at.starts_with("ps")) {
      std::size_t end = p + 2;
      if (end < lower.size() && lower[end] == '.') ++end;
      const bool last_alnum = alnum_at(lower, end - 1);
      if (alnum_at(lower, end) != last_alnum) return true;
    }
    if (at.starts_with("d.")) {
      std::size_t k = p + 2;
      while (blank_at(lower, k)) ++k;
      if (k < lower.size() && is_ascii_digit(static_cast<unsigned char>(lower[k]))) return true;
    }
  }
  return false;
}

std::size_t runs_of_non_blanks(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (!blank_at(s, i) && (i == 0 || blank_at(s, i - 1))) ++n;
  return n;
}

double score_of(const OtherLine& l) { return std::max(l.x1 - l.x0, 1.0) * (std::max(l.y1 - l.y0, 1.0) * 0.15 + 1.0); }

// Tempo, genre, dedication and dynamics ("dolce", "cresc." alone among
// them): texts that never name a title or a person.
bool is_mark_text(std::string_view text) {
  return is_tempo_text(text) || is_genre_word(text) || starts_with_dedication(text) || starts_with_dynamic(text) ||
         has_dynamic_word(text) || is_dynamic_word(text);
}

// How wide a text's characters stand in ems of their type, roughly: a box's
// height says little of its type (a line with descenders is taller, and the
// detector's boxes take in ink nearby), its width over this says more.
double nominal_ems(std::string_view text) {
  static constexpr std::u32string_view kNarrow = U"ilj.,:;'!|fIt()[]";
  static constexpr std::u32string_view kWide = U"mwMW";
  double ems = 0.0;
  const std::string_view t = trim_ascii_blanks(text);
  for (std::size_t i = 0; i < t.size();) {
    const char32_t c = vocab::next_code_point(t, i);
    if (c == U' ')
      ems += 0.25;
    else if (kNarrow.find(c) != std::u32string_view::npos)
      ems += 0.28;
    else if (kWide.find(c) != std::u32string_view::npos)
      ems += 0.85;
    else if (vocab::lower_code_point(c) != c)
      ems += 0.68;
    else
      ems += 0.5;
  }
  return std::max(ems, 0.5);
}

// The size of a line's type in pixels to the em.
double printed_size(const OtherLine& l) { return (l.x1 - l.x0) / nominal_ems(l.text); }

// Whether no other line of the page stands on the line's row (overlapping it
// by more than half the lower of the two): a title does, a chord name over a
// staff or a credit beside another does not.
bool alone_on_its_row(const OtherLine& line, const std::vector<OtherLine>& lines) {
  return std::none_of(lines.begin(), lines.end(), [&](const OtherLine& o) {
    return &o != &line &&
           std::min(o.y1, line.y1) - std::max(o.y0, line.y0) > 0.5 * std::min(o.y1 - o.y0, line.y1 - line.y0);
  });
}

// The line of the heading printed in clearly the largest type: a centred
// line alone on its row, no credit, mark or life dates, whose type is at
// least a fifth larger than that of every other confident line of three
// letters or more in the heading; there must be such another line. None where
// no line stands out so.
const OtherLine* largest_print(const std::vector<const OtherLine*>& heading, const std::vector<OtherLine>& lines,
                               double width) {
  constexpr double kMargin = 1.2;
  std::vector<const OtherLine*> read;
  for (const OtherLine* l : heading)
    if (l->conf >= 0.5 && folded_letter_count(l->text) >= 3) read.push_back(l);
  if (read.size() < 2) return nullptr;
  const OtherLine* best = nullptr;
  for (const OtherLine* l : read)
    if (!best || printed_size(*l) > printed_size(*best)) best = l;
  if (std::abs(best->x - 0.5 * width) > 0.1 * width || starts_with_credit_word(best->text) ||
      is_mark_text(best->text) || has_parenthesised_year(best->text) || !alone_on_its_row(*best, lines))
    return nullptr;
  for (const OtherLine* l : read)
    if (l != best && printed_size(*best) < kMargin * printed_size(*l)) return nullptr;
  return best;
}

// The title is the line in clearly the largest type when one is, else the
// tallest of the title lines in y order (the first of equal heights); the
// nearest line above it is the collection it comes from, the first line
// below it the movement.
std::vector<const OtherLine*> take_titles(const std::vector<const OtherLine*>& by_y, PageHeader& header,
                                          const OtherLine* largest = nullptr) {
  if (by_y.empty()) return {};
  std::size_t title = 0;
  for (std::size_t i = 1; i < by_y.size(); ++i)
    if (by_y[i]->y1 - by_y[i]->y0 > by_y[title]->y1 - by_y[title]->y0 + 0.5) title = i;
  if (const auto at = std::find(by_y.begin(), by_y.end(), largest); at != by_y.end())
    title = static_cast<std::size_t>(at - by_y.begin());
  header.title = by_y[title]->text;
  std::vector<const OtherLine*> used = {by_y[title]};
  if (title > 0) {
    header.subtitle = by_y[title - 1]->text;
    used.push_back(by_y[title - 1]);
  }
  if (title + 1 < by_y.size()) {
    header.movement_title = by_y[title + 1]->text;
    used.push_back(by_y[title + 1]);
  }
  return used;
}

// The title is printed largest: a centred line over the first staff in
// larger type than every line the ladder named title is the title, though
// the ladder took it for a name ("Broader Segue") or named it nothing. Only
// where the ladder named some title, so that its lines stay what it says.
const OtherLine* largest_centred_line(const std::vector<OtherLine>& lines, const std::vector<const OtherLine*>& titles,
                                      const std::vector<StaffGeom>& staffs, double width) {
  if (titles.empty() || staffs.empty()) return nullptr;
  const auto height = [](const OtherLine& l) { return l.y1 - l.y0; };
  double tallest_title = 0.0;
  for (const OtherLine* l : titles) tallest_title = std::max(tallest_title, height(*l));
  const double top = staffs[0].top - 0.5 * staffs[0].unit;
  const OtherLine* best = nullptr;
  for (const OtherLine& l : lines) {
    if (l.role != Role::creator && l.role != Role::unknown) continue;
    if (l.y >= top || std::abs(l.x - 0.5 * width) > 0.1 * width || l.conf < 0.5 || folded_letter_count(l.text) <= 3 ||
        starts_with_credit_word(l.text) || is_mark_text(l.text) || has_parenthesised_year(l.text))
      continue;
    if (height(l) > 1.1 * tallest_title && (!best || height(l) > height(*best))) best = &l;
  }
  return best;
}

bool is_catalogue_start(std::string_view text, std::size_t p, std::size_t& end) {
  static constexpr std::string_view kOtherWords[] = {"K.", "WoO", "Hob.", "Op.", "op.", "Op", "op", "D."};
  if (p > 0 && alnum_at(text, p - 1)) return false;
  const auto starts_here = [&](std::string_view word) {
    if (!text.substr(p).starts_with(word)) return false;
    std::size_t k = p + word.size();
    if (alnum_at(text, k) && !is_ascii_digit(static_cast<unsigned char>(text[k]))) return false;
    while (blank_at(text, k)) ++k;
    if (k < text.size() && (is_ascii_digit(static_cast<unsigned char>(text[k])) || text.substr(k).starts_with("Anh"))) {
      end = k;
      return true;
    }
    return false;
  };
  // No place is started by two of these words, so the order of the lists does not matter.
  for (const std::string_view word : kCapitalCatalogueWords)
    if (starts_here(word)) return true;
  for (const std::string_view word : kOtherWords)
    if (starts_here(word)) return true;
  return false;
}

// The first catalogue number among the lines above the first staff, in y order.
std::optional<std::string> catalogue_of(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs) {
  if (staffs.empty()) return std::nullopt;
  const double top = staffs[0].top - 0.5 * staffs[0].unit;
  std::vector<const OtherLine*> above;
  for (const OtherLine& l : lines)
    if (l.y < top) above.push_back(&l);
  std::stable_sort(above.begin(), above.end(), [](const OtherLine* a, const OtherLine* b) { return a->y < b->y; });
  for (const OtherLine* l : above)
    if (std::optional<std::string> number = catalogue_number(l->text)) return number;
  return std::nullopt;
}

std::optional<std::string> latin_catalogue_number(std::string_view text) {
  for (std::size_t p = 0; p < text.size(); ++p) {
    std::size_t k = 0;
    if (!is_catalogue_start(text, p, k)) continue;
    // The number runs on through digits, letters glued to them and a
    // following "No. n": "BWV 244b", "Op. 3 No. 2".
    while (k < text.size() && (alnum_at(text, k) || text[k] == '/')) ++k;
    std::size_t end = k;
    std::size_t m = k;
    if (m < text.size() && text[m] == ',') ++m;
    while (blank_at(text, m)) ++m;
    if (text.substr(m).starts_with("No.") || text.substr(m).starts_with("Nr.")) {
      std::size_t n = m + 3;
      while (blank_at(text, n)) ++n;
      if (n < text.size() && is_ascii_digit(static_cast<unsigned char>(text[n]))) {
        while (n < text.size() && alnum_at(text, n)) ++n;
        end = n;
      }
    }
    return std::string(text.substr(p, end - p));
  }
  return std::nullopt;
}

// A line that holds only a number after "No." or "Nr." ("No. 36"): the
// work's number, printed on its own under the credits. Within other words
// ("Songs No. 4") the number belongs to them.
std::optional<std::string> lone_work_number(std::string_view text) {
  const std::string_view t = trim_ascii_blanks(text);
  if (!t.starts_with("No.") && !t.starts_with("Nr.")) return std::nullopt;
  std::size_t k = 3;
  while (blank_at(t, k)) ++k;
  if (k == t.size() || !is_ascii_digit(static_cast<unsigned char>(t[k]))) return std::nullopt;
  while (k < t.size() && alnum_at(t, k)) ++k;
  if (k != t.size()) return std::nullopt;
  return std::string(t);
}

}  // namespace

std::optional<std::string> catalogue_number(std::string_view text) {
  if (std::optional<std::string> number = latin_catalogue_number(text)) return number;
  if (std::optional<std::string> number = lone_work_number(text)) return number;
  // A Cyrillic recogniser reads the Latin catalogue words of a Russian page
  // with the Cyrillic letters they share ("Ор. 112", "К. 505").
  if (std::string latin = latin_twins_spelt(text); latin != text) {
    if (std::optional<std::string> number = latin_catalogue_number(latin)) return number;
    return lone_work_number(latin);
  }
  return std::nullopt;
}

bool has_parenthesised_year(std::string_view s) {
  for (std::size_t open = s.find('('); open != std::string_view::npos; open = s.find('(', open + 1)) {
    std::size_t k = open + 1;
    while (blank_at(s, k)) ++k;
    if (k < s.size() && (s[k] == 'a' || s[k] == 'c' || s[k] == 'A' || s[k] == 'C')) {
      ++k;
      if (k < s.size() && (s[k] == 'a' || s[k] == 'A')) ++k;
      if (k < s.size() && s[k] == '.') ++k;
      while (blank_at(s, k)) ++k;
    }
    std::size_t digits = 0;
    while (digits < 4 && k + digits < s.size() && is_ascii_digit(static_cast<unsigned char>(s[k + digits]))) ++digits;
    if (digits == 4) return true;
  }
  return false;
}

bool starts_with_credit_word(std::string_view text) {
  static constexpr const char* kWords[] = {"gedicht", "poesie", "po\u00e9sie", "poem", "words", "text",
                                           "paroles", "von",    "by",          "ed",   "arr"};
  return std::any_of(std::begin(kWords), std::end(kWords), [&](const char* w) { return begins_with_word(text, w); });
}

bool looks_like_person_name(std::string_view text) {
  if (has_parenthesised_year(text)) return true;
  const std::string lower = ascii_lowered(text);
  if (const std::size_t at = lower.find("psalm"); at != std::string::npos)
    if ((at == 0 || !alnum_at(lower, at - 1)) && !alnum_at(lower, at + 5)) return false;
  if (has_catalogue_word(lower)) return false;
  if (starts_with_credit_word(text)) return false;
  if (text.empty()) return false;
  if (runs_of_non_blanks(text) > 2 && text.find(',') != std::string_view::npos) return false;
  if (two_capitalised_words(text)) return true;
  if (text.size() <= 2) return false;
  if (initials_at(text, 0)) return true;
  if (text.size() <= 3) return false;
  for (std::size_t i = 0; i + 1 < text.size(); ++i)
    if (!alnum_at(text, i) && initials_at(text, i + 1)) return true;
  return false;
}

bool is_genre_word(std::string_view text) {
  static constexpr const char* kGenres[] = {"hymn",  "lied",  "song",   "mass",   "motet",   "songs",
                                            "psalm", "messe", "anthem", "lieder", "cantata", "cantate"};
  const std::string folded = fold_text(text);
  return std::any_of(std::begin(kGenres), std::end(kGenres), [&](const char* g) { return folded == g; });
}

bool is_anonymous_credit(std::string_view text) {
  static constexpr std::string_view kWords[] = {"anon",        "anon.",     "anonymous", "trad",     "trad.",
                                                "traditional", "folk song", "volkslied", "folksong", "plainsong"};
  const std::string folded = ascii_lowered(trim_ascii_blanks(text));
  return std::find(std::begin(kWords), std::end(kWords), folded) != std::end(kWords);
}

bool starts_with_dedication(std::string_view text) {
  const std::string_view t = without_leading_blanks(text);
  const std::string head = ascii_lowered(t.substr(0, 12));
  for (const char* p : {"fur ", "for ", "componirt", "composed", "musique de", "pour "})
    if (std::string_view(head).starts_with(p)) return true;
  return t.size() > 4 && t.starts_with("F\u00fcr ");
}

bool starts_with_dynamic(std::string_view text) {
  const std::string t = ascii_lowered(without_leading_blanks(text));
  for (const char* d : {"ppp", "pp", "p", "fff", "ff", "f", "mf", "mp", "sfz", "sf"}) {
    const std::string_view mark = d;
    if (std::string_view(t).starts_with(mark) && !alnum_at(t, mark.size())) return true;
  }
  return false;
}

bool has_dynamic_word(std::string_view text) {
  static constexpr const char* kMarks[] = {"p", "pp", "ppp", "f", "ff", "fff", "mp", "mf", "fp", "sf", "sfz", "fz"};
  for (const std::string& w : split_words(fold_text(text)))
    if (std::any_of(std::begin(kMarks), std::end(kMarks), [&](const char* m) { return w == m; })) return true;
  return false;
}

bool is_title_like(const OtherLine& line) {
  if (line.conf < 0.5 || folded_letter_count(line.text) <= 3) return false;
  const std::string_view t = trim_ascii_blanks(line.text);
  return !looks_like_person_name(t) && !starts_with_credit_word(t) && !is_mark_text(t);
}

PageHeader header_of_page(const std::vector<OtherLine>& read, const std::vector<StaffGeom>& staffs, double page_width) {
  // Headings printed in capitals keep them where the recogniser read a small
  // letter of the same shape ("GLoRIA", "Bwv 244").
  std::vector<OtherLine> lines = read;
  for (OtherLine& l : lines) l.text = raised_shape_smalls(l.text);
  const bool named = std::any_of(lines.begin(), lines.end(),
                                 [](const OtherLine& l) { return l.role == Role::title || l.role == Role::creator; });
  if (!named) return header_contest(lines, staffs, page_width);
  PageHeader header;
  std::vector<const OtherLine*> titles;
  for (const OtherLine& l : lines)
    if (l.role == Role::title) titles.push_back(&l);
  const OtherLine* largest = largest_centred_line(lines, titles, staffs, page_width);
  if (largest) titles.push_back(largest);
  // A line in clearly the largest type is the title, whatever the ladder named it.
  std::vector<const OtherLine*> heading;
  if (!staffs.empty())
    for (const OtherLine& l : lines)
      if (l.y < staffs[0].top - 0.5 * staffs[0].unit &&
          (l.role == Role::title || l.role == Role::creator || l.role == Role::unknown))
        heading.push_back(&l);
  const OtherLine* printed = titles.empty() ? nullptr : largest_print(heading, lines, page_width);
  if (printed && std::find(titles.begin(), titles.end(), printed) == titles.end()) titles.push_back(printed);
  std::stable_sort(titles.begin(), titles.end(), [](const OtherLine* a, const OtherLine* b) { return a->y < b->y; });
  const std::vector<const OtherLine*> used = take_titles(titles, header, printed);
  for (const OtherLine& l : lines)
    if (l.role == Role::creator && &l != largest && &l != printed) {
      header.creator = l.text;
      break;
    }
  for (const OtherLine& l : lines)
    if (l.role == Role::tempo) {
      header.tempo = l.text;
      break;
    }
  header.catalogue = catalogue_of(lines, staffs);
  // The ladder names no lyricist or arranger: the contest's credit line on
  // the left is, and the name under the composer's.
  const PageHeader contest = header_contest(lines, staffs, page_width);
  const bool title_was_creator =
      (largest && largest->role == Role::creator) || (printed && printed->role == Role::creator);
  if (!header.creator && title_was_creator) header.creator = contest.creator;
  header.lyricist = contest.lyricist;
  if (contest.arranger != header.creator) header.arranger = contest.arranger;
  return header;
}

PageHeader header_contest(const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs,
                          double page_width) {
  PageHeader header;
  if (staffs.empty() || lines.empty()) return header;
  const double top = staffs[0].top, unit = staffs[0].unit, width = page_width;
  const double clear = top - header_thresholds() * unit;

  std::vector<const OtherLine*> candidates;
  for (const OtherLine& l : lines)
    if (l.y < top - 0.5 * unit && !role_excludes_header(l.role)) candidates.push_back(&l);
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const OtherLine* a, const OtherLine* b) { return a->y < b->y; });

  std::vector<const OtherLine*> rest;
  for (const OtherLine* l : candidates) {
    if (l->role == Role::tempo || is_tempo_text(l->text))
      header.tempo = l->text;
    else
      rest.push_back(l);
  }

  const auto stands_clear = [&](const OtherLine* l) { return l->y1 <= clear; };
  // A title set close over the first staff is known by its type: centred,
  // alone on its row and at least 3.5 staff spaces to the em, where words over
  // a staff (tempo, expression) are printed in 2.4 to 3.2.
  constexpr double kTitleTypeUnits = 3.5;
  const auto in_title_type = [&](const OtherLine* l) {
    return std::abs(l->x - 0.5 * width) <= 0.1 * width && l->conf >= 0.5 && folded_letter_count(l->text) > 3 &&
           printed_size(*l) >= kTitleTypeUnits * unit && !starts_with_credit_word(l->text) && !is_mark_text(l->text) &&
           alone_on_its_row(*l, lines);
  };
  const bool evidence = std::any_of(rest.begin(), rest.end(), [&](const OtherLine* l) {
    return has_parenthesised_year(l->text) || looks_like_person_name(l->text) ||
           (stands_clear(l) && is_title_like(*l)) || in_title_type(l);
  });
  if (!evidence) std::erase_if(rest, [&](const OtherLine* l) { return !stands_clear(l); });
  if (rest.empty()) return header;

  std::vector<const OtherLine*> pool;
  for (const OtherLine* l : rest)
    if (l->x >= 0.22 * width && l->x <= 0.78 * width) pool.push_back(l);
  if (pool.empty()) pool = rest;

  std::vector<const OtherLine*> titles, right;
  for (const OtherLine* l : pool)
    if (is_title_like(*l)) titles.push_back(l);
  for (const OtherLine* l : titles)
    if (l->x >= 0.45 * width) right.push_back(l);
  std::stable_sort(right.begin(), right.end(), [](const OtherLine* a, const OtherLine* b) { return a->y < b->y; });

  header.catalogue = catalogue_of(lines, staffs);
  // The title is printed largest: a centred line in markedly larger type
  // than every title-like line is the title, though it reads as a name
  // ("Evening Bells"); the line over it is its collection.
  const auto height = [](const OtherLine* l) { return l->y1 - l->y0; };
  std::vector<const OtherLine*> eligible;
  for (const OtherLine* l : pool)
    if (l->conf >= 0.5 && folded_letter_count(l->text) > 3 && !starts_with_credit_word(l->text) &&
        !is_mark_text(l->text) && !has_parenthesised_year(l->text))
      eligible.push_back(l);
  const OtherLine* tallest = nullptr;
  for (const OtherLine* l : eligible)
    if (!tallest || height(l) > height(tallest)) tallest = l;
  double title_like = 0.0;
  for (const OtherLine* l : titles) title_like = std::max(title_like, height(l));
  std::vector<const OtherLine*> used;
  if (const OtherLine* largest = largest_print(rest, lines, width)) {
    // The title printed in clearly the largest type, though it reads as a
    // name ("In Deus") or has three letters ("qui"); the lines centred under
    // it and over it are its movement and its collection, a name over it no
    // collection but a credit or a dedication.
    std::vector<const OtherLine*> centred = {largest};
    for (const OtherLine* l : eligible)
      if (l != largest && std::abs(l->x - largest->x) <= 0.1 * width &&
          (l->y > largest->y || !looks_like_person_name(l->text)))
        centred.push_back(l);
    std::stable_sort(centred.begin(), centred.end(),
                     [](const OtherLine* a, const OtherLine* b) { return a->y < b->y; });
    used = take_titles(centred, header, largest);
    if (header.movement_title && used.back() != largest && !is_title_like(*used.back())) {
      header.movement_title.reset();
      used.pop_back();
    }
  } else if (tallest && !titles.empty() && height(tallest) > 1.25 * title_like) {
    std::stable_sort(eligible.begin(), eligible.end(),
                     [](const OtherLine* a, const OtherLine* b) { return a->y < b->y; });
    used = take_titles(eligible, header);
    // Only a title-like line under the title is its movement.
    if (header.movement_title && used.size() > 1 && !is_title_like(*used.back())) {
      header.movement_title.reset();
      used.pop_back();
    }
  } else if (right.size() >= 2) {
    used = take_titles(right, header);
  } else {
    std::vector<const OtherLine*> choice = titles;
    if (choice.empty())
      for (const OtherLine* l : pool)
        if (l->conf >= 0.5 && folded_letter_count(l->text) > 3 && !starts_with_credit_word(l->text) &&
            !is_mark_text(l->text))
          choice.push_back(l);
    const OtherLine* best = nullptr;
    for (const OtherLine* l : choice)
      if (!best || score_of(*l) > score_of(*best)) best = l;
    if (best) {
      header.title = best->text;
      used = {best};
    }
  }

  // A centred line just under the title is its subtitle, though it read as
  // a name or a genre ("Salve Regina", "Te Deum"); a performer's word set
  // over the first staff ("dolce") is none.
  if (header.title && !header.movement_title && !used.empty()) {
    const OtherLine* title = used.front();
    const double reach = 3.0 * std::max(title->y1 - title->y0, unit);
    const OtherLine* under = nullptr;
    for (const OtherLine* l : rest)
      if (std::find(used.begin(), used.end(), l) == used.end() && l->y > title->y && l->y - title->y <= reach &&
          std::abs(l->x - title->x) <= 0.1 * width && l->conf >= 0.5 && folded_letter_count(l->text) > 3 &&
          !starts_with_credit_word(l->text) && !has_parenthesised_year(l->text) && !is_tempo_text(l->text) &&
          !is_dynamic_word(l->text) && (!under || l->y < under->y))
        under = l;
    if (under) {
      header.movement_title = under->text;
      used.push_back(under);
    }
  }

  std::vector<const OtherLine*> others;
  for (const OtherLine* l : rest)
    if (std::find(used.begin(), used.end(), l) == used.end()) others.push_back(l);

  // Names stand flush right: the line reaching furthest right, the upper of
  // lines that end together.
  const auto pick_creator = [&](auto&& in_group) {
    const OtherLine* best = nullptr;
    for (const OtherLine* l : others) {
      if (!in_group(l)) continue;
      if (!best || l->x1 > best->x1 + unit || (l->x1 >= best->x1 - unit && l->y < best->y)) best = l;
    }
    return best;
  };
  const auto named = [](const OtherLine* l) { return looks_like_person_name(l->text) || is_anonymous_credit(l->text); };
  // A name with a year or a place after a comma ("Степан Калинников, 1762").
  const auto named_before_comma = [](const OtherLine* l) {
    const std::size_t comma = l->text.find(',');
    return comma != std::string::npos && looks_like_person_name(std::string_view(l->text).substr(0, comma));
  };
  const auto right_side = [&](const OtherLine* l) { return l->x >= 0.45 * width; };
  // The composer is printed on the right; a name on the left is the poet's,
  // though no composer is printed.
  const OtherLine* creator =
      pick_creator([&](const OtherLine* l) { return right_side(l) && has_parenthesised_year(l->text); });
  if (!creator) creator = pick_creator([&](const OtherLine* l) { return right_side(l) && named(l); });
  if (!creator)
    creator = pick_creator([&](const OtherLine* l) {
      return l->x >= 0.55 * width && folded_letter_count(l->text) > 3 && !is_mark_text(l->text);
    });
  if (creator) {
    header.creator = creator->text;
    std::erase(others, creator);
    // The name printed under the composer's on the right is the arranger's;
    // under bare life dates it is the composer's own.
    const double reach = 3.0 * std::max(creator->y1 - creator->y0, unit);
    const OtherLine* arranger = nullptr;
    for (const OtherLine* l : others)
      if (folded_letter_count(creator->text) > 3 && l->y > creator->y && l->y - creator->y <= reach &&
          l->x >= 0.55 * width && (named(l) || named_before_comma(l) || begins_with_word(l->text, "arr")) &&
          (!arranger || l->y < arranger->y))
        arranger = l;
    if (arranger) {
      header.arranger = arranger->text;
      std::erase(others, arranger);
    }
  }

  const auto credit = std::find_if(others.begin(), others.end(), [](const OtherLine* l) {
    return starts_with_credit_word(without_leading_blanks(l->text));
  });
  if (credit != others.end()) {
    header.lyricist = (*credit)->text;
  } else {
    const auto left =
        std::find_if(others.begin(), others.end(), [&](const OtherLine* l) { return l->x < 0.45 * width; });
    if (left != others.end()) header.lyricist = (*left)->text;
  }
  return header;
}

}  // namespace kyv::pipeline::page_text
