/*
 * Reads the octave lines of a page and writes them into the score as moved notes and octave-shift
 * directions. Spelled words and dashed lines come from the same staff tokens through two separate
 * readers, and merge_octave_spans puts both lists in one order. write_octave_shifts depends on
 * that order, since it takes the next mark in the list as the one that may end a line. Page lines
 * beside a staff reach the readers once octave_line_tokens has turned them into tokens of that
 * staff.
 */
#include "pipeline/page_text/marks/octave_lines.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/marks/mark_bars.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

namespace {

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The bare vowel of an accented Latin-1 letter written C3 xx; none for other letters.
std::optional<char> bare_vowel(unsigned char second) {
  // A small letter's second byte is 0x20 above its capital's, so one table serves both: é is C3
  // A9, which becomes 89 and gives 'e'.
  const unsigned char low = second >= 0xA0 ? static_cast<unsigned char>(second - 0x20) : second;
  if (low >= 0x80 && low <= 0x84) return 'a';
  if (low >= 0x88 && low <= 0x8B) return 'e';
  if (low >= 0x8C && low <= 0x8F) return 'i';
  if (low >= 0x92 && low <= 0x96) return 'o';
  if (low >= 0x99 && low <= 0x9C) return 'u';
  return std::nullopt;
}

// Stable, so marks at the same staff and x keep the order they were added in. merge_octave_spans
// appends the dashed marks last and counts on this for its ties.
void sort_octave_marks(std::vector<OctaveMark>& marks) {
  std::stable_sort(marks.begin(), marks.end(), [](const OctaveMark& a, const OctaveMark& b) {
    return a.staff != b.staff ? a.staff < b.staff : a.x < b.x;
  });
}

std::size_t clip_to(double v, std::size_t limit) {
  // Negated so that NaN ends here too, along with negative values, as neither may be cast to an
  // unsigned type. Past the limit the result is the limit itself, fit for the open end of a range.
  if (!(v > 0.0)) return 0;
  return v >= static_cast<double>(limit) ? limit : static_cast<std::size_t>(v);
}

// How far, in units of its staff, a page line may stand over or under the
// staff's outer lines and at its sides and still mark it; the filing's reach.
constexpr double kLineReachUnits = 8.0;
constexpr double kLineSideUnits = 5.0;

std::string without_blanks(std::string_view text) {
  std::string key;
  for (const char c : text)
    if (!ascii_space(c)) key += c;
  return key;
}

// Brightness is the mean of the first three channels, or the first channel alone when there are
// fewer. Nothing is checked: r and c must lie in the image, and it needs at least one channel.
bool ink_at(const Array3<std::uint8_t>& image, std::size_t r, std::size_t c, std::uint32_t dark) {
  const std::uint8_t* px = &image.data[(r * image.cols + c) * image.channels];
  const std::uint32_t lum = image.channels < 3 ? px[0] : (static_cast<std::uint32_t>(px[0]) + px[1] + px[2]) / 3;
  return lum < dark;
}

// Where the dashes of row r, from column x0 on, end: the walk runs to the
// image's edge, past a dash cut at x0. None without a dash.
std::optional<double> dashes_end(const Array3<std::uint8_t>& image, std::size_t r, std::size_t x0, double unit) {
  const std::uint32_t dark = octave_line_thresholds().dash_dark;
  while (x0 < image.cols && ink_at(image, r, x0, dark)) ++x0;
  std::vector<bool> row(image.cols - x0);
  for (std::size_t c = x0; c < image.cols; ++c) row[c - x0] = ink_at(image, r, c, dark);
  const DashWalk walk = walk_dashes(row, unit);
  if (walk.dashes == 0) return std::nullopt;
  // The walk counts from its own first column, so x0 is added back: a start moved to 104 and a
  // walk ending at 60 give 164.
  return static_cast<double>(x0 + walk.end);
}

}  // namespace

