/*
 * Decides which loose page lines are really words sung over a staff, and moves them there.
 * apply_row_rules first marks lines that hang between two staves, then asks whether the marks make
 * the page two-sided, files each line under at most one staff, and takes a staff's filed lines
 * only when together they make a row. On a two-sided page the rows under the staff above a taken
 * row then go back to the page lines. Marks and filings are indexed by position in result.other,
 * so they hold only until take_rows rebuilds that list. y grows downwards throughout.
 */
#include "pipeline/page_text/reading/row_rules.hpp"

#include <algorithm>
#include <optional>

#include "pipeline/page_text/reading/filing.hpp"
#include "pipeline/page_text/words/line_words.hpp"
#include "pipeline/page_text/roles/box_peels.hpp"
#include "pipeline/page_text/reading/label_reread.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

constexpr double kSideReach = 5.0;

// Five staff units of slack on each side: with a unit of 10 and a staff from 100 to 900, x may run
// from 50 to 950.
bool within_sides(const StaffGeom& s, double x) {
  return x >= s.left - kSideReach * s.unit && x <= s.right + kSideReach * s.unit;
}

bool holds_bracket(std::string_view text) { return text.find_first_of("[]") != std::string_view::npos; }

TextQuad quad_of(const OtherLine& line) {
  TextQuad q;
  q.corners = {QuadPoint{line.x0, line.y0}, QuadPoint{line.x1, line.y0}, QuadPoint{line.x1, line.y1},
               QuadPoint{line.x0, line.y1}};
  return q;
}

struct FiledLine {
  std::size_t staff = 0;
  bool over = false;
  bool two_sided = false;
};

}  // namespace

std::pair<std::size_t, bool> over_first_staff(const std::vector<StaffGeom>& staves,
                                              const std::vector<std::uint8_t>& system_starts, double y, double x) {
  if (staves.empty() || system_starts.empty() || system_starts[0] == 0) return {0, false};
  const SplitThresholds& t = split_thresholds();
  const StaffGeom& s = staves[0];
  // Positive when the line lies above the top of the staff; a line on or under the staff gives a d
  // of zero or less.
  const double d = s.top - y;
  return {0, d >= t.over_staff_clear * s.unit && d <= t.over_staff_reach * s.unit && within_sides(s, x)};
}

std::pair<std::size_t, bool> two_sided_staff(const std::vector<StaffGeom>& staves, double y, double x) {
  const SplitThresholds& t = split_thresholds();
  for (std::size_t j = 1; j < staves.size(); ++j) {
    const StaffGeom& s = staves[j];
    // d is the clearance down to this staff and e the one up to the staff above. Besides its own
    // limits, e must be more than twice d, so the line clearly belongs to the lower staff: a d of
    // 20 needs an e above 40. An even split is refused.
    const double d = s.top - y, e = y - staves[j - 1].bottom;
    if (d >= t.over_staff_clear * s.unit && d <= t.two_sided_reach * s.unit && e >= t.two_sided_gap * s.unit &&
        e > 2.0 * d && within_sides(s, x))
      return {j, true};
  }
  return {0, false};
}

RowVerdict line_place_verdict(bool on, bool over) {
  if (!on) return RowVerdict::off;
  if (!over) return RowVerdict::not_over;
  return RowVerdict::lyric;
}

// The tests run from the switch to the confidence, and the first that fails names the verdict, so
// a caller sees the earliest reason. A confidence equal to the minimum passes.
RowVerdict row_over_other_verdict(bool on, bool over, bool cyrillic_word, double conf) {
  if (!on) return RowVerdict::off;
  if (!over) return RowVerdict::not_over;
  if (!cyrillic_word) return RowVerdict::not_word;
  if (conf < split_thresholds().over_word_min_conf) return RowVerdict::unsure;
  return RowVerdict::word;
}

RowVerdict syllable_verdict(bool on, bool over, bool cyrillic_syllable, bool opens_capital, double conf) {
  if (!on) return RowVerdict::off;
  if (!over) return RowVerdict::not_over;
  if (!cyrillic_syllable) return RowVerdict::not_syllable;
  // A syllable that opens with a capital is refused whatever its confidence, as this test comes
  // before the confidence one.
  if (opens_capital) return RowVerdict::capital;
  if (conf < split_thresholds().over_word_min_conf) return RowVerdict::unsure;
  return RowVerdict::syllable;
}

RowVerdict two_sided_verdict(bool on, bool over, bool paired, bool word, bool dynamic, double conf) {
  if (!on) return RowVerdict::off;
  if (!over) return RowVerdict::not_over;
  if (!paired) return RowVerdict::unpaired;
  // Text that passes as a word but also reads as a dynamic mark is refused here; without this test
  // it would be counted as a sung word.
  if (word && dynamic) return RowVerdict::dynamic;
  if (!word) return RowVerdict::not_word;
  if (conf < split_thresholds().over_word_min_conf) return RowVerdict::unsure;
  return RowVerdict::word;
}

