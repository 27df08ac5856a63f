/*
 * Turns text lines of unknown role back into sung words, by where they stand between the staves.
 * Counts of crops per staff first tell which staves are sung; geometry tests then pair a line with
 * the staff under it or the staff over it, and lift_other_rows pools the paired lines by staff and
 * side before cutting them into one crop per word. The sweep functions run the same tests over the
 * same lines but write the measurements out instead of lifting. Page y grows downwards, and the
 * staves must come in order from top to bottom, since index + 1 is read as the next staff down.
 */
#include "pipeline/page_text/lyrics/lifted_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "pipeline/page_text/words/lyric_text.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "pipeline/page_text/base/vocal_staves.hpp"

namespace kyv::pipeline::page_text {

namespace {

bool is_word_gap(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// The views point into `text`, so its buffer must outlive them. Runs of gaps yield no empty words,
// and a text of gaps alone yields an empty list.
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_word_gap(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_word_gap(text[i])) ++i;
    if (i > start) words.push_back(text.substr(start, i - start));
  }
  return words;
}

// Both the lifting and the sweep record filter with this test, so the record covers the lines the
// lifting looks at.
bool considered(const OtherLine& line) {
  return line.role == TextRole::unknown && lyric_text::has_word_letter(line.text);
}

bool within_reach(const StaffGeom& g, double x) { return g.left - 5.0 * g.unit <= x && x <= g.right + 5.0 * g.unit; }

// The staff whose top line the line hangs over (at most 3 units over it, at
// most half a unit into it), nearest first, among the staves `may` allows.
template <typename May>
std::optional<std::size_t> staff_over_line(const std::vector<StaffGeom>& staves, double y, double x, May may) {
  std::optional<std::size_t> best;
  double best_gap = 0.0;
  for (std::size_t s = 0; s < staves.size(); ++s) {
    const StaffGeom& g = staves[s];
    // With a top line at 200 and a unit of 10, y may run from 170 to 205. `may` is asked last,
    // after the geometry has passed.
    if (!(g.top - y <= 3.0 * g.unit && y <= g.top + 0.5 * g.unit && within_reach(g, x)) || !may(s)) continue;
    const double gap = std::abs(g.top - y);
    // The strict comparison leaves a tie with the staff of the lower index.
    if (!best || gap < best_gap) {
      best = s;
      best_gap = gap;
    }
  }
  return best;
}

// Crops of any role count, and only x is compared: one crop of that staff within a unit of the
// line's span is enough to block the line.
bool occupied(const std::vector<StaffToken>& crops, std::size_t staff, double unit, const OtherLine& line) {
  return std::any_of(crops.begin(), crops.end(), [&](const StaffToken& t) {
    return t.staff == staff && t.x >= line.x0 - unit && t.x <= line.x1 + unit;
  });
}

// True when the line hangs nearer to the next staff's top than to this staff's bottom, and under 2
// units from that top. With a unit of 10, a bottom at 100 and the next top at 140, y = 125 gives
// 25 against 15 and is guarded; y = 118 leaves 22 to the next top and is not. The last staff has
// no next one, so a guarded result guarantees that index under + 1 exists.
bool guarded_under(const std::vector<StaffGeom>& staves, std::size_t under, double y, double gap) {
  if (under + 1 >= staves.size()) return false;
  const double to_next = staves[under + 1].top - y;
  return to_next < gap && to_next < 2.0 * staves[under].unit;
}

}  // namespace

std::vector<bool> sung_by_crops(const std::vector<StaffToken>& crops, std::size_t staff_count) {
  std::vector<std::uint64_t> counts(staff_count, 0);
  for (const StaffToken& t : crops)
    if (t.role == TextRole::lyric && t.staff < staff_count) ++counts[t.staff];
  std::vector<bool> sung(staff_count);
  for (std::size_t s = 0; s < staff_count; ++s) sung[s] = counts[s] >= lyric_thresholds().sung_min_crops;
  return sung;
}