// The key is compared whole: "8 Va." becomes "8va" and matches, while "8va alta" matches nothing.
std::optional<OctaveWord> octave_word(std::string_view text, bool fold) {
  std::string key;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (ascii_space(c)) continue;
    if (fold && static_cast<unsigned char>(c) == 0xC3 && i + 1 < text.size())
      if (const std::optional<char> v = bare_vowel(static_cast<unsigned char>(text[i + 1]))) {
        key += *v;
        ++i;
        continue;
      }
    key += ascii_lower(c);
  }
  while (!key.empty() && key.back() == '.') key.pop_back();
  // A single hyphen left over from the dashes is accepted after "8va"; a text with more of them is
  // one for dash_word_hyphens.
  if (key == "8va" || key == "8va-") return OctaveWord{false, 1};
  if (key == "8vb" || key == "8ba" || key == "8bassa" || key == "8vabassa") return OctaveWord{false, -1};
  if (key == "loco") return OctaveWord{true, 0};
  return std::nullopt;
}

// These marks carry no end, so write_octave_shifts can close them at a loco but not at their
// dashes.
std::vector<OctaveMark> octave_line_words(const PageTextResult& result, bool fold) {
  std::vector<OctaveMark> marks;
  for (const StaffToken& t : result.staffs)
    if (const std::optional<OctaveWord> w = octave_word(t.text, fold))
      marks.push_back({static_cast<std::size_t>(t.staff), t.x, *w});
  sort_octave_marks(marks);
  return marks;
}

bool is_dash_octave_word(std::string_view text) {
  const std::string key = without_blanks(text);
  if (key.empty() || key.size() > 3 || (key[0] != '8' && key[0] != '0')) return false;
  return std::all_of(key.begin(), key.end(),
                     [](char c) { return std::string_view("80abvBV").find(c) != std::string_view::npos; });
}

// "8va-----" has its first hyphen at 3 and 8 characters in all, which gives 5. The hyphens must
// run to the end of the text, so "8-a" gives 0.
std::uint64_t dash_word_hyphens(std::string_view text) {
  const std::string key = without_blanks(text);
  const std::size_t cut = key.find('-');
  if (cut == std::string::npos || cut == 0 || key.find_first_not_of('-', cut) != std::string::npos ||
      !is_dash_octave_word(std::string_view(key).substr(0, cut)))
    return 0;
  return key.size() - cut;
}

std::uint64_t count_dashes(const std::vector<bool>& row, double unit) { return walk_dashes(row, unit).dashes; }

// Steps through ink and paper runs in turn, measured in staff units, so unit must be above zero.
// The first run outside its limits ends the walk, and what was counted before it stands. With a
// unit of 10 and all limits met, runs of 12 ink, 8 paper and 12 ink give 2 dashes and an end of
// 32.
DashWalk walk_dashes(const std::vector<bool>& row, double unit) {
  const OctaveLineThresholds& t = octave_line_thresholds();
  DashWalk walk;
  std::size_t i = 0;
  const auto run_end = [&](std::size_t from) {
    std::size_t j = from;
    while (j < row.size() && row[j] == row[from]) ++j;
    return j;
  };
  if (i < row.size() && !row[i]) {
    const std::size_t lead = run_end(i);
    if (static_cast<double>(lead) > t.dash_lead * unit) return walk;
    i = lead;
  }
  while (i < row.size()) {
    const std::size_t j = run_end(i);
    const double r = static_cast<double>(j - i) / unit;
    if (row[i]) {
      if (r < t.dash_min || r > t.dash_max) break;
      ++walk.dashes;
      // Set on ink runs alone, so paper after the last dash does not lengthen the line.
      walk.end = j;
    } else if (r < t.gap_min || r > t.gap_max) {
      break;
    }
    i = j;
  }
  return walk;
}

std::vector<StaffToken> octave_line_tokens(const PageTextResult& result, const std::vector<StaffGeom>& staffs) {
  std::vector<StaffToken> tokens = result.staffs;
  // nearest_staff answers 0 for an empty list, and that index would be out of range below.
  if (staffs.empty()) return tokens;
  for (const OtherLine& line : result.other) {
    if (!octave_word(line.text, true) && !is_dash_octave_word(line.text) && dash_word_hyphens(line.text) == 0) continue;
    const std::size_t s = nearest_staff(staffs, line.y);
    const StaffGeom& g = staffs[s];
    const double u = staff_unit_or_one(g);
    // For a staff from 200 to 240 with a unit of 10, y may run from 120 to 320, and x may pass
    // either side by 50.
    if (line.y < g.top - kLineReachUnits * u || line.y > g.bottom + kLineReachUnits * u ||
        line.x < g.left - kLineSideUnits * u || line.x > g.right + kLineSideUnits * u)
      continue;
    StaffToken t;
    t.staff = s;
    t.x = line.x;
    t.text = line.text;
    t.conf = line.conf;
    t.w = line.x1 - line.x0;
    t.role = line.role;
    t.y = line.y;
    t.h = line.y1 - line.y0;
    tokens.push_back(std::move(t));
  }
  return tokens;
}

