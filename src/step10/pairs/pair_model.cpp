/*
 * Takes a symbol stream apart into groups, bars and the two halves of a bar, puts an edited bar
 * back, and sorts detected note heads into printed bars. group_bars cuts the stream, body_start
 * finds where a bar's music begins, and split_halves gives each half its groups and starting time.
 * merge_halves and rebuild_stream undo these steps and need the same split, bar index and body
 * start. Heads are numbered by bar lines too, after close strokes are joined.
 */
#include "step10/pairs/pair_model.hpp"

#include <algorithm>
#include <cmath>

#include "core/median.hpp"
#include "core/pitch_letters.hpp"
#include "staff/base/thresholds.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

bool is_timed_token(std::string_view rhythm) { return music::is_note_token(rhythm) || music::is_rest_token(rhythm); }

namespace {

// The printed bar lines strictly left of x.
std::size_t bar_of(const std::vector<float>& printed, float x) {
  // A head exactly on a line belongs to the bar on its left: with lines at 100 and 200, x = 100 is
  // in bar 0 and x = 150 in bar 1.
  return static_cast<std::size_t>(std::count_if(printed.begin(), printed.end(), [x](float b) { return b < x; }));
}

}  // namespace

// Each stroke is measured from its direct neighbour, not from the last one kept: with a limit of
// 10, strokes at 100, 106 and 112 give only 100. The list must ascend, since a step back is
// negative and reads as close.
std::vector<float> joined_bar_strokes(const std::vector<float>& xs, float unit) {
  std::vector<float> out;
  for (std::size_t k = 0; k < xs.size(); ++k)
    if (k == 0 || !(xs[k] - xs[k - 1] < kBarStrokeJoin * unit)) out.push_back(xs[k]);
  return out;
}

}  // namespace kyv::step10

