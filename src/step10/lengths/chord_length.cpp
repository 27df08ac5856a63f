/*
 * Mends note and rest lengths that chords, printed dots and bar lengths show to be misread.
 * `shorten_and_halve` evens out chords and halves one chord in a bar that is too long,
 * `dot_short_bars` adds a dot in a bar that is too short, and `undot_rests` takes one off a rest.
 * Apart from the evening out of chords, a change needs a bar with a target and exactly one
 * candidate that accounts for the difference. The flags `dot_short_bars` takes must match the
 * stream symbol for symbol, as those made by `dots_in_ink` do. Only rhythm texts change, so symbol
 * indices stay valid throughout.
 */
#include "step10/lengths/chord_length.hpp"

#include <algorithm>
#include <cmath>

#include "image/components.hpp"
#include "music/duration.hpp"
#include "step10/lengths/beam_length.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/base/symbol_ink.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::chord_length {

using music::Fraction;
using music::SymbolStream;

// Each inner list holds the stream indices of one chord's notes, and a lone note is a chord of
// one. For note, chord, note, note the result is {0, 2} and {3}.
std::vector<std::vector<std::size_t>> chords(const SymbolStream& stream) {
  std::vector<std::vector<std::size_t>> out;
  std::size_t i = 0;
  while (i < stream.size()) {
    if (!music::is_note_token(stream[i].rhythm)) {
      ++i;
      continue;
    }
    std::vector<std::size_t> chord{i};
    std::size_t last = i;
    // A joiner belongs to the chord only if a note follows it; a joiner before a rest or at the
    // end of the stream closes the chord.
    while (last + 2 < stream.size() && stream[last + 1].rhythm == "chord" &&
           music::is_note_token(stream[last + 2].rhythm)) {
      last += 2;
      chord.push_back(last);
    }
    out.push_back(std::move(chord));
    i = last + 1;
  }
  return out;
}

// Splits "note_4." into value 4 and 1 dot. Any other text after the number gives nothing, so the
// rules here pass over such a note instead of guessing its length.
std::optional<NoteValue> parse_note(const std::string& token) {
  if (token.size() < 6 || !token.starts_with("note_")) return std::nullopt;
  const std::optional<music::LeadingNumber> number = music::read_leading_number(std::string_view(token).substr(5));
  if (!number) return std::nullopt;
  const std::string_view rest = std::string_view(token).substr(5 + number->digits);
  if (rest.find_first_not_of('.') != std::string_view::npos) return std::nullopt;
  return NoteValue{number->value, rest.size()};
}

Fraction note_length(std::int64_t value, std::size_t dots) {
  // A breve's value is written 0; its length is two wholes, as the timeline has it.
  const Fraction written = value == 0 ? Fraction(2) : Fraction(1, value);
  return music::Duration(written, static_cast<std::int64_t>(dots), 1, 1, value).length;
}

namespace {

Fraction length_of_value(const NoteValue& v) { return note_length(v.value, v.dots); }

bool same_tokens(const SymbolStream& stream, const std::vector<std::size_t>& chord) {
  return std::all_of(chord.begin(), chord.end(),
                     [&](std::size_t m) { return stream[m].rhythm == stream[chord.front()].rhythm; });
}

// A bar the rules may ask: it has a target equal to the page meter (when
// there is one) and a plain bar line closes it.
bool askable(const SymbolStream& stream, const reask::Bar& bar, const std::optional<Fraction>& target,
             const std::optional<Fraction>& page_meter) {
  // The emptiness test has to come before the next line, which reads the bar's last index.
  if (!target || (page_meter && *target != *page_meter) || bar.indices.empty()) return false;
  return stream[bar.indices.back()].rhythm == "barline";
}

bool in_bar(const reask::Bar& bar, std::size_t index) {
  return std::find(bar.indices.begin(), bar.indices.end(), index) != bar.indices.end();
}

}  // namespace

