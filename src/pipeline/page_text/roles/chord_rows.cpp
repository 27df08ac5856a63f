/*
 * Text is cut into words, tested against a chord grammar, and grouped into rows by height; a row
 * is then accepted or refused as a whole. Crops are judged staff by staff, with a stricter test
 * where the staff is sung, since lyrics may stand there; lines that still have no role are judged
 * in rows across the page. The result is a pair of flag lists parallel to the inputs, to which
 * mark_no_chord can add further marks afterwards.
 */
#include "pipeline/page_text/roles/chord_rows.hpp"

#include <algorithm>
#include <map>
#include <numeric>

#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

bool is_root(char c) { return c >= 'A' && c <= 'G'; }
bool is_accidental(char c) { return c == 'b' || c == '#'; }

// The length of a root and its optional accidental at `at`, or 0.
std::size_t root_length(std::string_view w, std::size_t at) {
  // A position past the end gives 0, so is_chord_symbol can ask for a bass after a slash that ends
  // the word.
  if (at >= w.size() || !is_root(w[at])) return 0;
  return at + 1 < w.size() && is_accidental(w[at + 1]) ? 2 : 1;
}

}  // namespace

std::vector<std::string> chord_words(std::string_view text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_ascii_blank(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_blank(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) out.emplace_back(text.substr(start, i - start));
  }
  return out;
}