std::vector<OctaveMark> octave_line_dashes(const PageTextResult& result, const Array3<std::uint8_t>& image,
                                           const PageShape& shape) {
  std::vector<OctaveMark> marks;
  if (image.channels == 0) return marks;
  const OctaveLineThresholds& t = octave_line_thresholds();
  for (const StaffToken& token : result.staffs) {
    const std::uint64_t hyphens = dash_word_hyphens(token.text);
    // A text octave_word can read is left to octave_line_words. "8va" also passes
    // is_dash_octave_word and would otherwise give two marks for one line.
    if (token.staff >= shape.staffs.size() || (!is_dash_octave_word(token.text) && hyphens == 0) ||
        octave_word(token.text, true))
      continue;
    const StaffGeom& g = shape.staffs[token.staff];
    const double u = g.unit;
    if (!(u > 0.0)) continue;
    // The window is clipped to the image: a mark at its edge reads nothing past it.
    const std::size_t x0 = clip_to(std::trunc(token.x + token.w / 2.0 - u / 2.0), image.cols);
    // token.x is the middle of the box, so half the width leads to its right edge. With x 100,
    // width 20 and unit 10 the edge is 110 and the window opens at 105.
    const std::size_t x1 = clip_to(std::trunc(token.x + token.w / 2.0 + t.dash_reach * u), image.cols);
    const std::size_t y0 = clip_to(std::trunc(token.y - token.h / 2.0), image.rows);
    const std::size_t y1 = clip_to(std::trunc(token.y + token.h / 2.0), image.rows);
    if (x0 >= x1 || y0 >= y1) continue;
    std::uint64_t best = 0;
    std::size_t best_row = y0;
    std::vector<bool> row(x1 - x0);
    for (std::size_t r = y0; r < y1; ++r) {
      for (std::size_t c = x0; c < x1; ++c) row[c - x0] = ink_at(image, r, c, t.dash_dark);
      // A box that ends inside the dashes may open its window on a cut dash.
      std::size_t cut = 0;
      while (hyphens > 0 && cut < row.size() && row[cut]) ++cut;
      // The rest after the cut is counted as a row of its own, because a clipped dash may be
      // shorter than dash_min and would end the walk at once.
      const std::uint64_t n =
          cut == 0 ? count_dashes(row, u)
                   : count_dashes(std::vector<bool>(row.begin() + static_cast<std::ptrdiff_t>(cut), row.end()), u);
      if (r == y0 || n > best) {
        best = n;
        best_row = r;
      }
    }
    // Hyphens enough are the line's dashes read as text: its box may hold all of them.
    if (best < t.dashes && hyphens < t.dashes) continue;
    const double line_y = best > 0 ? static_cast<double>(best_row) : token.y;
    // y grows down the page, so a line below the staff's middle lowers the notes. For a staff from
    // 200 to 240, a row at 180 gives 1 and a row at 300 gives -1.
    const std::int64_t shift = (g.top + g.bottom) / 2.0 < line_y ? -1 : 1;
    // The count above saw just the window. The end is sought along the best row as far as the
    // image goes, since a line may run past dash_reach.
    std::optional<double> end = best > 0 ? dashes_end(image, best_row, x0, u) : std::nullopt;
    // A box with hyphens covers those dashes, so the line reaches at least to its right edge, even
    // when no dash was found in the image.
    if (hyphens > 0) end = std::max(end.value_or(0.0), token.x + token.w / 2.0);
    marks.push_back({static_cast<std::size_t>(token.staff), token.x, {false, shift}, end});
  }
  return marks;
}