// Proposes the shortest member's token for the longer members of a chord that is directly followed
// by a chord of the same size. If "note_2" and "note_4" are joined and another pair comes next,
// the "note_2" is proposed as "note_4". Proposals are read from the unchanged stream, so one
// chord's result does not feed into the next.
std::vector<std::optional<std::string>> shortest_member(const SymbolStream& stream) {
  std::vector<std::optional<std::string>> proposals(stream.size());
  const std::vector<std::vector<std::size_t>> all = chords(stream);
  for (std::size_t k = 0; k + 1 < all.size(); ++k) {
    const std::vector<std::size_t>& c = all[k];
    const std::vector<std::size_t>& d = all[k + 1];
    // Adjacent indices mean that no rest, bar line or other symbol stands between the two chords.
    if (c.size() < 2 || d.size() != c.size() || d.front() != c.back() + 1) continue;
    std::optional<std::size_t> shortest;
    Fraction least;
    bool valued = true;
    for (const std::size_t m : c) {
      const std::optional<NoteValue> v = parse_note(stream[m].rhythm);
      // One member without a readable value rules out the whole chord, because the shortest can't
      // then be known.
      if (!v) {
        valued = false;
        break;
      }
      const Fraction length = length_of_value(*v);
      if (!shortest || length < least) {
        shortest = m;
        least = length;
      }
    }
    if (!valued) continue;
    for (const std::size_t m : c)
      if (stream[m].rhythm != stream[*shortest].rhythm) proposals[m] = stream[*shortest].rhythm;
  }
  return proposals;
}

SymbolStream shorten_and_halve(SymbolStream stream, bool enabled, bool paired,
                               const std::optional<Fraction>& page_meter) {
  if (!enabled || paired) return stream;
  // The proposals go in before the bars are split, so the excess below is measured on chords
  // already evened out, and they stay even where no bar needs halving.
  const std::vector<std::optional<std::string>> proposals = shortest_member(stream);
  for (std::size_t i = 0; i < stream.size(); ++i)
    if (proposals[i]) stream[i].rhythm = *proposals[i];

  const std::vector<reask::Bar> bars = reask::split_bars(stream, reask::positions_of(stream));
  // Without the page override the staff's own claims can set the targets; `askable` then drops
  // those that differ from a known page meter.
  const std::vector<std::optional<Fraction>> targets =
      length_targets(bars, page_meter, chord_length_thresholds().min_bars_for_a_meter, false);
  const std::vector<std::vector<std::size_t>> all = chords(stream);
  for (std::size_t b = 0; b < bars.size(); ++b) {
    if (!askable(stream, bars[b], targets[b], page_meter) || !(bars[b].length > *targets[b])) continue;
    const Fraction excess = bars[b].length - *targets[b];
    const std::vector<std::size_t>* found = nullptr;
    std::size_t count = 0;
    for (const std::vector<std::size_t>& c : all) {
      if (!in_bar(bars[b], c.front()) || c.size() < 2 || !same_tokens(stream, c)) continue;
      const std::optional<NoteValue> v = parse_note(stream[c.front()].rhythm);
      // Halving a chord takes away half its length, so that half must equal the excess. A bar of
      // 5/4 with a target of 1 has an excess of 1/4, which fits a "note_2" chord; a dotted one
      // would take away 3/8 and is passed over.
      if (!v || v->value != 2 || length_of_value(*v) * Fraction(1, 2) != excess) continue;
      found = &c;
      ++count;
    }
    // Two chords that fit equally well leave the bar as it is, since its length can't tell which
    // one was misread.
    if (count != 1) continue;
    // The dots are carried over, so "note_2." becomes "note_4.", which is exactly half as long.
    const std::string token = "note_4" + std::string(parse_note(stream[found->front()].rhythm)->dots, '.');
    for (const std::size_t m : *found) stream[m].rhythm = token;
  }
  return stream;
}