bool is_chord_symbol(std::string_view w) {
  if (w.empty() || std::any_of(w.begin(), w.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return false;
  // From here k is the count of bytes accepted so far. "Dmaj7/F#" takes the root to 1, "maj" to 4
  // and the digit to 5; the bass after the slash is 2 bytes, and 5 + 1 + 2 reaches the full length
  // of 8.
  std::size_t k = root_length(w, 0);
  if (k == 0) return false;
  static constexpr std::string_view kQualities[] = {"maj", "min", "sus", "add", "dim", "aug"};
  bool quality = false;
  if (w.size() - k >= 3)
    for (const std::string_view q : kQualities)
      if (w.substr(k, 3) == q) {
        k += 3;
        quality = true;
        break;
      }
  // Tried after the three-letter qualities, since taking the "m" of "maj" first would leave "aj"
  // and refuse the word.
  if (!quality && k < w.size() && (w[k] == '+' || w[k] == 'M' || w[k] == 'm')) ++k;
  while (k < w.size() && is_ascii_digit(static_cast<unsigned char>(w[k]))) ++k;
  if (k == w.size()) return true;
  if (w[k] != '/') return false;
  const std::size_t bass = root_length(w, k + 1);
  return bass != 0 && k + 1 + bass == w.size();
}

// Bare letters pass, so a lone "A" is chord text. That is why the row tests also ask for an
// extended chord somewhere in the row.
bool is_chord_text(std::string_view text) {
  const std::vector<std::string> words = chord_words(text);
  return !words.empty() &&
         std::all_of(words.begin(), words.end(), [](const std::string& w) { return is_chord_symbol(w); });
}

// What follows the root is not checked, so "Glory" gives true as well; the row tests here apply it
// to texts that have passed is_chord_text.
bool has_extended_chord(std::string_view text) {
  for (const std::string& w : chord_words(text)) {
    const std::size_t root = root_length(w, 0);
    if (root != 0 && w.size() > root) return true;
  }
  return false;
}

bool is_chord_name(std::string_view text) {
  std::string s = fold_text(text);
  std::erase(s, ' ');
  if (s.size() < 2 || s[0] < 'a' || s[0] > 'g') return false;
  std::size_t k = s[1] == '#' || s[1] == 'b' ? 2 : 1;
  static constexpr std::string_view kQualities[] = {"maj7", "maj", "min",  "dim", "aug", "sus4",
                                                    "sus2", "sus", "add9", "add", "m7",  "m"};
  bool quality = false;
  // The first match wins, so longer spellings must stand before their own beginnings: with "m"
  // ahead of "maj", the "aj" left over would fail the digit test.
  for (const std::string_view q : kQualities)
    if (std::string_view(s).substr(k).starts_with(q)) {
      k += q.size();
      quality = true;
      break;
    }
  const std::string_view rest = std::string_view(s).substr(k);
  if (!std::all_of(rest.begin(), rest.end(), [](char c) { return is_ascii_digit(static_cast<unsigned char>(c)); }))
    return false;
  // A root alone is not enough, even with an accidental: "Bb13" passes through its digits and "Am"
  // through its quality, but "Bb" has neither.
  return !rest.empty() || quality;
}

std::vector<std::size_t> text_rows_by_y(const std::vector<double>& ys, double unit) {
  std::vector<std::size_t> order(ys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ys[a] < ys[b]; });
  const double gap = role_thresholds().chord_row_gap_units * unit;
  std::vector<std::size_t> rows(ys.size(), 0);
  // The gap is measured from the neighbour just above, not from the start of the row, so a
  // slanting row holds together: with a gap of 10, heights 0, 8, 16 and 40 get rows 0, 0, 0 and 1.
  // Starting at 1 also covers empty input.
  for (std::size_t k = 1; k < order.size(); ++k)
    rows[order[k]] = rows[order[k - 1]] + (ys[order[k]] - ys[order[k - 1]] > gap ? 1 : 0);
  return rows;
}

bool chord_row_holds(const std::vector<ChordRowItem>& items, const std::vector<StaffGeom>& staffs, bool sung) {
  const RoleThresholds& t = role_thresholds();
  if (items.size() < t.chord_row_min) return false;
  if (sung) {
    // Any staff of the page will do, not just the one the row belongs to. The band includes its
    // upper limit and excludes the staff's top itself.
    const auto near_a_top = [&](const ChordRowItem& item) {
      return std::any_of(staffs.begin(), staffs.end(), [&](const StaffGeom& s) {
        return s.top - t.chord_above_units * s.unit <= item.y && item.y < s.top;
      });
    };
    return std::all_of(items.begin(), items.end(), [](const ChordRowItem& i) { return is_chord_text(i.text); }) &&
           std::any_of(items.begin(), items.end(), [](const ChordRowItem& i) { return has_extended_chord(i.text); }) &&
           std::all_of(items.begin(), items.end(), near_a_top);
  }
  // Off a sung staff other texts may share the row; they neither count towards the minimum nor
  // spoil it.
  std::size_t chords = 0;
  bool extended = false;
  for (const ChordRowItem& i : items)
    if (is_chord_text(i.text)) {
      ++chords;
      extended = extended || has_extended_chord(i.text);
    }
  return chords >= t.chord_row_min && extended;
}

std::vector<bool> sung_staffs_by_crops(const std::vector<StaffToken>& crops, const PageShape& shape) {
  const std::size_t n = shape.staffs.size();
  // A page without staffs matches here too and gives an empty result.
  if (shape.sung.size() == n) {
    std::vector<bool> stored(n);
    for (std::size_t s = 0; s < n; ++s) stored[s] = shape.sung[s] != 0;
    return stored;
  }
  std::vector<bool> sung(n, false);
  std::vector<std::vector<std::size_t>> by_staff(n);
  for (std::size_t i = 0; i < crops.size(); ++i)
    if (crops[i].staff < n) by_staff[crops[i].staff].push_back(i);
  const std::uint64_t needed = lyric_thresholds().sung_min_crops;
  for (std::size_t s = 0; s < n; ++s) {
    if (by_staff[s].empty()) continue;
    // A unit of 0 would make the row gap 0 and put crops of slightly different height in rows of
    // their own.
    const double unit = shape.staffs[s].unit > 0.0 ? shape.staffs[s].unit : kFallbackStaffUnit;
    std::vector<double> ys;
    for (const std::size_t i : by_staff[s]) ys.push_back(crops[i].y);
    const std::vector<std::size_t> rows = text_rows_by_y(ys, unit);
    std::map<std::size_t, std::uint64_t> per_row;
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const std::string& text = crops[by_staff[s][k]].text;
      // Chord text is left out so that a row of chords cannot make its staff count as sung.
      if (is_syllable_text(text) && !is_chord_text(text)) ++per_row[rows[k]];
    }
    sung[s] = std::any_of(per_row.begin(), per_row.end(), [&](const auto& row) { return row.second >= needed; });
  }
  return sung;
}