std::vector<OctaveMark> merge_octave_spans(std::vector<OctaveMark> spelled, const std::vector<OctaveMark>& dashes) {
  spelled.insert(spelled.end(), dashes.begin(), dashes.end());
  sort_octave_marks(spelled);
  return spelled;
}

// With counts {3, 3, 2}, staff 1 maps to 4. Staff 4 gets none because the next system has 2
// staves, and neither does a staff of the last system or one past the total.
std::optional<std::size_t> same_staff_next_system(std::size_t staff, const std::vector<std::uint64_t>& counts) {
  std::uint64_t sum = 0;
  for (std::size_t k = 0; k < counts.size(); ++k) {
    sum += counts[k];
    if (sum <= staff) continue;
    if (k + 1 < counts.size() && counts[k + 1] == counts[k]) return staff + counts[k];
    return std::nullopt;
  }
  return std::nullopt;
}

mx::DirectionMark octave_shift_spec(std::string_view placement, std::string_view type, std::uint64_t staff_number) {
  mx::DirectionMark mark;
  mark.placement = std::string(placement);
  mark.payload = mx::OctaveShift{std::string(type), 8, staff_number};
  return mark;
}

namespace {

// A dashed line that no loco ends stops where its dashes stop.
enum class OctaveEnd : std::uint8_t { loco = 0, next_system = 1, unread = 2, dashes = 3 };

// The first index of the measure numbered `number` in the part; none when absent.
std::optional<std::size_t> measure_position(const mx::PartView& part, const std::string& number) {
  for (std::size_t m = 0; m < part.measures.size(); ++m)
    if (part.measures[m].number == number) return m;
  return std::nullopt;
}

}  // namespace

