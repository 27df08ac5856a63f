/*
 * Reads metronome numbers out of text, either whole strings or tokens lying along a staff. Three
 * string readers cover the three spellings: a number after an equals sign, a bracketed mark at the
 * end, and a number followed by "bpm". The token functions at the end gather digits behind a
 * token, or join neighbouring tokens until the bracketed reader accepts the result. Every number
 * goes through one range check, so a well-formed mark outside the range still gives none.
 */
#include "pipeline/page_text/roles/metronome_text.hpp"

#include <algorithm>
#include <cmath>

#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/text_trim.hpp"

namespace kyv::pipeline::page_text {
namespace {

// The value of a run of ASCII digits when it lies in kMinBpm..kMaxBpm; a run
// of any length is read without overflow.
std::optional<std::int32_t> bpm_of_digits(std::string_view digits) {
  std::int64_t value = 0;
  for (const char c : digits) {
    value = value * 10 + (c - '0');
    // Leaving at the first value above the limit keeps the product small however many digits
    // follow. Leading zeros never trip it, so "072" counts as 72.
    if (value > kMaxBpm) return std::nullopt;
  }
  if (digits.empty() || value < kMinBpm) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Callers pass a range that is_digit_cp has already accepted, so narrowing each code point to char
// loses nothing.
std::optional<std::int32_t> bpm_of_code_points(const std::vector<char32_t>& cps, std::size_t from, std::size_t to) {
  std::string digits;
  for (std::size_t k = from; k < to; ++k) digits.push_back(static_cast<char>(cps[k]));
  return bpm_of_digits(digits);
}

bool is_digit_cp(char32_t c) { return c >= '0' && c <= '9'; }
bool is_sign_cp(char32_t c) { return c == '=' || c == '-' || c == 0x2013 || c == 0x2014; }

// The code points up to `end`, just past the last that is not is_space.
std::size_t end_without_spaces(const std::vector<char32_t>& cps) {
  std::size_t end = cps.size();
  while (end > 0 && is_space(cps[end - 1])) --end;
  return end;
}

// The text without trailing is_space code points.
std::string_view without_trailing_spaces(std::string_view text) {
  // Holds the byte offset just after the last non-space code point; it stays 0 for empty or
  // all-space text, which then gives an empty view.
  std::size_t last = 0;
  for (std::size_t i = 0; i < text.size();)
    if (!is_space(vocab::next_code_point(text, i))) last = i;
  return text.substr(0, last);
}

bool all_ascii_digits(std::string_view s) {
  return !s.empty() &&
         std::all_of(s.begin(), s.end(), [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); });
}

// Whether the text's code points stay the same when bytes follow it: no lead
// byte near its end waits for the bytes after it.
bool decodes_alone(std::string_view text) {
  // Three spaces are enough, since a UTF-8 lead byte waits for at most three more bytes. If the
  // padding decodes to anything but three spaces, the text's end has swallowed some of it.
  std::string padded(text);
  padded.append("   ");
  std::vector<char32_t> alone = code_points(text);
  alone.insert(alone.end(), 3, U' ');
  return code_points(padded) == alone;
}

}  // namespace

// A note glyph becomes an equals sign too, so "♩=72" turns into "==72". The result is shorter than
// the input, so offsets into one do not fit the other.
std::string normalise_metronome_glyphs(std::string_view text) {
  // The three glyphs cannot overlap one another, so one pass replaces them
  // as three passes in turn would.
  static constexpr std::string_view kGlyphs[] = {"\u2669", "\u266A", "\uFF1D"};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto glyph = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                    [&](std::string_view g) { return text.substr(i).starts_with(g); });
    if (glyph != std::end(kGlyphs)) {
      out.push_back('=');
      i += glyph->size();
    } else {
      out.push_back(text[i++]);
    }
  }
  return out;
}

// Tries each equals sign in turn. "♩ = 72" becomes "= = 72": the first sign has no digits behind
// it and is passed over, the second yields 72.
std::optional<std::int32_t> metronome_number(std::string_view text) {
  const std::string s = normalise_metronome_glyphs(text);
  for (std::size_t eq = s.find('='); eq != std::string::npos; eq = s.find('=', eq + 1)) {
    std::size_t k = eq + 1;
    while (k < s.size() && is_ascii_blank(static_cast<unsigned char>(s[k]))) ++k;
    const std::size_t from = k;
    while (k < s.size() && is_ascii_digit(static_cast<unsigned char>(s[k]))) ++k;
    if (k - from < 2 || k - from > 3) continue;
    // A letter or digit touching the number rules it out, as in "= 80th", while punctuation such
    // as "= 80." is accepted.
    if (k < s.size() && is_ascii_alnum(static_cast<unsigned char>(s[k]))) continue;
    if (const auto bpm = bpm_of_digits(std::string_view(s).substr(from, k - from))) return bpm;
  }
  return std::nullopt;
}