ChordRowMarks chord_rows(const std::vector<StaffToken>& crops, const std::vector<OtherLine>& lines,
                         const PageShape& shape) {
  ChordRowMarks marks{std::vector<std::uint8_t>(crops.size(), 0), std::vector<std::uint8_t>(lines.size(), 0)};
  const std::vector<StaffGeom>& staffs = shape.staffs;
  if (staffs.empty()) return marks;
  const RoleThresholds& t = role_thresholds();

  std::vector<std::vector<std::size_t>> by_staff(staffs.size());
  for (std::size_t i = 0; i < crops.size(); ++i)
    if (crops[i].staff < staffs.size()) by_staff[crops[i].staff].push_back(i);
  const std::vector<bool> sung = sung_staffs_by_crops(crops, shape);
  for (std::size_t s = 0; s < staffs.size(); ++s) {
    const std::vector<std::size_t>& members = by_staff[s];
    if (members.empty()) continue;
    const double unit = staffs[s].unit > 0.0 ? staffs[s].unit : kFallbackStaffUnit;
    std::vector<double> ys;
    for (const std::size_t i : members) ys.push_back(crops[i].y);
    const std::vector<std::size_t> rows = text_rows_by_y(ys, unit);
    const std::size_t last = *std::max_element(rows.begin(), rows.end());
    for (std::size_t r = 0; r <= last; ++r) {
      std::vector<ChordRowItem> items;
      std::vector<std::size_t> row;
      for (std::size_t k = 0; k < members.size(); ++k)
        if (rows[k] == r) {
          items.push_back({crops[members[k]].text, crops[members[k]].y});
          row.push_back(members[k]);
        }
      // The whole row is marked, so on an unsung staff a text that is no chord is marked along
      // with the chords around it.
      if (chord_row_holds(items, staffs, sung[s]))
        for (const std::size_t i : row) marks.crops[i] = 1;
    }
  }

  std::vector<std::size_t> candidates;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].role == Role::unknown && is_chord_text(lines[i].text)) candidates.push_back(i);
  if (candidates.empty()) return marks;
  std::vector<double> ys;
  for (const std::size_t i : candidates) ys.push_back(lines[i].y);
  // These rows span the page, so the first staff's unit serves for all; the floor keeps the gap
  // above a zero or negative unit.
  const std::vector<std::size_t> rows = text_rows_by_y(ys, std::max(staffs[0].unit, 1e-6));
  // Heights grow downwards, so the largest top is the lowest staff's. A single line at or below it
  // refuses its whole row.
  const double lowest_top = std::max_element(staffs.begin(), staffs.end(), [](const StaffGeom& a, const StaffGeom& b) {
                              return a.top < b.top;
                            })->top;
  const std::size_t last = *std::max_element(rows.begin(), rows.end());
  for (std::size_t r = 0; r <= last; ++r) {
    std::vector<std::size_t> row;
    for (std::size_t k = 0; k < candidates.size(); ++k)
      if (rows[k] == r) row.push_back(candidates[k]);
    if (row.size() < t.chord_row_min) continue;
    const bool extended =
        std::any_of(row.begin(), row.end(), [&](std::size_t i) { return has_extended_chord(lines[i].text); });
    const bool above = std::all_of(row.begin(), row.end(), [&](std::size_t i) { return lines[i].y < lowest_top; });
    if (extended && above)
      for (const std::size_t i : row) marks.lines[i] = 1;
  }
  return marks;
}

std::optional<std::string> no_chord_mark(std::string_view text) {
  std::string key;
  for (const char c : text)
    if (!is_ascii_blank(static_cast<unsigned char>(c))) key.push_back(c);
  // Blanks are already gone, so "N. C." matches as well; small letters do not.
  if (key.size() < 4 || !key.starts_with("N.C.")) return std::nullopt;
  return key;
}

ChordRowMarks mark_no_chord(ChordRowMarks marks, const std::vector<StaffToken>& crops,
                            const std::vector<OtherLine>& lines, bool no_chord) {
  if (!no_chord) return marks;
  // Marks are added and none is cleared; the double bound keeps the index inside both lists if
  // their lengths differ.
  for (std::size_t i = 0; i < crops.size() && i < marks.crops.size(); ++i)
    if (no_chord_mark(crops[i].text)) marks.crops[i] = 1;
  for (std::size_t i = 0; i < lines.size() && i < marks.lines.size(); ++i)
    if (no_chord_mark(lines[i].text)) marks.lines[i] = 1;
  return marks;
}

}  // namespace kyv::pipeline::page_text