// Settles what ends each opening mark and finds the bars at both ends before it moves a note or
// inserts a direction, so a dropped line is never half written. marks must be sorted by staff,
// then x.
void write_octave_shifts(mx::Document& document, const PageShape& shape, const PageBars& bars,
                         const std::vector<OctaveMark>& marks, const std::vector<std::vector<double>>& columns,
                         const std::optional<std::vector<PartOrigin>>& origins, bool next_system) {
  const std::optional<MarkContext> context = mark_context(document, shape, origins, columns);
  if (!context) return;
  const std::vector<std::uint64_t>& counts = page_counts(shape);
  const auto entry = [&](std::size_t s) -> std::optional<std::size_t> {
    return s < context->parts.staff_part.size() ? context->parts.staff_part[s] : std::nullopt;
  };
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const OctaveMark& m = marks[i];
    if (m.word.loco) continue;
    OctaveEnd kind = OctaveEnd::unread;
    const OctaveMark* end = nullptr;
    if (i + 1 < marks.size() && marks[i + 1].staff == m.staff) {
      kind = OctaveEnd::loco;
      end = &marks[i + 1];
    } else if (const std::optional<std::size_t> t =
                   next_system ? same_staff_next_system(m.staff, counts) : std::nullopt) {
      const auto first = std::find_if(marks.begin(), marks.end(), [&](const OctaveMark& k) { return k.staff == *t; });
      if (first != marks.end()) {
        kind = OctaveEnd::next_system;
        end = &*first;
      }
    }
    // end is null just when kind is unread, so that is tested first. Another opening mark ends
    // nothing: the line then falls back on its dashes, or is dropped without them.
    if (kind == OctaveEnd::unread || !end->word.loco) {
      if (!m.end) continue;
      kind = OctaveEnd::dashes;
      end = &m;
    }
    const std::size_t end_staff = end->staff;
    const std::optional<MarkPart> part = mark_part(m.staff, shape, *context);
    if (!part || end_staff >= shape.staffs.size() || entry(end_staff) != entry(m.staff)) continue;
    const std::uint64_t number = staff_number_in_part(m.staff, context->ids, counts, context->parts);
    if (staff_number_in_part(end_staff, context->ids, counts, context->parts) != number) continue;
    const mx::PartView* view = document.find_part(part->id);
    if (!view) continue;
    const std::int64_t staff_number = static_cast<std::int64_t>(number);
    const std::vector<NoteSlot> slots = note_slots(*view, staff_number, true);

    // A bar line within a unit right of the loco takes it: the line ends there.
    const std::vector<double>* xs = end_staff < bars.bar_xs.size() ? &bars.bar_xs[end_staff] : nullptr;
    if (!xs || xs->empty()) {
      // With no bar lines of its own, the staff borrows those of another staff in the same system
      // with the same part entry.
      xs = nullptr;
      const std::optional<std::size_t> system = system_of(shape, end_staff);
      for (std::size_t s = 0; s < shape.staffs.size() && !xs; ++s)
        if (s != end_staff && system_of(shape, s) == system && entry(s) == entry(end_staff) && s < bars.bar_xs.size() &&
            !bars.bar_xs[s].empty())
          xs = &bars.bar_xs[s];
    }
    // Half a unit back from the last dash's end stays in the line's last bar.
    double stop_x = kind == OctaveEnd::dashes ? *m.end - shape.staffs[end_staff].unit / 2.0 : end->x;
    if (xs && kind != OctaveEnd::dashes)
      for (const double b : *xs)
        if (b >= end->x && b < end->x + shape.staffs[end_staff].unit) {
          // With a loco at 500, a unit of 10 and a bar line at 506, the stop moves to 506.
          // measure_at counts a line at x as passed, so that spot belongs to the bar opening
          // there.
          stop_x = b;
          break;
        }

    const std::optional<MarkBar> start_bar =
        mark_bar(m.staff, m.x, shape, *context, bars, part->id, slots,
                 notes_before_system(m.staff, number, context->ids, counts, context->parts, context->columns));
    const std::uint64_t end_offset =
        notes_before_system(end_staff, number, context->ids, counts, context->parts, context->columns);
    const std::optional<MarkBar> stop_bar =
        mark_bar(end_staff, stop_x, shape, *context, bars, part->id, slots, end_offset);
    if (!start_bar || !stop_bar) continue;
    const std::optional<std::size_t> s = measure_position(*view, start_bar->measure);
    std::optional<std::size_t> u = measure_position(*view, stop_bar->measure);
    // The dashes' own bar still moves: the line stops at the head of the next one.
    if (kind == OctaveEnd::dashes && u) u = *u + 1 < view->measures.size() ? std::optional(*u + 1) : std::nullopt;
    // The bars from s up to but not including u are moved: s 4 and u 7 give 4, 5 and 6. Two marks
    // in one bar leave nothing to move.
    if (!s || !u || *s >= *u) continue;

    // Chord notes are kept here, unlike in note_slots, since the whole chord has to move. All
    // addresses are gathered before the first note is shifted.
    std::vector<mx::NoteAddress> moved;
    for (std::size_t k = *s; k < *u; ++k)
      for (const mx::NoteView& n : view->measures[k].notes)
        if (n.staff == staff_number && n.has_pitch && !n.rest) moved.push_back(n.address());
    std::optional<mx::NoteAddress> stop_note;
    // A stop that was moved onto a bar line belongs to the bar as a whole, so just an unmoved loco
    // looks for a note to stand before.
    if (kind == OctaveEnd::next_system && stop_x == end->x) {
      const std::optional<mx::NoteAddress> under =
          note_under(document, part->id, staff_number, slots, end_offset, columns_of_staff(context->columns, end_staff),
                     end->x, true);
      if (under && under->measure < view->measures.size() && view->measures[under->measure].number == stop_bar->measure)
        stop_note = under;
    }
    for (const mx::NoteAddress& a : moved) document.shift_note_octave(a, m.word.shift);

    const std::string placement = m.word.shift < 0 ? "below" : "above";
    const mx::DirectionMark stop = octave_shift_spec(placement, "stop", number);
    if (stop_note)
      document.insert_direction_before(*stop_note, stop);
    else
      document.insert_direction(part->id, view->measures[*u].number, stop);
    // In MusicXML the type says how the written notes stand to the sounding ones, so a line that
    // raises the sound is "down" and one that lowers it is "up".
    document.insert_direction(part->id, start_bar->measure,
                              octave_shift_spec(placement, m.word.shift > 0 ? "down" : "up", number));
  }
}

}  // namespace kyv::pipeline::page_text