// Looks for a printed dot in a window placed relative to each note's head, sized in staff spaces.
// A flag stays false for symbols that are not notes, for notes without a known head, and for
// windows that don't fit on the page.
std::vector<bool> dots_in_ink(const SymbolStream& stream, const staff::Staff& staff, const Array3<std::uint8_t>& page) {
  std::vector<bool> flags(stream.size(), false);
  double sum = 0.0;
  std::size_t samples = 0;
  for (const staff::StaffPoint& p : staff.samples) {
    if (p.ys.size() < 5) continue;
    // Five staff lines enclose four spaces, so lines from row 100 to row 140 give a space of 10.
    // Samples with fewer lines are left out, and the staff's own unit serves if none remain.
    sum += (p.ys[4] - p.ys[0]) / 4.0;
    ++samples;
  }
  const double u = samples > 0 ? sum / static_cast<double>(samples) : staff.unit;
  // Written as a negation so that a NaN unit is turned away along with zero and negative ones.
  if (!(u > 0.0) || page.empty()) return flags;

  const ChordLengthThresholds& t = chord_length_thresholds();
  const auto bound = [](double v) { return static_cast<std::int64_t>(std::round(v)); };
  const auto channel = [&](std::size_t r, std::size_t c, std::size_t k) {
    // Clamping the channel lets a page with one channel be read as three equal ones; the weights
    // below add up to 1, so the luminance is then the grey value itself.
    return static_cast<double>(page.at(r, c, std::min(k, page.channels - 1)));
  };
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (!music::is_note_token(stream[i].rhythm)) continue;
    const std::optional<Point> head = head_centre_of(stream[i]);
    if (!head) continue;
    const std::int64_t x0 = bound(head->x + u * t.dot_from_units), x1 = bound(head->x + u * t.dot_to_units);
    const std::int64_t y0 = bound(head->y - u * t.dot_above_units), y1 = bound(head->y + u * t.dot_below_units);
    // A window that crosses the page edge is skipped, not cut down, which keeps the unsigned
    // conversions and pixel reads below in range.
    if (x0 < 0 || y0 < 0 || x1 >= static_cast<std::int64_t>(page.cols) || y1 >= static_cast<std::int64_t>(page.rows) ||
        x0 >= x1 || y0 >= y1)
      continue;
    // Both ends belong to the window, hence the added 1.
    const std::size_t w = static_cast<std::size_t>(x1 - x0 + 1), h = static_cast<std::size_t>(y1 - y0 + 1);
    std::vector<std::uint8_t> ink(w * h, 0);
    for (std::size_t r = 0; r < h; ++r)
      for (std::size_t c = 0; c < w; ++c) {
        const std::size_t pr = static_cast<std::size_t>(y0) + r, pc = static_cast<std::size_t>(x0) + c;
        const double lum = 0.299 * channel(pr, pc, 0) + 0.587 * channel(pr, pc, 1) + 0.114 * channel(pr, pc, 2);
        ink[r * w + c] = lum < t.ink_threshold;
      }
    // Staff lines through the window are not dots; where a line crosses a
    // dot, the dot's ink stands above and below the line.
    std::vector<bool> line_row(h, false);
    for (std::size_t r = 0; r < h; ++r) {
      std::size_t n = 0;
      for (std::size_t c = 0; c < w; ++c) n += ink[r * w + c];
      line_row[r] = static_cast<double>(n) >= t.line_row_frac * static_cast<double>(w);
    }
    // Erasing works on a copy, so the bridge test below always sees the ink as first read.
    std::vector<std::uint8_t> kept = ink;
    for (std::size_t a = 0; a < h;) {
      if (!line_row[a]) {
        ++a;
        continue;
      }
      std::size_t b = a;
      while (b + 1 < h && line_row[b + 1]) ++b;
      for (std::size_t r = a; r <= b; ++r)
        for (std::size_t c = 0; c < w; ++c) {
          // A line pixel survives only if its column has ink directly above and below the whole
          // run of line rows. A run touching the top or bottom of the window has no row on one
          // side and is erased entirely.
          const bool bridged = a > 0 && b + 1 < h && ink[(a - 1) * w + c] && ink[(b + 1) * w + c];
          if (!bridged) kept[r * w + c] = 0;
        }
      a = b + 1;
    }
    // 4-connected components in row-major order; the first dot settles it.
    for (const image::MaskComponent& m : image::connected_components(kept, h, w, image::Connectivity::four)) {
      const auto min_r = static_cast<std::size_t>(m.y), min_c = static_cast<std::size_t>(m.x);
      const std::size_t max_r = min_r + static_cast<std::size_t>(m.height) - 1;
      const std::size_t max_c = min_c + static_cast<std::size_t>(m.width) - 1;
      // A shape touching the window's border may go on outside it, so its true size is unknown and
      // it can't count as a dot.
      if (min_r == 0 || min_c == 0 || max_r + 1 == h || max_c + 1 == w) continue;
      const double bw = static_cast<double>(m.width), bh = static_cast<double>(m.height);
      const double lo = u * t.dot_min_units, hi = u * t.dot_max_units;
      // Both sides of the box must be dot-sized and the ink must fill enough of it; 12 pixels in a
      // 4 by 4 box fill 0.75. The fill test turns away thin or slanted strokes that have a fitting
      // box.
      if (bw >= lo && bw <= hi && bh >= lo && bh <= hi && static_cast<double>(m.area) >= t.dot_min_fill * bw * bh) {
        flags[i] = true;
        break;
      }
    }
  }
  return flags;
}

