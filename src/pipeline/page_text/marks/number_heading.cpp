/*
 * Finds the number and title text of a heading among the text lines of one page area.
 * number_heading first lets lines_in_place pick and order the lines, then heading_of_lines takes
 * the number from the first line that parse_number_heading can read and joins the remaining text
 * with single spaces. Blanks include the UTF-8 no-break space, which is two bytes long, so
 * trimming works by blank length and not byte by byte.
 */
#include "pipeline/page_text/marks/number_heading.hpp"

#include <algorithm>

namespace kyv::pipeline::page_text {
namespace {

// The length of the blank at the front of s: 1 for an ASCII blank, 2 for a
// no-break space, 0 for none.
std::size_t blank_at_front(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s[0]);
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  if (s.size() >= 2 && b == 0xC2 && static_cast<unsigned char>(s[1]) == 0xA0) return 2;
  return 0;
}

std::size_t blank_at_back(std::string_view s) {
  if (s.empty()) return 0;
  const auto b = static_cast<unsigned char>(s.back());
  if (b == ' ' || (b >= 0x09 && b <= 0x0D)) return 1;
  // The byte before must be checked, because 0xA0 also ends other characters: "à" is C3 A0 and
  // must stay whole.
  if (s.size() >= 2 && b == 0xA0 && static_cast<unsigned char>(s[s.size() - 2]) == 0xC2) return 2;
  return 0;
}

std::string_view skip_blanks(std::string_view s) {
  while (const std::size_t n = blank_at_front(s)) s.remove_prefix(n);
  return s;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Blanks skipped, then the longest run of digits and what follows it, past
// one full stop right behind the digits.
std::optional<std::pair<std::string, std::string>> digit_reading(std::string_view s) {
  s = skip_blanks(s);
  std::size_t n = 0;
  while (n < s.size() && is_digit(s[n])) ++n;
  if (n == 0) return std::nullopt;
  std::string_view rest = s.substr(n);
  // The remainder keeps its leading blank: "12. Waltz" gives "12" and " Waltz", which
  // heading_of_lines trims later.
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  return std::make_pair(std::string(s.substr(0, n)), std::string(rest));
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

}  // namespace

std::string_view trim_blanks(std::string_view text) {
  while (const std::size_t n = blank_at_front(text)) text.remove_prefix(n);
  while (const std::size_t n = blank_at_back(text)) text.remove_suffix(n);
  return text;
}

std::optional<std::pair<std::string, std::string>> parse_number_heading(std::string_view text) {
  const std::string_view s = skip_blanks(text);
  if (s.empty()) return std::nullopt;
  // The bytes are the numero sign in UTF-8, three long; the two pairs tested below are the ordinal
  // and degree signs, two bytes each.
  if (starts_with(s, "\xE2\x84\x96")) return digit_reading(s.substr(3));
  if (s[0] == 'N' || s[0] == 'n') {
    const std::string_view after = s.substr(1);
    if (starts_with(after, "\xC2\xBA") || starts_with(after, "\xC2\xB0")) return digit_reading(after.substr(2));
    if (!after.empty() && (after[0] == 'o' || after[0] == 'O')) {
      std::string_view past = after.substr(1);
      if (!past.empty() && past[0] == '.') past.remove_prefix(1);
      // Without digits after "No" the word may be something else: "Nocturne 3" falls through to
      // the last reading, which finds no digit at its front and gives none.
      if (auto found = digit_reading(past)) return found;
    }
  }
  return digit_reading(s);
}

std::vector<OtherLine> lines_in_place(std::uint64_t page, const std::vector<CollectionPageLine>& lines, double top,
                                      double bottom, double left, double right) {
  std::vector<OtherLine> out;
  // Lines may be centred a little outside the area: from 100 to 500 the slack is 60, so centres
  // from 40 to 560 pass. When left isn't less than right, the horizontal test is skipped.
  const double slack = 0.15 * (right - left);
  for (const CollectionPageLine& l : lines) {
    if (l.page != page) continue;
    const OtherLine& o = l.line;
    if (left < right) {
      const double cx = (std::min(o.x0, o.x1) + std::max(o.x0, o.x1)) / 2.0;
      if (cx < left - slack || cx > right + slack) continue;
    }
    const double y0 = std::min(o.y0, o.y1), y1 = std::max(o.y0, o.y1), cy = (y0 + y1) / 2.0;
    const bool inside = y0 >= top && y1 <= bottom;
    // A line that crosses an edge needs its centre inside. For an area from 100 to 200, a line
    // from 90 to 120 is kept, and one from 80 to 110, centred at 95, is not.
    const bool overlapping = top < y1 && y0 < bottom && cy >= top && cy <= bottom;
    if (inside || overlapping) out.push_back(o);
  }
  std::stable_sort(out.begin(), out.end(), [](const OtherLine& a, const OtherLine& b) { return a.y0 < b.y0; });
  return out;
}

Heading heading_of_lines(const std::vector<OtherLine>& lines) {
  Heading h;
  std::string joined;
  const auto add = [&](std::string_view part) {
    part = trim_blanks(part);
    if (part.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += part;
  };
  for (const OtherLine& line : lines) {
    // Once a number is found, later lines are kept whole: "Op. 9", "No. 2", "3 voices" give number
    // 2 and text "Op. 9 3 voices".
    if (!h.number) {
      if (auto parsed = parse_number_heading(line.text)) {
        h.number = std::move(parsed->first);
        add(parsed->second);
        continue;
      }
    }
    add(line.text);
  }
  // Separators left between number and title are stripped from the front, so "2 - Waltz" ends as
  // "Waltz". The view points into joined, which must not change from here on.
  std::string_view text = joined;
  while (!text.empty() && std::string_view(" ,-.:").find(text.front()) != std::string_view::npos) text.remove_prefix(1);
  text = trim_blanks(text);
  if (!text.empty()) h.text = std::string(text);
  return h;
}

Heading number_heading(std::uint64_t page, const std::vector<CollectionPageLine>& lines, double top, double bottom,
                       double left, double right) {
  return heading_of_lines(lines_in_place(page, lines, top, bottom, left, right));
}

}  // namespace kyv::pipeline::page_text