namespace kyv::step10::reask {
namespace {

bool is_timed(const music::EncodedSymbol& s) { return is_timed_token(s.rhythm); }

bool holds_timed(const Group& g) { return std::any_of(g.begin(), g.end(), is_timed); }

}  // namespace

// These words are also the position text that in_half compares with, so changing them would empty
// both halves.
const char* half_name(std::size_t half) { return half == kUpper ? "upper" : "lower"; }

bool in_half(const music::EncodedSymbol& s, std::size_t half) { return s.position == half_name(half); }

bool is_note(const music::EncodedSymbol& s) { return music::is_note_token(s.rhythm); }

bool is_half_note(const music::EncodedSymbol& s, std::size_t half) { return is_note(s) && in_half(s, half); }

bool is_grace_note(const music::EncodedSymbol& s) { return is_note(s) && s.rhythm.find('G') != std::string::npos; }

bool is_plain_note(const music::EncodedSymbol& s) { return is_note(s) && !is_grace_note(s); }

std::size_t half_note_count(const std::vector<music::EncodedSymbol>& symbols, std::size_t half) {
  return static_cast<std::size_t>(
      std::count_if(symbols.begin(), symbols.end(), [half](const auto& s) { return is_half_note(s, half); }));
}

// Articulations are not compared, so equal notes with different slurs still count as copies.
bool same_symbol(const music::EncodedSymbol& a, const music::EncodedSymbol& b) {
  return a.rhythm == b.rhythm && a.pitch == b.pitch && a.lift == b.lift && a.position == b.position;
}

bool has_slur_start(const music::EncodedSymbol& s) { return music::has_articulation_part(s, "slurStart"); }

// Only the first symbol decides, whatever else the chord holds. An empty group or rhythm counts as
// other.
GroupKind group_kind(const Group& group) {
  if (group.empty() || group.front().rhythm.empty()) return GroupKind::other;
  const std::string& r = group.front().rhythm;
  if (r.starts_with("note") || r.starts_with("rest") || r.starts_with("clef")) return GroupKind::music;
  if (music::is_bar_line_token(r)) return GroupKind::bar_line;
  return GroupKind::other;
}

// A chord token joins the next symbol to the group before it: A, chord, B, C gives {A, B} and {C}.
// At the start of the stream there is nothing to join, so the symbol opens a group.
Groups read_groups(const SymbolStream& symbols) {
  Groups groups;
  bool joined = false;
  for (const music::EncodedSymbol& s : symbols) {
    if (s.rhythm == "chord") {
      joined = true;
      continue;
    }
    if (joined && !groups.empty())
      groups.back().push_back(s);
    else
      groups.push_back({s});
    joined = false;
  }
  return groups;
}

// The header ends at the first timed group or bar line, so clefs ahead of the first note are not
// in bar 0. Each bar line closes a bar, even an empty one; groups after the last one form a bar
// without a closing.
BarSplit group_bars(const SymbolStream& symbols) {
  const Groups groups = read_groups(symbols);
  BarSplit split;
  std::size_t i = 0;
  for (; i < groups.size(); ++i) {
    if (group_kind(groups[i]) == GroupKind::bar_line || holds_timed(groups[i])) break;
    split.header.push_back(groups[i]);
  }
  PairBar bar;
  for (; i < groups.size(); ++i) {
    if (group_kind(groups[i]) == GroupKind::bar_line) {
      bar.closing = groups[i];
      split.bars.push_back(std::move(bar));
      bar = PairBar{};
    } else {
      bar.groups.push_back(groups[i]);
    }
  }
  if (!bar.groups.empty()) split.bars.push_back(std::move(bar));
  return split;
}

// Skips leading untimed groups of kind other; the result equals the size if nothing else follows.
// Such a group further in gives nullopt, and mend_loop and loop_fill then leave the bar alone.
std::optional<std::size_t> body_start(const Groups& groups) {
  std::size_t i = 0;
  while (i < groups.size() && !holds_timed(groups[i]) && group_kind(groups[i]) == GroupKind::other) ++i;
  for (std::size_t j = i; j < groups.size(); ++j)
    if (group_kind(groups[j]) == GroupKind::other) return std::nullopt;
  return i;
}

// The inverse of read_groups. With joined, a chord token also goes ahead of the first symbol and
// ties the group to the one written before.
void append_group(SymbolStream& out, const Group& group, bool joined) {
  for (std::size_t k = 0; k < group.size(); ++k) {
    if (k > 0 || joined) out.emplace_back("chord");
    out.push_back(group[k]);
  }
}

// The shortest timed member moves the clock, so a half and a quarter together advance 1/4. A group
// without any length advances 0.
Fraction group_advance(const Group& group) {
  std::optional<Fraction> shortest;
  for (const music::EncodedSymbol& s : group) {
    if (!is_timed(s)) continue;
    const std::optional<Fraction> length = music::length_of(s);
    if (length && (!shortest || *length < *shortest)) shortest = length;
  }
  return shortest.value_or(Fraction{0});
}

Fraction groups_length(const Groups& groups) {
  Fraction total{0};
  for (const Group& g : groups) total += group_advance(g);
  return total;
}

bool holds_timed(const Groups& groups) {
  return std::any_of(groups.begin(), groups.end(), [](const Group& g) { return holds_timed(g); });
}

std::optional<Group> half_symbols(const Group& group, std::size_t half) {
  Group out;
  for (const music::EncodedSymbol& s : group)
    if (in_half(s, half)) out.push_back(s);
  if (out.empty()) return std::nullopt;
  return out;
}

// The cursor runs over whole groups, and a half's onset is its value at that half's first timed
// symbol, so a clef does not set it. An upper quarter alone, then a group with both halves, gives
// the lower half an onset of 1/4.
Halves split_halves(const Groups& groups, std::size_t start) {
  Halves h;
  Fraction cursor{0};
  bool onset_set[2] = {false, false};
  for (std::size_t i = start; i < groups.size(); ++i) {
    for (std::size_t half : {kUpper, kLower}) {
      std::optional<Group> part = half_symbols(groups[i], half);
      if (!part) continue;
      if (!onset_set[half] && holds_timed(*part)) {
        h.part(half).onset = cursor;
        onset_set[half] = true;
      }
      h.part(half).groups.push_back(std::move(*part));
    }
    cursor += group_advance(groups[i]);
  }
  h.total = cursor;
  return h;
}

// A half with nothing timed ends at its onset, so callers test holds_timed before using this as a
// target.
Fraction half_end(const HalfPart& part) { return part.onset + groups_length(part.groups); }

// Each half has its own clock, and the one behind goes next. For upper 1/4, 1/4 against lower 1/2,
// the first two are joined at 0 and the second quarter follows alone, because the lower clock
// already stands at 1/2.
SymbolStream merge_halves(const HalfPart& upper, const HalfPart& lower) {
  SymbolStream out;
  Fraction cu = upper.onset, cl = lower.onset;
  std::size_t iu = 0, il = 0;
  const auto take = [&out](const HalfPart& p, std::size_t& i, Fraction& cursor, bool joined) {
    append_group(out, p.groups[i], joined);
    cursor += group_advance(p.groups[i]);
    ++i;
  };
  while (iu < upper.groups.size() || il < lower.groups.size()) {
    if (il >= lower.groups.size()) {
      take(upper, iu, cu, false);
    } else if (iu >= upper.groups.size()) {
      take(lower, il, cl, false);
    } else if (cu == cl) {
      take(upper, iu, cu, false);
      take(lower, il, cl, true);
    } else if (cu < cl) {
      take(upper, iu, cu, false);
    } else {
      take(lower, il, cl, false);
    }
  }
  return out;
}

// Bar b keeps its first s groups and its closing, and body replaces the rest. If b is past the
// last bar, body is not used.
SymbolStream rebuild_stream(const BarSplit& split, std::size_t b, std::size_t s, const SymbolStream& body) {
  SymbolStream out;
  for (const Group& g : split.header) append_group(out, g, false);
  for (std::size_t i = 0; i < split.bars.size(); ++i) {
    const PairBar& bar = split.bars[i];
    if (i == b) {
      for (std::size_t k = 0; k < s && k < bar.groups.size(); ++k) append_group(out, bar.groups[k], false);
      out.insert(out.end(), body.begin(), body.end());
    } else {
      for (const Group& g : bar.groups) append_group(out, g, false);
    }
    if (bar.closing) append_group(out, *bar.closing, false);
  }
  return out;
}

// A repeated clef is accepted, but two different ones give nullopt, because no single base step
// would then fit the whole stream.
std::optional<std::string> half_clef(const SymbolStream& symbols, std::size_t half) {
  std::optional<std::string> clef;
  for (const music::EncodedSymbol& s : symbols) {
    if (!music::is_clef_token(s.rhythm) || !in_half(s, half)) continue;
    if (!clef)
      clef = s.rhythm;
    else if (*clef != s.rhythm)
      return std::nullopt;
  }
  return clef;
}

std::optional<std::int32_t> half_base_step(const SymbolStream& symbols, std::size_t half) {
  const std::optional<std::string> clef = half_clef(symbols, half);
  return clef ? clef_base_step(*clef) : std::nullopt;
}

// Floor arithmetic keeps the letter index within 0 to 6: step 30 gives letter 2 and octave 4, step
// -1 gives letter 6 and octave -1.
std::string step_pitch_text(std::int32_t step) {
  return std::string(1, core::kStepLetters[static_cast<std::size_t>(floor_mod(step, 7))]) +
         std::to_string(floor_div(step, 7));
}

std::optional<PairHeads> lone_staff_heads(const staff::Staff& staff) {
  if (staff.grand_staff || staff.kind == staff::StaffKind::one_line || !staff.printed_barlines) return std::nullopt;
  PairHeads out;
  const std::vector<float> lines = joined_bar_strokes(*staff.printed_barlines, staff.unit);
  out.bar_count = lines.size() + 1;
  for (const pitch_geometry::Head& h : pitch_geometry::collect_heads(staff)) {
    const staff::StaffPoint* sample = staff.get_at(h.x);
    if (sample == nullptr || sample->ys.size() != 5) continue;
    // A lone staff is filed as the upper half. With each area at 0, grace_sized_heads flags none
    // of these heads, as 0 is not below 0.
    out.heads.push_back(PairHead{bar_of(lines, h.x), false, h.x, h.position, sample->ys[1] - sample->ys[0], 0.0f, {}});
  }
  return out;
}

// The flags match heads.heads by index, and each half is judged by its own median. With a
// grace_size of 0.5 and a median of 200, heads under 100 are flagged.
std::vector<bool> grace_sized_heads(const PairHeads& heads) {
  const float grace_size = pair_reask_thresholds().grace_size;
  float median[2] = {0.0f, 0.0f};
  for (const bool lower : {false, true}) {
    std::vector<float> areas;
    for (const PairHead& h : heads.heads)
      if (h.lower == lower) areas.push_back(h.area);
    std::sort(areas.begin(), areas.end());
    if (!areas.empty()) median[lower] = middle_median<float>(areas);
  }
  std::vector<bool> flags;
  for (const PairHead& h : heads.heads) flags.push_back(h.area < grace_size * median[h.lower]);
  return flags;
}

}  // namespace kyv::step10::reask

