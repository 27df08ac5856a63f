// The rungs that read a staff's bar as the two lines its stems print.
#include <algorithm>
#include <limits>

#include "musicxml/streams/stem_voices.hpp"

namespace kyv::musicxml::stem_voices {

namespace {

constexpr std::int32_t kUp = 1;
constexpr std::int32_t kDown = 2;

bool all_stems(const BarEvent& e, std::int32_t stem) {
  return std::all_of(e.stems.begin(), e.stems.end(), [&](std::int32_t s) { return s == stem; });
}

bool mixed_stems(const BarEvent& e) {
  return std::find(e.stems.begin(), e.stems.end(), kUp) != e.stems.end() &&
         std::find(e.stems.begin(), e.stems.end(), kDown) != e.stems.end();
}

std::int64_t end_of(const BarEvent& e) { return e.onset + e.length; }

// Spans are half open: events at 0 to 4 and 4 to 8 touch but do not overlap.
bool overlap(const BarEvent& a, const BarEvent& b) { return a.onset < end_of(b) && b.onset < end_of(a); }

// The stable sort keeps events of one onset in the order of the given indices, so the members of a
// column have a predictable order.
std::vector<std::size_t> by_onset(const std::vector<BarEvent>& events, std::vector<std::size_t> indices) {
  std::stable_sort(indices.begin(), indices.end(),
                   [&](std::size_t a, std::size_t b) { return events[a].onset < events[b].onset; });
  return indices;
}

std::vector<std::size_t> all_indices(std::size_t n) {
  std::vector<std::size_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = i;
  return v;
}

// The columns of the events: runs of equal onset in onset order.
std::vector<std::vector<std::size_t>> columns(const std::vector<BarEvent>& events,
                                              const std::vector<std::size_t>& indices) {
  std::vector<std::vector<std::size_t>> out;
  for (const std::size_t i : by_onset(events, indices)) {
    // Comparing with the column's first member is enough, since all its members share one onset.
    if (out.empty() || events[out.back().front()].onset != events[i].onset) out.emplace_back();
    out.back().push_back(i);
  }
  return out;
}

// Entries are (event index, line) pairs. The index breaks ties between equal onsets, so the result
// does not depend on the order in which rests and notes were added.
void sort_assignment(const std::vector<BarEvent>& events, LineAssignment& a) {
  std::sort(a.begin(), a.end(), [&](const auto& x, const auto& y) {
    const std::int64_t ox = events[static_cast<std::size_t>(x.first)].onset;
    const std::int64_t oy = events[static_cast<std::size_t>(y.first)].onset;
    return ox != oy ? ox < oy : x.first < y.first;
  });
}

// Spans sorted by (onset, end) follow one another from 0 to the bar's end exactly.
bool tiles(std::vector<std::pair<std::int64_t, std::int64_t>> spans, std::int64_t bar_length) {
  // In a bar of 16, the spans 0-8 and 8-16 pass; 0-8 and 10-16 leave a gap, 0-8 and 6-16 overlap,
  // and both are refused. No spans at all are refused too.
  std::sort(spans.begin(), spans.end());
  std::int64_t at = 0;
  for (const auto& [onset, end] : spans) {
    if (onset != at) return false;
    at = end;
  }
  return !spans.empty() && at == bar_length;
}

// Each line of the (onset-sorted) assignment tiles the bar.
bool lines_tile(const std::vector<BarEvent>& events, const LineAssignment& a, std::int64_t bar_length) {
  // Walks the assignment once per line and expects each event to start where the line's previous
  // one ended. This works only on an assignment already sorted by onset. A line without events
  // fails, so both lines must be present.
  for (std::int32_t line = 0; line < 2; ++line) {
    std::int64_t at = 0;
    bool any = false;
    for (const auto& [e, l] : a) {
      if (l != line) continue;
      const BarEvent& ev = events[static_cast<std::size_t>(e)];
      if (ev.onset != at) return false;
      at = end_of(ev);
      any = true;
    }
    if (!any || at != bar_length) return false;
  }
  return true;
}

// Returns the indices of the rests when `rests` is true and those of the notes otherwise, in event
// order.
std::vector<std::size_t> note_indices(const StaffEvents& staff, bool rests) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < staff.events.size(); ++i)
    if (staff.rests[i] == rests) out.push_back(i);
  return out;
}