SymbolStream dot_short_bars(SymbolStream stream, const std::vector<bool>& dots, bool enabled, bool paired,
                            const std::optional<Fraction>& page_meter) {
  // `dots` is indexed by symbol, so flags of another length than the stream can't be matched and
  // nothing is changed.
  if (!enabled || paired || dots.size() != stream.size()) return stream;
  const std::vector<reask::Bar> bars = reask::split_bars(stream, reask::positions_of(stream));
  const std::vector<std::optional<Fraction>> targets =
      length_targets(bars, page_meter, chord_length_thresholds().min_bars_for_a_meter, true);
  const std::vector<std::vector<std::size_t>> all = chords(stream);
  for (std::size_t b = 0; b < bars.size(); ++b) {
    if (!askable(stream, bars[b], targets[b], page_meter) || !(bars[b].length < *targets[b])) continue;
    const Fraction deficit = *targets[b] - bars[b].length;
    const std::vector<std::size_t>* found = nullptr;
    std::size_t count = 0;
    for (const std::vector<std::size_t>& c : all) {
      // Unlike the halving rule, this one also takes single notes.
      if (!in_bar(bars[b], c.front()) || !same_tokens(stream, c)) continue;
      const std::optional<NoteValue> v = parse_note(stream[c.front()].rhythm);
      // A dot seen beside one member is enough for the chord, as the members share one token and
      // are dotted together.
      if (!v || v->dots != 0 || std::none_of(c.begin(), c.end(), [&](std::size_t m) { return dots[m]; })) continue;
      // A dot adds half the undotted length. A bar of 7/8 with a target of 1 lacks 1/8, which is
      // what a dot gives to a "note_4"; a "note_2" would add 1/4 and does not fit.
      if (note_length(v->value, 0) * Fraction(1, 2) != deficit) continue;
      found = &c;
      ++count;
    }
    if (count != 1) continue;
    for (const std::size_t m : *found) stream[m].rhythm += '.';
  }
  return stream;
}