std::vector<bool> sung_with_guarded_words(const std::vector<StaffToken>& crops,
                                          const std::vector<StaffToken>& speaker_crops,
                                          const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staves) {
  std::vector<std::uint64_t> counts(staves.size(), 0);
  for (const std::vector<StaffToken>* list : {&crops, &speaker_crops})
    for (const StaffToken& t : *list)
      if (t.staff < staves.size()) ++counts[t.staff];
  for (const OtherLine& line : lines) {
    if (line.role != TextRole::unknown || line.conf < lyric_thresholds().sung_before_guard_conf ||
        !has_two_letter_run(line.text))
      continue;
    const std::optional<StaffUnder> under = staff_above_line(staves, line.y, line.x);
    // A qualifying line adds one to the count however many words it holds, on a par with a single
    // crop.
    if (under && under->guarded) ++counts[under->staff];
  }
  std::vector<bool> sung(staves.size());
  for (std::size_t s = 0; s < staves.size(); ++s) sung[s] = counts[s] >= lyric_thresholds().sung_min_crops;
  return sung;
}

std::optional<StaffUnder> staff_above_line(const std::vector<StaffGeom>& staves, double y, double x) {
  std::optional<std::size_t> best;
  double best_gap = 0.0;
  for (std::size_t s = 0; s < staves.size(); ++s) {
    const StaffGeom& g = staves[s];
    const double gap = y - g.bottom;
    // The line must be strictly below the bottom line; one level with it does not count as under
    // the staff.
    if (!(g.bottom < y && gap <= 8.0 * g.unit && within_reach(g, x))) continue;
    if (!best || gap < best_gap) {
      best = s;
      best_gap = gap;
    }
  }
  if (!best) return std::nullopt;
  return StaffUnder{*best, guarded_under(staves, *best, y, best_gap)};
}

bool has_two_letter_run(std::string_view text) {
  for (std::string_view word : words_of(text))
    if (utf8_code_points(word).size() >= 2) return true;
  return false;
}