bool holds_rest(const StaffEvents& staff) {
  return std::find(staff.rests.begin(), staff.rests.end(), true) != staff.rests.end();
}

bool holds_rider(const StaffEvents& staff) {
  return std::find(staff.riders.begin(), staff.riders.end(), true) != staff.riders.end();
}

bool some_mixed_event(const StaffEvents& staff) {
  return std::any_of(staff.events.begin(), staff.events.end(), mixed_stems);
}

// Two events of one onset, one stemmed all up and the other all down.
bool split_column(const StaffEvents& staff) {
  // Every ordered pair is tried, so the up-stemmed event may stand before or after the
  // down-stemmed one.
  const auto& ev = staff.events;
  for (std::size_t a = 0; a < ev.size(); ++a)
    for (std::size_t b = 0; b < ev.size(); ++b)
      if (a != b && ev[a].onset == ev[b].onset && all_stems(ev[a], kUp) && all_stems(ev[b], kDown)) return true;
  return false;
}

}  // namespace

std::optional<StemLines> lines_by_stem(const StaffEvents& staff, const std::vector<std::size_t>& indices) {
  const auto& ev = staff.events;
  StemLines out;
  auto place = [&](std::size_t e, std::int32_t line) {
    out.assignment.emplace_back(static_cast<std::int64_t>(e), line);
    (line == 0 ? out.total_upper : out.total_lower) += ev[e].length;
  };
  for (const std::vector<std::size_t>& column : columns(ev, indices)) {
    if (column.size() == 1) {
      const BarEvent& e = ev[column[0]];
      if (all_stems(e, kUp))
        place(column[0], 0);
      else if (all_stems(e, kDown))
        place(column[0], 1);
      else
        return std::nullopt;
    } else if (column.size() == 2) {
      const BarEvent& a = ev[column[0]];
      const BarEvent& b = ev[column[1]];
      if (a.top_pitch == b.top_pitch) return std::nullopt;
      place(column[0], a.top_pitch > b.top_pitch ? 0 : 1);
      place(column[1], a.top_pitch > b.top_pitch ? 1 : 0);
    } else {
      return std::nullopt;
    }
  }
  return out;
}

StaffEvents raise_unison_up_stems(StaffEvents staff) {
  auto& ev = staff.events;
  for (const std::vector<std::size_t>& column : columns(ev, all_indices(ev.size()))) {
    if (column.size() != 2) continue;
    BarEvent& a = ev[column[0]];
    BarEvent& b = ev[column[1]];
    if (a.top_pitch != b.top_pitch || a.top_pitch == kRestPitch) continue;
    if (all_stems(a, kUp) && all_stems(b, kDown))
      a.top_pitch += 1;
    else if (all_stems(b, kUp) && all_stems(a, kDown))
      b.top_pitch += 1;
  }
  return staff;
}

// Gives each head its own line, so one chord can belong to both. A single head without a clear
// direction refuses the whole bar; an event without stems gets an empty list and lies on neither
// line.
std::optional<HeadLines> head_lines_by_stem(const std::vector<BarEvent>& events) {
  HeadLines out;
  for (const BarEvent& e : events) {
    std::vector<std::int32_t> lines;
    for (const std::int32_t s : e.stems) {
      if (s != kUp && s != kDown) return std::nullopt;
      lines.push_back(s == kUp ? 0 : 1);
    }
    out.push_back(std::move(lines));
  }
  return out;
}