// Works on the original code points, not the normalised text. In "Allegro (♩ = 72)" the result is
// 72 with start 11, the sign, and end 16, past the bracket. Both are code point positions, not
// bytes.
std::optional<MetronomeTail> parenthesised_metronome(std::string_view text) {
  const std::vector<char32_t> cps = code_points(text);
  const std::size_t end = end_without_spaces(cps);
  // Equal to end means no bracket was found; a real one always lies below end.
  std::size_t open = end;
  for (std::size_t k = end; k > 0; --k)
    if (cps[k - 1] == '(') {
      open = k - 1;
      break;
    }
  if (open == end) return std::nullopt;
  std::size_t k = open + 1;
  const auto skip_spaces = [&] {
    while (k < end && is_space(cps[k])) ++k;
  };
  skip_spaces();
  if (k == end) return std::nullopt;
  const auto is_glyph = [&](char32_t c) { return !is_space(c) && !is_sign_cp(c) && !is_digit_cp(c); };
  // The note is optional and may be any one or two code points that are not spaces, signs or
  // digits, so "(= 72)" and "(J = 72)" both pass. Returning at end keeps the next test from
  // reading past the text.
  for (int glyphs = 0; glyphs < 2 && is_glyph(cps[k]); ++glyphs)
    if (++k == end) return std::nullopt;
  skip_spaces();
  const std::size_t start = k;
  while (k < end && is_sign_cp(cps[k])) ++k;
  if (k - start < 1 || k - start > 3) return std::nullopt;
  skip_spaces();
  const std::size_t from = k;
  while (k < end && is_digit_cp(cps[k])) ++k;
  if (k - from < 2 || k - from > 3) return std::nullopt;
  const std::size_t digits_end = k;
  skip_spaces();
  // The closing bracket may be absent, but nothing else may follow the digits.
  if (k != end && !(k + 1 == end && cps[k] == ')')) return std::nullopt;
  const auto bpm = bpm_of_code_points(cps, from, digits_end);
  if (!bpm) return std::nullopt;
  return MetronomeTail{*bpm, start, end};
}