std::vector<StaffToken> lift_other_rows(const std::vector<StaffToken>& crops,
                                        const std::vector<StaffToken>& speaker_crops,
                                        const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staves,
                                        std::uint64_t staffs_per_system, bool fused, bool second_row_needs_song) {
  const std::uint64_t sps = staffs_per_system;
  const std::vector<bool> by_crops = sung_by_crops(crops, staves.size());
  const std::vector<bool> with_guarded = sung_with_guarded_words(crops, speaker_crops, lines, staves);
  const bool any_sung = std::find(by_crops.begin(), by_crops.end(), true) != by_crops.end();
  auto vocal = [&](std::size_t s) { return is_vocal_staff(s, sps, fused); };

  // `line` points into the caller's `lines`, which outlives the candidates. `words` is filled in
  // after the geometry has settled the staff.
  struct Candidate {
    const OtherLine* line;
    std::size_t staff;
    bool over;
    std::size_t words;
  };
  std::vector<Candidate> candidates;
  // Words are summed per staff and side, so several short lines of one row can reach the floor
  // together. The sum is complete only after every line has been seen, hence the second loop for
  // the lifting.
  std::map<std::pair<std::size_t, bool>, std::size_t> group_words;
  for (const OtherLine& line : lines) {
    if (!considered(line)) continue;
    const std::optional<StaffUnder> under = staff_above_line(staves, line.y, line.x);
    const std::optional<std::size_t> over =
        sps == 0 ? std::nullopt : staff_over_line(staves, line.y, line.x, [&](std::size_t s) {
          // A staff of the first system must already have enough lyric crops of its own; from
          // index sps on, being vocal is enough.
          return vocal(s) && (s >= sps || by_crops[s]);
        });
    std::optional<Candidate> c;
    // A vocal staff above the line overrules the staff below it. When both are found, neither
    // branch applies and the line stays where it was.
    if (over && !(under && vocal(under->staff))) {
      if (!occupied(crops, *over, staves[*over].unit, line)) c = Candidate{&line, *over, true, 0};
    } else if (under && !over) {
      const std::size_t u = under->staff;
      // Reading u + 1 is in bounds because a guarded staff has a successor. The next staff must
      // not be sung, or the words could as well belong to its own row.
      if (sps > 0 && under->guarded && vocal(u) && with_guarded[u] && !with_guarded[u + 1])
        c = Candidate{&line, u, false, 0};
    }
    if (!c) continue;
    c->words = words_of(line.text).size();
    group_words[{c->staff, c->over}] += c->words;
    candidates.push_back(*c);
  }

  std::vector<StaffToken> lifted;
  for (const Candidate& c : candidates) {
    // The word floor is waived just for rows over a staff past the first system of a fused page;
    // with second_row_needs_song set, some staff of the page must be sung as well.
    const bool no_floor = c.over && c.staff >= sps && fused && (any_sung || !second_row_needs_song);
    if (!no_floor && group_words[{c.staff, c.over}] < lyric_thresholds().verse_row_min) continue;
    const OtherLine& line = *c.line;
    const std::vector<std::string_view> words = words_of(line.text);
    std::vector<std::size_t> points;
    std::size_t total = 0;
    for (std::string_view w : words) total += points.emplace_back(utf8_code_points(w).size());
    const double width = line.x1 - line.x0;
    std::size_t before = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const double n = static_cast<double>(points[i]);
      StaffToken t;
      t.staff = c.staff;
      // The line's width is shared out by code points, gaps between words taking none, and x is
      // the word's centre. For x0 = 100, x1 = 200 and words of 2 and 3 points, the widths are 40
      // and 60 and the centres 120 and 170. A line without words skips this loop, so its zero
      // total divides nothing.
      t.x = line.x0 + width * (static_cast<double>(before) + n / 2.0) / static_cast<double>(total);
      t.text = std::string(words[i]);
      t.conf = line.conf;
      t.w = width * n / static_cast<double>(total);
      t.role = TextRole::lyric;
      t.y = line.y;
      // A line of no height still gives a crop at least 1 high.
      t.h = std::max(line.y1 - line.y0, 1.0);
      lifted.push_back(std::move(t));
      before += points[i];
    }
  }
  return lifted;
}