bool staff_has_row_under(const std::vector<RowToken>& tokens, double bottom) {
  const auto n = std::count_if(tokens.begin(), tokens.end(), [&](const RowToken& t) {
    // A token level with the bottom line does not count, nor does a single letter, however many
    // there are.
    return t.y > bottom && is_word(t.text) && letter_count(t.text) >= 2;
  });
  return static_cast<std::uint64_t>(n) >= split_thresholds().over_word_row_min;
}

// Marks are counted for each staff apart, so marks scattered thinly over several staves do not add
// up to a two-sided page.
bool two_sided_page(const std::vector<std::optional<TwoSidedMark>>& marks,
                    const std::vector<std::uint8_t>& system_starts) {
  std::vector<std::uint64_t> count;
  for (const auto& m : marks) {
    if (!m || !m->over) continue;
    // The counts grow only as far as the highest marked staff; staves beyond it have none and need
    // no test.
    if (count.size() <= m->staff) count.resize(m->staff + 1, 0);
    ++count[m->staff];
  }
  for (std::size_t s = 0; s < count.size(); ++s) {
    // A staff with no entry in system_starts is treated as an inner one.
    const bool starts = s < system_starts.size() && system_starts[s] != 0;
    if (!starts && count[s] >= split_thresholds().over_word_row_min) return true;
  }
  return false;
}

// Sorts the tokens under the staff by height, cuts them into rows, and drops a whole row or none
// of it. The flags follow the order of the input tokens, not the sorted order.
std::vector<std::uint8_t> rows_to_drop(const std::vector<DropToken>& tokens, double bottom, double unit) {
  const SplitThresholds& t = split_thresholds();
  std::vector<std::size_t> under;
  for (std::size_t i = 0; i < tokens.size(); ++i)
    if (tokens[i].y > bottom) under.push_back(i);
  std::stable_sort(under.begin(), under.end(), [&](std::size_t a, std::size_t b) { return tokens[a].y < tokens[b].y; });
  std::vector<std::uint8_t> drop(tokens.size(), 0);
  for (std::size_t at = 0, row = 0; at < under.size(); ++row) {
    // The gap is measured from the previous token and not from the row's first, so a slanting row
    // stays whole. With an allowed gap of 10, heights 100, 108 and 116 make one row, and 130
    // starts the next.
    std::size_t end = at + 1;
    while (end < under.size() && tokens[under[end]].y - tokens[under[end - 1]].y <= t.two_sided_row_gap * unit) ++end;
    bool dropped =
        std::any_of(under.begin() + static_cast<std::ptrdiff_t>(at), under.begin() + static_cast<std::ptrdiff_t>(end),
                    [&](std::size_t i) { return tokens[i].bracket; });
    // Distance never drops the row nearest the staff; only a bracket in it can. Later rows are
    // judged by their topmost token.
    if (row > 0 && tokens[under[at]].y - bottom >= t.two_sided_far * unit) dropped = true;
    if (dropped)
      for (std::size_t k = at; k < end; ++k) drop[under[k]] = 1;
    at = end;
  }
  return drop;
}