namespace kyv::step10 {

std::optional<reask::PairHeads> pair_heads_by_bar(const staff::Staff& staff, bool head_far) {
  if (!staff.grand_staff || !staff.printed_barlines) return std::nullopt;
  reask::PairHeads out;
  const std::vector<float> lines = joined_bar_strokes(*staff.printed_barlines, staff.unit);
  out.bar_count = lines.size() + 1;
  // Without samples the loop below would have no nearest one to read, so only the bar count is
  // returned.
  if (staff.samples.empty()) return out;
  std::vector<const staff::Note*> notes = staff.get_notes();
  std::stable_sort(notes.begin(), notes.end(), [](const staff::Note* a, const staff::Note* b) {
    return a->head.cx != b->head.cx ? a->head.cx < b->head.cx : a->head.cy < b->head.cy;
  });
  const float tolerance = staff::staff_consts().staff_position_tolerance;
  for (const staff::Note* n : notes) {
    const staff::StaffPoint* nearest = nullptr;
    float distance = 0.0f;
    for (const staff::StaffPoint& p : staff.samples) {
      const float d = std::fabs(p.x - n->head.cx);
      if (nearest == nullptr || d < distance) nearest = &p, distance = d;
    }
    if (distance > tolerance && !head_far) continue;
    if (nearest->ys.size() != 10) continue;
    const std::vector<float>& y = nearest->ys;
    // Entries 0 to 4 are the upper staff's lines and 5 to 9 the lower's. With y[4] at 140 and y[5]
    // at 200, a head at 170 or more is lower.
    const bool lower = n->head.cy >= (y[4] + y[5]) / 2.0f;
    const float spacing = lower ? y[6] - y[5] : y[1] - y[0];
    out.heads.push_back(reask::PairHead{bar_of(lines, n->head.cx), lower, n->head.cx, n->staff_position, spacing,
                                        n->head.width * n->head.height, n->beam_right});
  }
  return out;
}

}  // namespace kyv::step10