// Looser than tiles: gaps are allowed, but within a line no event may start before the previous
// one ends, and none may end after the bar. In a bar of 16, 0-4 and 8-16 pass, while 0-8 and 4-8
// do not. Each line must hold at least one event.
bool lines_keep_time(const std::vector<BarEvent>& events, const HeadLines& head_lines, std::int64_t bar_length) {
  for (std::int32_t line = 0; line < 2; ++line) {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (std::size_t e = 0; e < events.size() && e < head_lines.size(); ++e)
      if (std::find(head_lines[e].begin(), head_lines[e].end(), line) != head_lines[e].end())
        spans.emplace_back(events[e].onset, end_of(events[e]));
    if (spans.empty()) return false;
    std::sort(spans.begin(), spans.end());
    // The smallest value lets the first span of the line pass the onset test.
    std::int64_t end = std::numeric_limits<std::int64_t>::min();
    for (const auto& [onset, stop] : spans) {
      if (onset < end || stop > bar_length) return false;
      end = stop;
    }
  }
  return true;
}

std::optional<LineAssignment> place_rests_by_time(const StaffEvents& staff, std::int64_t bar_length) {
  const std::optional<StemLines> notes = lines_by_stem(staff, note_indices(staff, false));
  if (!notes) return std::nullopt;
  LineAssignment out = notes->assignment;
  for (const std::size_t r : note_indices(staff, true)) {
    bool on[2] = {false, false};
    // Only notes are compared, not rests already placed, so the order of the rests has no
    // influence.
    for (const auto& [e, line] : notes->assignment)
      if (overlap(staff.events[r], staff.events[static_cast<std::size_t>(e)])) on[line] = true;
    // Notes on both lines leave the rest no room, and notes on neither give no hint; both cases
    // refuse the bar.
    if (on[0] == on[1]) return std::nullopt;
    out.emplace_back(static_cast<std::int64_t>(r), on[1] ? 0 : 1);
  }
  // lines_tile needs onset order, and the rests were appended after the notes.
  sort_assignment(staff.events, out);
  if (!lines_tile(staff.events, out, bar_length)) return std::nullopt;
  return out;
}

std::optional<LineAssignment> rests_fill_line(const StaffEvents& staff, std::int64_t bar_length) {
  const std::optional<StemLines> notes = lines_by_stem(staff, note_indices(staff, false));
  if (!notes) return std::nullopt;
  const std::vector<std::size_t> rests = note_indices(staff, true);
  std::int64_t rest_total = 0;
  for (const std::size_t r : rests) rest_total += staff.events[r].length;
  std::int32_t line = 0;
  if (notes->total_lower == bar_length && bar_length - notes->total_upper == rest_total)
    line = 0;
  else if (notes->total_upper == bar_length && bar_length - notes->total_lower == rest_total)
    line = 1;
  else
    return std::nullopt;
  LineAssignment out = notes->assignment;
  for (const std::size_t r : rests) out.emplace_back(static_cast<std::int64_t>(r), line);
  sort_assignment(staff.events, out);
  return out;
}

// True when each voice has a note event stemmed all up and another stemmed all down, a sign that
// the voices swap lines within the bar. Rests and mixed chords count for neither direction, and
// fewer than two voices never qualify.
bool every_voice_both_stems(const StaffEvents& staff) {
  const auto totals = voice_totals(staff);
  if (totals.size() < 2) return false;
  for (const auto& [voice, total] : totals) {
    bool up = false;
    bool down = false;
    for (std::size_t e = 0; e < staff.events.size(); ++e) {
      if (staff.voices[e] != voice || staff.rests[e]) continue;
      up = up || all_stems(staff.events[e], kUp);
      down = down || all_stems(staff.events[e], kDown);
    }
    if (!up || !down) return false;
  }
  return true;
}

// With rests the bar is judged by rests_fill_line. Without them both stem lines must add up to the
// bar exactly.
std::optional<LineAssignment> crossed_lines(const StaffEvents& staff, std::int64_t bar_length) {
  if (holds_rest(staff)) return rests_fill_line(staff, bar_length);
  const std::optional<StemLines> lines = lines_by_stem(staff, all_indices(staff.events.size()));
  if (!lines || lines->total_upper != bar_length || lines->total_lower != bar_length) return std::nullopt;
  return lines->assignment;
}