namespace {

// Two-sided marks: lines hanging over an inner staff whose staff above has a
// row of its own under it.
std::vector<std::optional<TwoSidedMark>> two_sided_marks(const RowRuleSwitches& sw,
                                                         const std::vector<StaffGeom>& staves,
                                                         const PageTextResult& result) {
  const std::uint64_t row_min = split_thresholds().over_word_row_min;
  const std::vector<OtherLine>& lines = result.other;
  const std::size_t n = lines.size();
  // For each staff, whether the words already filed to it form a row beneath it.
  std::vector<bool> row_under(staves.size(), false);
  for (std::size_t s = 0; s < staves.size(); ++s) {
    std::vector<RowToken> tokens;
    for (const StaffToken& t : result.staffs)
      if (t.staff == s) tokens.push_back({t.y, t.text});
    row_under[s] = staff_has_row_under(tokens, staves[s].bottom);
  }
  std::vector<std::uint64_t> words(staves.size(), 0);
  std::vector<std::pair<std::size_t, bool>> hangs(n);
  // The same verdict serves both passes below, which differ only in what they pass as paired.
  const auto judge = [&](std::size_t i, bool paired) {
    const OtherLine& l = lines[i];
    return two_sided_verdict(sw.two_sided, hangs[i].second, paired, is_word(l.text),
                             dynamic_of_text(l.text).has_value(), l.conf);
  };
  for (std::size_t i = 0; i < n; ++i) {
    hangs[i] = two_sided_staff(staves, lines[i].y, lines[i].x);
    // The first pass gives the hanging flag itself as paired, so pairing cannot fail yet. It adds
    // up the words hanging over each staff, and the second pass needs these totals complete before
    // it can judge any line.
    if (judge(i, hangs[i].second) == RowVerdict::word) words[hangs[i].first] += count_words(lines[i].text);
  }
  std::vector<std::optional<TwoSidedMark>> marks(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto [j, over] = hangs[i];
    // A line over staff j is paired when the staff above has its own row underneath, or enough
    // words hanging over it. The second way lets a run of two-sided staves support each other
    // where nothing was filed under the upper one.
    const bool paired = over && j >= 1 && (row_under[j - 1] || words[j - 1] >= row_min);
    if (judge(i, paired) == RowVerdict::word) marks[i] = TwoSidedMark{j, over};
  }
  return marks;
}

// Filing of the lines, the first rule that applies.
std::vector<std::optional<FiledLine>> file_lines(const RowRuleSwitches& sw, const std::vector<StaffGeom>& staves,
                                                 const std::vector<std::uint8_t>& system_starts,
                                                 const std::vector<OtherLine>& lines,
                                                 const std::vector<std::optional<TwoSidedMark>>& marks,
                                                 bool two_sided) {
  // One filing at most for each line: a later rule is tried only when the earlier ones refuse, so
  // a line cannot be taken by two staves.
  std::vector<std::optional<FiledLine>> filed(lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const OtherLine& l = lines[i];
    const std::optional<std::size_t> s = over_staff_of(system_starts, staves, l.y, l.x);
    if (row_over_other_verdict(sw.row_over_other, s.has_value(), is_cyrillic_word(l.text), l.conf) ==
        RowVerdict::word) {
      filed[i] = FiledLine{*s, true, false};
      continue;
    }
    const bool over_first = over_first_staff(staves, system_starts, l.y, l.x).second;
    if (syllable_verdict(sw.row_over_page, over_first, is_cyrillic_syllable(l.text), opens_with_capital(l.text),
                         l.conf) == RowVerdict::syllable) {
      filed[i] = FiledLine{0, over_first, false};
      continue;
    }
    // A mark counts only once the whole page has proved two-sided; a few stray marks file nothing.
    if (two_sided && marks[i] && marks[i]->over) filed[i] = FiledLine{marks[i]->staff, true, true};
  }
  return filed;
}

// The lines of one taken row as words of staff `s`, a hyphen added where the
// crop of a line's end shows one.
void add_row_words(const RowRuleSwitches& sw, const StaffGeom& staff, std::size_t s, const Array3<std::uint8_t>& page,
                   const std::vector<OtherLine>& lines, const std::vector<std::optional<FiledLine>>& filed,
                   const std::vector<std::size_t>& row, std::vector<StaffToken>& added) {
  // One rectangle for each line, in the order of the row, because centred_look_window is given k
  // as the index of the line within them.
  std::vector<BoxRect> rects;
  for (std::size_t i : row) rects.push_back({lines[i].x0, lines[i].y0, lines[i].x1, lines[i].y1});
  for (std::size_t k = 0; k < row.size(); ++k) {
    const OtherLine& l = lines[row[k]];
    // Only lines filed by the two-sided rule have their dots turned into hyphens; the others keep
    // their text.
    std::string text = filed[row[k]]->two_sided ? dotted_syllables_to_hyphens(l.text) : l.text;
    // Text that already ends in a hyphen or other punctuation needs no look at the page, which
    // also keeps the hyphen from being doubled.
    if (sw.hyphen_tail && sw.hyphen_centred && (text.empty() || text.back() != '-') && !ends_in_punctuation(text)) {
      WordCropOptions o = sw.crops;
      o.look_end.reset();
      o.look_window = centred_look_window(rects, k, sw.hyphen_box_padded, staff.unit);
      const std::vector<WordCrop> crops = word_crops(page, quad_of(l), o, staff.unit);
      // Only the last crop matters, since it holds the end of the line.
      if (!crops.empty() && crops.back().hyphen) text += '-';
    }
    StaffToken t;
    t.staff = s;
    t.x = l.x;
    t.text = std::move(text);
    t.conf = l.conf;
    t.w = l.x1 - l.x0;
    t.role = TextRole::lyric;
    t.y = l.y;
    t.h = l.y1 - l.y0;
    added.push_back(std::move(t));
  }
}

// Rows staff by staff; each line of a taken row becomes a word of its staff.
// Answers, by staff, whether a taken row was two-sided.
std::vector<bool> take_rows(const RowRuleSwitches& sw, const std::vector<StaffGeom>& staves,
                            const Array3<std::uint8_t>& page, const std::vector<std::optional<FiledLine>>& filed,
                            PageTextResult& result) {
  const std::uint64_t row_min = split_thresholds().over_word_row_min;
  // A reference to the list that is rebuilt at the end, so the lines must stay in place until the
  // staff loop is done.
  const std::vector<OtherLine>& lines = result.other;
  const std::size_t n = lines.size();
  std::vector<bool> taken(n, false), two_sided_row(staves.size(), false);
  std::vector<StaffToken> added;
  for (std::size_t s = 0; s < staves.size(); ++s) {
    std::vector<std::size_t> row;
    for (std::size_t i = 0; i < n; ++i)
      if (filed[i] && filed[i]->over && filed[i]->staff == s) row.push_back(i);
    if (row.empty()) continue;
    bool all_two = true, any_two = false, word_line = false;
    std::uint64_t word_count = 0;
    for (std::size_t i : row) {
      const bool two = filed[i]->two_sided;
      all_two = all_two && two;
      any_two = any_two || two;
      word_count += count_words(lines[i].text);
      word_line = word_line || is_cyrillic_word(lines[i].text) || (two && letter_count(lines[i].text) >= 2);
    }
    // A row needs enough lines, or enough words if all its lines are two-sided, and at least one
    // line that is a real word. With a minimum of 3, one two-sided line of three words passes,
    // while two lines from the other rules do not. A refused row stays among the page lines.
    if (!(row.size() >= row_min || (all_two && word_count >= row_min)) || !word_line) continue;
    if (any_two) two_sided_row[s] = true;
    add_row_words(sw, staves[s], s, page, lines, filed, row, added);
    for (std::size_t i : row) taken[i] = true;
  }
  std::vector<OtherLine> kept;
  for (std::size_t i = 0; i < n; ++i)
    if (!taken[i]) kept.push_back(std::move(result.other[i]));
  result.other = std::move(kept);
  // The new words join the staff words only after all rows are judged, behind the existing ones.
  for (StaffToken& t : added) result.staffs.push_back(std::move(t));
  return two_sided_row;
}

// Translations: the rows under the staff above a two-sided row go back among the page lines.
void drop_translations(const std::vector<StaffGeom>& staves, const std::vector<bool>& two_sided_row,
                       PageTextResult& result) {
  // Starts at 1 because the first staff has no staff above it to clear.
  for (std::size_t j = 1; j < staves.size(); ++j) {
    if (!two_sided_row[j]) continue;
    std::vector<std::size_t> at;
    std::vector<DropToken> tokens;
    // Positions are gathered afresh for each staff, since the previous round may have shortened
    // result.staffs. The row just taken belongs to staff j, not j - 1, so it is not among these
    // tokens though it lies in the same gap.
    for (std::size_t i = 0; i < result.staffs.size(); ++i)
      if (result.staffs[i].staff == j - 1) {
        at.push_back(i);
        tokens.push_back({result.staffs[i].y, holds_bracket(result.staffs[i].text)});
      }
    const std::vector<std::uint8_t> drop = rows_to_drop(tokens, staves[j - 1].bottom, staves[j - 1].unit);
    std::vector<bool> gone(result.staffs.size(), false);
    for (std::size_t k = 0; k < at.size(); ++k) {
      if (drop[k] == 0) continue;
      // The word returns as a page line of unknown role. It is copied out before the rebuild below
      // leaves it behind.
      result.other.push_back(line_of_crop(result.staffs[at[k]], TextRole::unknown));
      gone[at[k]] = true;
    }
    std::vector<StaffToken> staying;
    for (std::size_t i = 0; i < result.staffs.size(); ++i)
      if (!gone[i]) staying.push_back(std::move(result.staffs[i]));
    result.staffs = std::move(staying);
  }
}

}  // namespace

void apply_row_rules(const RowRuleSwitches& sw, const std::vector<StaffGeom>& staves,
                     const std::vector<std::uint8_t>& system_starts, const Array3<std::uint8_t>& page,
                     PageTextResult& result) {
  if (!(sw.row_over_other || sw.row_over_page || sw.two_sided) || system_starts.empty()) return;
  // Must come before take_rows, which moves the marked lines out of result.other.
  const std::vector<std::optional<TwoSidedMark>> marks = two_sided_marks(sw, staves, result);
  const bool two_sided = two_sided_page(marks, system_starts);
  const std::vector<std::optional<FiledLine>> filed =
      file_lines(sw, staves, system_starts, result.other, marks, two_sided);
  const std::vector<bool> two_sided_row = take_rows(sw, staves, page, filed, result);
  // Without a two-sided page no taken row can carry the two-sided flag, so there is no translation
  // to move.
  if (!two_sided || staves.size() < 2) return;
  drop_translations(staves, two_sided_row, result);
}

}  // namespace kyv::pipeline::page_text