namespace {

// std::to_chars ignores the locale, so the decimal sign stays a point as JSON needs. A number too
// long for the buffer, such as 1e70, is written as 0.
std::string fixed(double value, int decimals) {
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

const char* boolean(bool value) { return value ? "true" : "false"; }

// Blanks for tab and the other bytes up to the space; the JSON writer's
// replacement keeps a byte that is no UTF-8 from breaking the line.
std::string sweep_text(const std::string& text) {
  std::string blanked = text;
  // The cast matters: where char is signed, bytes of multi-byte UTF-8 characters are negative and
  // would be blanked too.
  for (char& c : blanked)
    if (static_cast<unsigned char>(c) < 0x21) c = ' ';
  return core::json_text(nlohmann::json(blanked));
}

}  // namespace

std::string underlay_sweep_record(const std::vector<StaffToken>& crops, const std::vector<OtherLine>& lines,
                                  const std::vector<StaffGeom>& staves, std::uint64_t staffs_per_system, bool fused) {
  const std::uint64_t sps = staffs_per_system;
  const std::vector<bool> sung = sung_by_crops(crops, staves.size());
  std::string out = "{\"staffs\":" + std::to_string(staves.size()) + ",\"sps\":" + std::to_string(sps) +
                    ",\"fused\":" + boolean(fused) + ",\"sung\":[";
  for (std::size_t s = 0; s < sung.size(); ++s) out += std::string(s ? "," : "") + boolean(sung[s]);
  out += "],\"tops\":[";
  for (std::size_t s = 0; s < staves.size(); ++s) out += (s ? "," : "") + fixed(staves[s].top, 1);
  out += "],\"lines\":[";
  bool first = true;
  for (const OtherLine& line : lines) {
    if (!considered(line)) continue;
    // Unlike staff_above_line, this search has no limit on distance or sideways reach, so a line
    // that is too far away still gets its gap recorded.
    std::optional<std::size_t> under;
    for (std::size_t s = 0; s < staves.size(); ++s)
      if (staves[s].bottom < line.y && (!under || line.y - staves[s].bottom < line.y - staves[*under].bottom))
        under = s;
    std::string branch = "none";
    // -1 is written where there is no staff to measure against.
    double gap_u = -1.0, below_u = -1.0;
    if (under) {
      const StaffGeom& g = staves[*under];
      // The floor on the unit keeps a staff of zero unit from dividing by zero.
      gap_u = (line.y - g.bottom) / std::max(g.unit, 1e-6);
      if (*under + 1 < staves.size()) below_u = (staves[*under + 1].top - line.y) / std::max(g.unit, 1e-6);
      const std::optional<StaffUnder> near = staff_above_line(staves, line.y, line.x);
      // "reach" also takes in lines within 8 units down that stand too far to the side, since
      // `near` is then empty or another staff.
      if (gap_u > 8.0)
        branch = "far";
      else if (near && near->staff == *under && near->guarded)
        branch = "guard";
      else
        branch = "reach";
    }
    // Wider than the lifting's own search: an unsung staff of the first system is reported too,
    // with above_sung telling the difference, and with sps = 0 any staff may match.
    const std::optional<std::size_t> over = staff_over_line(
        staves, line.y, line.x, [&](std::size_t s) { return sps == 0 || is_vocal_staff(s, sps, fused); });
    const double above_gap_u = over ? (staves[*over].top - line.y) / std::max(staves[*over].unit, 1e-6) : -1.0;
    const bool is_occupied = over && occupied(crops, *over, staves[*over].unit, line);
    // The "guard" branch implies that `under` is set, so the dereferences after it hold. `sung`
    // here counts lyric crops alone, whereas the lifting also counts speaker crops and guarded
    // lines, so under_ok can differ from what is lifted.
    const bool under_ok = branch == "guard" && sps > 0 && is_vocal_staff(*under, sps, fused) && sung[*under] &&
                          (*under + 1 >= staves.size() || !sung[*under + 1]);
    out += first ? "" : ",";
    first = false;
    out += "{\"text\":" + sweep_text(line.text) + ",\"x\":" + fixed(line.x, 1) + ",\"y\":" + fixed(line.y, 1) +
           ",\"branch\":\"" + branch + "\",\"under_k\":" + (under ? std::to_string(*under) : "-1") +
           ",\"gap_u\":" + fixed(gap_u, 2) + ",\"below_u\":" + fixed(below_u, 2) +
           ",\"above_k\":" + (over ? std::to_string(*over) : "-1") + ",\"above_gap_u\":" + fixed(above_gap_u, 2) +
           ",\"above_first\":" + boolean(over && *over < sps) + ",\"above_sung\":" + boolean(over && sung[*over]) +
           ",\"occupied\":" + boolean(is_occupied) + ",\"under_ok\":" + boolean(under_ok) +
           ",\"words\":" + std::to_string(words_of(line.text).size()) + "}";
  }
  return out + "]}\n";
}

void write_underlay_sweep(const std::string& path, const std::vector<StaffToken>& crops,
                          const std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staves,
                          std::uint64_t staffs_per_system, bool fused) {
  const std::string record = underlay_sweep_record(crops, lines, staves, staffs_per_system, fused);
  // Append mode gathers one record per call in the same file, and binary mode keeps the line feed
  // as a single byte on every platform.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) {
    std::fprintf(stderr, "underlay sweep: cannot open %s for appending; the page goes on without its record\n",
                 path.c_str());
    return;
  }
  out << record;
  // The stream buffers its output, so a full disk may show up only at the flush; left to the
  // destructor, that failure would go unreported.
  if (!out.flush())
    std::fprintf(stderr, "underlay sweep: cannot write to %s; the page goes on without its record\n", path.c_str());
}

}  // namespace kyv::pipeline::page_text