// "ca. 120 BPM" gives 120 with start 4 and end 11. The end is that of the whole trimmed text, even
// when words follow the mark.
std::optional<MetronomeTail> bpm_mark(std::string_view text) {
  const std::vector<char32_t> cps = code_points(text);
  const std::size_t end = end_without_spaces(cps);
  const auto lower = [](char32_t c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
  for (std::size_t a = 0; a < end;) {
    if (!is_digit_cp(cps[a])) {
      ++a;
      continue;
    }
    std::size_t b = a;
    while (b < end && is_digit_cp(cps[b])) ++b;
    const std::size_t run = b - a;
    if (run == 2 || run == 3) {
      std::size_t k = b;
      while (k < end && is_space(cps[k])) ++k;
      const bool word = k + 3 <= end && lower(cps[k]) == 'b' && lower(cps[k + 1]) == 'p' && lower(cps[k + 2]) == 'm';
      const bool bounded =
          k + 3 >= cps.size() || !(is_digit_cp(cps[k + 3]) || (lower(cps[k + 3]) >= 'a' && lower(cps[k + 3]) <= 'z'));
      if (word && bounded)
        if (const auto bpm = bpm_of_code_points(cps, a, b)) return MetronomeTail{*bpm, a, end};
    }
    // Skips the whole digit run, so "1120 bpm" is not retried as "120 bpm".
    a = b;
  }
  return std::nullopt;
}

// A letter must precede the bracket, so "(= 72)" alone does not count. The bracket is looked up
// again in bytes because the parsed mark starts at its sign and counts code points.
bool has_parenthesised_tail(std::string_view text) {
  if (!parenthesised_metronome(text)) return false;
  const std::size_t open = text.rfind('(');
  if (open == std::string_view::npos) return false;
  const std::vector<char32_t> before = code_points(text.substr(0, open));
  return std::any_of(before.begin(), before.end(), is_letter);
}

// "Allegro (♩ = 72)" becomes "Allegro". A text that is nothing but the mark comes back unchanged
// instead of empty.
std::string without_parenthesised_tail(std::string_view text) {
  if (parenthesised_metronome(text)) {
    const std::size_t open = text.rfind('(');
    if (open != std::string_view::npos) {
      const std::string_view kept = without_trailing_spaces(text.substr(0, open));
      if (!kept.empty()) return std::string(kept);
    }
  }
  return std::string(text);
}

bool is_bare_metronome_sign(std::string_view text) {
  std::string s = normalise_metronome_glyphs(text);
  std::erase_if(s, [](char c) { return is_ascii_blank(static_cast<unsigned char>(c)); });
  return s == "=" || s == "==";
}

// Joins digits split over several tokens: "1" and "20" after the index give 120, with both
// positions listed as used. Tokens that are neither digits nor a bare sign are stepped over.
std::optional<SpreadMetronome> metronome_number_after(const std::vector<StaffToken>& tokens, std::size_t index,
                                                      double unit) {
  if (index + 1 >= tokens.size()) return std::nullopt;
  const double window = 10.0 * std::max(unit, 1.0);
  const StaffToken& from = tokens[index];
  std::string digits;
  std::vector<std::size_t> used;
  for (std::size_t j = index + 1; j < tokens.size(); ++j) {
    const StaffToken& t = tokens[j];
    // Relies on a staff's tokens standing together in reading order, since the first one from
    // another staff or beyond the window ends the search.
    if (t.staff != from.staff || !(t.x - from.x <= window)) break;
    const std::string_view text = trim_ascii_blanks(t.text);
    if (all_ascii_digits(text)) {
      digits.append(text);
      used.push_back(j);
      if (digits.size() >= 3) break;
    } else if (!has_letter(text) && is_bare_metronome_sign(text)) {
      // Another bare sign starts a new mark, so digits behind it must not join those already
      // gathered.
      break;
    }
  }
  const auto bpm = bpm_of_digits(digits);
  if (!bpm) return std::nullopt;
  return SpreadMetronome{*bpm, std::move(used)};
}

// Gathers the unclaimed tokens level with the given one, within one staff unit, and searches that
// whole line. The group found need not contain the token at index.
std::optional<std::vector<std::size_t>> parenthesised_tempo_group(const std::vector<StaffToken>& tokens,
                                                                  const std::vector<std::uint8_t>& claimed,
                                                                  std::size_t index,
                                                                  const std::vector<StaffGeom>& staffs) {
  // A claimed list shorter than the tokens is allowed; positions beyond it count as unclaimed.
  const auto is_claimed = [&](std::size_t i) { return i < claimed.size() && claimed[i] != 0; };
  if (index >= tokens.size() || is_claimed(index)) return std::nullopt;
  const StaffToken& at = tokens[index];
  const double height = unit_of_staff(static_cast<std::int64_t>(at.staff), staffs);
  std::vector<std::size_t> line;
  for (std::size_t j = 0; j < tokens.size(); ++j)
    if (!is_claimed(j) && tokens[j].staff == at.staff && std::abs(tokens[j].y - at.y) <= height) line.push_back(j);
  return parenthesised_group_of_line(tokens, line);
}

std::optional<std::vector<std::size_t>> parenthesised_group_of_line(const std::vector<StaffToken>& tokens,
                                                                    std::vector<std::size_t> line) {
  std::stable_sort(line.begin(), line.end(), [&](std::size_t a, std::size_t b) {
    return tokens[a].x < tokens[b].x || (tokens[a].x == tokens[b].x && a < b);
  });
  // When every token decodes the same inside the joined text as alone, a
  // group found from a later start is also found from the first one (the
  // mark is the same and the words before it only grow), so one start is
  // enough; that keeps a long line linear in its texts.
  const bool clean =
      std::all_of(line.begin(), line.end(), [&](std::size_t i) { return decodes_alone(tokens[i].text); });
  const std::size_t starts = clean ? std::min<std::size_t>(line.size(), 1) : line.size();
  for (std::size_t s = 0; s < starts; ++s) {
    // Grows the text one token at a time and stops at the first match: "Allegro", "(♩", "=", "72)"
    // succeeds on the fourth. The test runs only after a second token is added, so a group has at
    // least two.
    std::string joined = tokens[line[s]].text;
    for (std::size_t e = s + 1; e < line.size(); ++e) {
      joined.push_back(' ');
      joined.append(tokens[line[e]].text);
      if (has_parenthesised_tail(joined))
        return std::vector<std::size_t>(line.begin() + static_cast<std::ptrdiff_t>(s),
                                        line.begin() + static_cast<std::ptrdiff_t>(e) + 1);
    }
  }
  return std::nullopt;
}

}  // namespace kyv::pipeline::page_text