namespace {

// The dots ending a rest token such as "rest_4.", none for a whole-bar or
// multi-bar rest.
std::size_t rest_dots(const std::string& token) {
  if (!music::is_rest_token(token) || token.ends_with('m')) return 0;
  const std::size_t end = token.find_last_not_of('.');
  // For "rest_4." the last character that is not a dot is at 5 and the size is 7, so the result is
  // 7 - 1 - 5 = 1.
  return end == std::string::npos ? 0 : token.size() - 1 - end;
}

// The value a rest token writes (4 for "rest_4."), if any.
std::optional<std::int64_t> rest_value(const std::string& token) {
  // Skips the five characters of "rest_". `substr` throws on a shorter text, so this is for rest
  // tokens only; the caller below has already passed the token through `rest_dots`.
  const std::optional<music::LeadingNumber> number = music::read_leading_number(std::string_view(token).substr(5));
  if (!number) return std::nullopt;
  return number->value;
}

// A dotted note of another value than the rest's. A rest and a note of one
// value dotted alike are two voices printed alike, each with its dot.
bool dotted_note_of_other_value(const music::EncodedSymbol& s, const std::string& rest) {
  const std::optional<NoteValue> v = parse_note(s.rhythm);
  // A rest whose value can't be read compares as different from any note value, so it still counts
  // as another value.
  return v && v->dots > 0 && rest_value(rest) != v->value;
}

// Dotted rests of the bar that start together with a dotted note of the same
// staff and another value: the symbols joined to it by "chord" on either side.
std::vector<std::size_t> rests_beside_dotted_notes(const SymbolStream& stream, const reask::Bar& bar) {
  std::vector<std::size_t> out;
  std::size_t k = 0;
  const std::vector<std::uint64_t>& ix = bar.indices;
  while (k < ix.size()) {
    std::size_t end = k;
    while (end + 2 < ix.size() && stream[ix[end + 1]].rhythm == "chord") end += 2;
    // Members stand at every second place from k, with "chord" tokens between them, so both loops
    // step by two.
    for (std::size_t r = k; r <= end; r += 2) {
      const music::EncodedSymbol& rest = stream[ix[r]];
      if (rest_dots(rest.rhythm) == 0) continue;
      bool beside = false;
      for (std::size_t n = k; n <= end && !beside; n += 2)
        beside = dotted_note_of_other_value(stream[ix[n]], rest.rhythm) && stream[ix[n]].position == rest.position;
      if (beside) out.push_back(ix[r]);
    }
    k = end + 1;
  }
  return out;
}

}  // namespace

// Takes one dot off a rest when that alone brings an overlong closed bar to its target. Each
// candidate is tried on a copy and the bar is split and measured again, so the decision rests on
// the bar's length and not on the value of the dot.
SymbolStream undot_rests(SymbolStream stream, bool enabled, const std::optional<Fraction>& page_meter) {
  if (!enabled) return stream;
  const std::vector<std::uint64_t> positions = reask::positions_of(stream);
  const std::vector<reask::Bar> bars = reask::split_bars(stream, positions);
  const std::vector<std::optional<Fraction>> targets =
      length_targets(bars, page_meter, chord_length_thresholds().min_bars_for_a_meter, true);
  for (std::size_t b = 0; b < bars.size(); ++b) {
    if (!targets[b] || !bars[b].closed || !(bars[b].length > *targets[b])) continue;
    std::optional<std::size_t> found;
    std::size_t count = 0;
    for (const std::size_t r : rests_beside_dotted_notes(stream, bars[b])) {
      SymbolStream copy = stream;
      copy[r].rhythm.pop_back();
      const std::vector<reask::Bar> after = reask::split_bars(copy, positions);
      // The count of bars is compared first, so that `after[b]` exists and still stands for the
      // same bar.
      if (after.size() != bars.size() || after[b].length != *targets[b]) continue;
      found = r;
      ++count;
    }
    // Two rests that would each mend the bar leave it as read.
    if (count == 1) stream[*found].rhythm.pop_back();
  }
  return stream;
}

}  // namespace kyv::step10::chord_length