// Looks for one event that was read twice. The pair must be neighbours on the long line, each as
// long as the excess, with equal top pitch and number of stems, while the other line has an event
// at the first one's onset. The first is dropped: a line of 20 in a bar of 16 loses an event of 4
// and fits.
std::optional<LineAssignment> find_echo(const std::vector<BarEvent>& events, const LineAssignment& assignment,
                                        std::int32_t long_line, std::int64_t excess) {
  // The walk inherits the assignment's onset order, which is what makes neighbours in it
  // consecutive in time.
  std::vector<std::size_t> walk;
  for (const auto& [e, line] : assignment)
    if (line == long_line) walk.push_back(static_cast<std::size_t>(e));
  std::optional<std::size_t> echo;
  std::size_t found = 0;
  for (std::size_t k = 0; k + 1 < walk.size(); ++k) {
    const BarEvent& p = events[walk[k]];
    const BarEvent& q = events[walk[k + 1]];
    if (p.length != excess || q.length != excess || p.top_pitch != q.top_pitch || p.stems.size() != q.stems.size() ||
        p.onset >= q.onset)
      continue;
    const bool other_line_there = std::any_of(assignment.begin(), assignment.end(), [&](const auto& a) {
      return a.second != long_line && events[static_cast<std::size_t>(a.first)].onset == p.onset;
    });
    if (!other_line_there) continue;
    echo = walk[k];
    ++found;
  }
  // More than one pair leaves it open which event to drop. Three equal events in a row can already
  // form two pairs.
  if (found != 1) return std::nullopt;
  LineAssignment out;
  for (const auto& a : assignment)
    if (static_cast<std::size_t>(a.first) != *echo) out.push_back(a);
  return out;
}

std::optional<HeadLines> settle_chords(const std::vector<BarEvent>& events, std::int64_t bar_length) {
  const std::optional<HeadLines> unsettled = head_lines_by_stem(events);
  if (!unsettled) return std::nullopt;
  // Reads the unsettled lines, so a chord moved earlier in the loop does not affect later ones. An
  // event with no heads counts for both lines.
  auto only_on = [&](std::size_t e, std::int32_t line) {
    const auto& h = (*unsettled)[e];
    return std::all_of(h.begin(), h.end(), [&](std::int32_t l) { return l == line; });
  };
  HeadLines settled = *unsettled;
  for (std::size_t e = 0; e < events.size(); ++e) {
    const auto& h = (*unsettled)[e];
    const bool both = std::find(h.begin(), h.end(), 0) != h.end() && std::find(h.begin(), h.end(), 1) != h.end();
    if (!both) continue;
    bool owner[2] = {false, false};
    for (std::size_t o = 0; o < events.size(); ++o)
      if (o != e && overlap(events[e], events[o]))
        for (std::int32_t line = 0; line < 2; ++line)
          if (only_on(o, line)) owner[line] = true;
    if (owner[0] && owner[1]) return std::nullopt;
    if (owner[0] || owner[1]) std::fill(settled[e].begin(), settled[e].end(), owner[0] ? 1 : 0);
  }
  if (!lines_keep_time(events, settled, bar_length)) return std::nullopt;
  return settled;
}

// The head-by-head counterpart of place_rests_by_time: a chord may lie on both lines, and a rest
// goes to the line that no overlapping note uses. Each line must then tile the bar exactly,
// without the gaps that lines_keep_time accepts.
std::optional<HeadLines> timed_head_lines(const StaffEvents& staff, std::int64_t bar_length) {
  const auto& ev = staff.events;
  std::vector<BarEvent> notes;
  const std::vector<std::size_t> note_at = note_indices(staff, false);
  for (const std::size_t i : note_at) notes.push_back(ev[i]);
  const std::optional<HeadLines> note_lines = head_lines_by_stem(notes);
  if (!note_lines) return std::nullopt;
  HeadLines out(ev.size());
  // note_lines counts notes only; note_at maps its entries back to event indices. The rests'
  // entries stay empty until the next loop.
  for (std::size_t k = 0; k < note_at.size(); ++k) out[note_at[k]] = (*note_lines)[k];
  for (const std::size_t r : note_indices(staff, true)) {
    bool on[2] = {false, false};
    for (const std::size_t n : note_at)
      if (overlap(ev[r], ev[n]))
        for (const std::int32_t line : out[n]) on[line] = true;
    if (on[0] == on[1]) return std::nullopt;
    out[r] = {on[0] ? 1 : 0};
  }
  for (std::int32_t line = 0; line < 2; ++line) {
    std::vector<std::pair<std::int64_t, std::int64_t>> spans;
    for (std::size_t e = 0; e < ev.size(); ++e)
      if (std::find(out[e].begin(), out[e].end(), line) != out[e].end()) spans.emplace_back(ev[e].onset, ev[e].length);
    std::sort(spans.begin(), spans.end());
    // Lengths become ends here, the form that tiles expects.
    for (auto& s : spans) s.second += s.first;
    if (!tiles(spans, bar_length)) return std::nullopt;
  }
  return out;
}

// Looks for a pitch that one chord holds twice, once stemmed up and once down, and tries the bar
// without one of the two heads. A try counts when both lines then fill the bar exactly. The result
// names the event and the removed head's index in that event's original head order.
std::optional<TwinHead> find_twin_head(const StaffEvents& staff, std::int64_t bar_length) {
  std::optional<TwinHead> found;
  std::size_t candidates = 0;
  for (std::size_t e = 0; e < staff.events.size(); ++e) {
    const BarEvent& ev = staff.events[e];
    // stems and pitches are read as parallel lists, so an event where they differ in length is
    // passed over.
    if (ev.stems.empty() || ev.stems.size() != ev.pitches.size()) continue;
    for (std::size_t j = 0; j < ev.stems.size(); ++j) {
      bool partner = false;
      for (std::size_t k = 0; k < ev.stems.size(); ++k)
        partner =
            partner || (k != j && ev.pitches[k] == ev.pitches[j] && ev.pitches[j] != kRestPitch &&
                        ((ev.stems[j] == kUp && ev.stems[k] == kDown) || (ev.stems[j] == kDown && ev.stems[k] == kUp)));
      if (!partner) continue;
      // Each try works on a fresh copy, so an earlier removal does not carry over.
      StaffEvents copy = staff;
      BarEvent& c = copy.events[e];
      c.stems.erase(c.stems.begin() + static_cast<std::ptrdiff_t>(j));
      c.pitches.erase(c.pitches.begin() + static_cast<std::ptrdiff_t>(j));
      c.top_pitch = c.pitches.empty() ? kRestPitch : *std::max_element(c.pitches.begin(), c.pitches.end());
      const std::optional<StemLines> lines = lines_by_stem(copy, all_indices(copy.events.size()));
      if (!lines || lines->total_upper != bar_length || lines->total_lower != bar_length) continue;
      found = TwinHead{lines->assignment, static_cast<std::int64_t>(e), static_cast<std::int64_t>(j)};
      ++candidates;
    }
  }
  // Both heads of a pair are tried in turn. If removing either one fits, or another pair fits as
  // well, the choice is open and the bar is refused.
  if (candidates != 1) return std::nullopt;
  return found;
}

// Tries the rules from top to bottom, and the first that succeeds decides. Riders are handled
// first and alone, then crossed voices, then bars that overrun or show both stem directions. A bar
// with riders, an overrun or both directions that no rule explains is marked unresolved; one
// without any of these keeps the default verdict unless timed_heads applies.
StaffVerdict classify_staff(const StaffEvents& given, std::int64_t bar_length, const StemSwitches& switches) {
  // Raising unisons changes no indices, so the verdict's event numbers hold for `given` as well.
  const StaffEvents staff = switches.unison_by_stem ? raise_unison_up_stems(given) : given;
  const auto totals = voice_totals(staff);
  // A bar overruns when a voice's lengths add up to more than the bar or when a single event ends
  // after it.
  const bool overran =
      std::any_of(totals.begin(), totals.end(), [&](const auto& t) { return t.second > bar_length; }) ||
      std::any_of(staff.events.begin(), staff.events.end(), [&](const BarEvent& e) { return end_of(e) > bar_length; });
  const bool few = totals.size() < 2;
  const bool mixed = some_mixed_event(staff);

  StaffVerdict verdict;
  // Both helpers record the rule and return a copy of the verdict. One fills the lines per event,
  // the other the lines per head.
  auto placed = [&](LineRule rule, LineAssignment assignment) {
    verdict.rule = rule;
    verdict.assignment = std::move(assignment);
    return verdict;
  };
  auto placed_heads = [&](LineRule rule, HeadLines heads) {
    verdict.rule = rule;
    verdict.head_lines = std::move(heads);
    return verdict;
  };

  // A staff with riders always returns from this block, so no later rule sees it.
  if (holds_rider(staff)) {
    verdict.rule = LineRule::unresolved;
    if (!overran && switches.rider_rest_line && !few)
      if (auto a = place_rests_by_time(staff, bar_length)) return placed(LineRule::rider_rest_line, std::move(*a));
    return verdict;
  }
  if (switches.crossed_by_stem && !overran && every_voice_both_stems(staff))
    if (auto a = crossed_lines(staff, bar_length)) return placed(LineRule::crossed_by_stem, std::move(*a));

  // Each sign of two stem directions counts only with its own switch on and at least two voices
  // present.
  const bool both_stems =
      !few && ((switches.chord_by_stem && mixed) || (switches.column_by_stem && split_column(staff)));
  if (overran || both_stems) {
    verdict.rule = LineRule::unresolved;
    if (holds_rest(staff)) {
      // Whole events are tried before single heads. A mixed chord alone in its column makes this
      // rule fail, and timed_heads can then split it.
      if (switches.rest_by_time && !overran)
        if (auto a = place_rests_by_time(staff, bar_length)) return placed(LineRule::rest_by_time, std::move(*a));
      if (switches.timed_heads && !overran && !few && mixed)
        if (auto h = timed_head_lines(staff, bar_length)) return placed_heads(LineRule::timed_heads, std::move(*h));
      if (overran && switches.rest_fills_line)
        if (auto a = rests_fill_line(staff, bar_length)) return placed(LineRule::rest_fills_line, std::move(*a));
    } else if (overran) {
      const std::optional<StemLines> lines = lines_by_stem(staff, all_indices(staff.events.size()));
      if (lines && lines->total_upper == bar_length && lines->total_lower == bar_length)
        return placed(LineRule::voices_by_stem, lines->assignment);
      if (lines && switches.echo_in_column) {
        const std::int64_t t0 = lines->total_upper;
        const std::int64_t t1 = lines->total_lower;
        if ((t0 == bar_length && t1 > bar_length) || (t1 == bar_length && t0 > bar_length)) {
          const std::int32_t long_line = t0 > bar_length ? 0 : 1;
          if (auto a = find_echo(staff.events, lines->assignment, long_line, std::max(t0, t1) - bar_length))
            return placed(LineRule::echo_in_column, std::move(*a));
        }
      }
      if (switches.twin_in_chord)
        if (auto twin = find_twin_head(staff, bar_length)) {
          // The removed head is recorded along with the assignment, which was computed without it.
          verdict.twin_event = twin->event;
          verdict.twin_head = twin->head;
          return placed(LineRule::twin_in_chord, std::move(twin->assignment));
        }
    } else {
      // Here the bar has no rests and does not overrun. The stems are first taken as printed;
      // moving whole chords to one line is tried only if that reading does not keep time.
      if (auto h = head_lines_by_stem(staff.events); h && lines_keep_time(staff.events, *h, bar_length))
        return placed_heads(LineRule::chord_or_column_by_stem, std::move(*h));
      if (switches.chord_settles)
        if (auto h = settle_chords(staff.events, bar_length))
          return placed_heads(LineRule::chord_settles, std::move(*h));
    }
    return verdict;
  }
  // Reached only with chord_by_stem off, since mixed chords in two or more voices otherwise enter
  // the block above. Failure here leaves the default verdict, not unresolved.
  if (switches.timed_heads && !few && holds_rest(staff) && mixed)
    if (auto h = timed_head_lines(staff, bar_length)) return placed_heads(LineRule::timed_heads, std::move(*h));
  return verdict;
}

}  // namespace kyv::musicxml::stem_voices
