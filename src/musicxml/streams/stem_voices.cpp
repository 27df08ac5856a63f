/*
 * Turns a bar whose stems draw two lines on a staff into a bar where each line is its own voice.
 * voice_bar reads the bar into per-staff event tables, takes a verdict for each staff from
 * classify_staff, and passes both to the clocked or the timed writer. The writers return complete
 * lines, which are joined with backups and spliced over the old stretch of notes. Staff index k
 * and event index e run in parallel through the tables, the copied notes and the verdicts, so
 * these must grow and be read together. The measure is assigned only as the last step, so a
 * refusal on the way leaves it as it was.
 */
#include "musicxml/streams/stem_voices.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kyv::musicxml::stem_voices {

namespace {

std::int32_t head_pitch(const Note& n) { return n.pitch ? pitch_number(*n.pitch) : kRestPitch; }

}  // namespace

std::int32_t pitch_number(const Pitch& pitch) {
  static constexpr struct {
    const char* step;
    std::int32_t semitone;
  } kSteps[] = {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5}, {"G", 7}, {"A", 9}};
  std::int32_t semitone = 11;
  for (const auto& s : kSteps)
    if (pitch.step == s.step) semitone = s.semitone;
  // E flat in octave 4 gives 4 + 48 - 1 = 51, and a missing alter counts as 0.
  return semitone + 12 * pitch.octave + pitch.alter.value_or(0);
}

// Walks the elements with a running position: notes and forwards move it on, backups move it back,
// and chord members join the event opened last.
std::optional<BarEvents> read_bar_events(const Measure& measure, bool rider_rest_line) {
  const auto& el = measure.elements;
  auto is_note = [](const MeasureElement& e) { return std::holds_alternative<Note>(e); };
  const auto first = std::find_if(el.begin(), el.end(), is_note);
  if (first == el.end()) return std::nullopt;
  const auto last = std::find_if(el.rbegin(), el.rend(), is_note);
  BarEvents table;
  table.first_note = static_cast<std::size_t>(first - el.begin());
  // A reverse iterator counts from the end, so with 8 elements and the last note at index 5, rend
  // minus last is 6 and the index is 6 - 1.
  table.last_note = static_cast<std::size_t>(el.rend() - last) - 1;
  std::int64_t position = 0;
  std::optional<std::size_t> current;
  for (std::size_t i = table.first_note; i <= table.last_note; ++i) {
    if (const Forward* f = std::get_if<Forward>(&el[i])) {
      position += f->duration;
      table.has_forward = true;
      continue;
    }
    if (const Backup* b = std::get_if<Backup>(&el[i])) {
      position -= b->duration;
      continue;
    }
    const Note* n = std::get_if<Note>(&el[i]);
    // Whatever is neither forward, backup nor plain note ends the reading here, as do grace and
    // unpitched notes. Elements before the first note or after the last are not looked at, so they
    // cannot cause a refusal.
    if (n == nullptr || n->grace || n->unpitched) return std::nullopt;
    if (!n->chord) {
      // A missing duration counts as 0 and is refused, so the events in the table have a length of
      // at least 1.
      if (n->duration.value_or(0) < 1) return std::nullopt;
      auto staff = std::find_if(table.staffs.begin(), table.staffs.end(),
                                [&](const StaffEvents& s) { return s.staff == n->staff; });
      if (staff == table.staffs.end()) {
        table.staffs.push_back(StaffEvents{n->staff, {}, {}, {}, {}});
        // The note table gets its row together with the staff, which keeps k valid for both. The
        // iterator is then taken afresh, since push_back may have moved the elements.
        table.notes.emplace_back();
        staff = table.staffs.end() - 1;
      }
      const std::size_t k = static_cast<std::size_t>(staff - table.staffs.begin());
      const std::int32_t p = head_pitch(*n);
      staff->events.push_back({position, *n->duration, p, {static_cast<std::int32_t>(n->stem)}, {p}});
      staff->voices.push_back(n->voice);
      staff->rests.push_back(n->rest.has_value());
      // Once the flags exist they need one entry per event. While the vector is empty it stands
      // for no riders at all.
      if (!staff->riders.empty()) staff->riders.push_back(false);
      table.notes[k].push_back({*n});
      current = k;
      position += *n->duration;
      continue;
    }
    if (!current || table.staffs[*current].events.empty()) return std::nullopt;
    StaffEvents& staff = table.staffs[*current];
    const std::size_t e = staff.events.size() - 1;
    BarEvent& last_event = staff.events[e];
    // A chord member must share staff and voice with the event it joins, and that event must not
    // be a rest. A member that follows a rider rest therefore fails this test, because the rider
    // is by then the last event.
    const bool same_line = n->staff == staff.staff && n->voice == staff.voices[e] && !staff.rests[e];
    if (rider_rest_line && n->rest && same_line && n->duration.value_or(0) > 0) {
      staff.riders.resize(staff.events.size(), false);
      // The onset is copied out first because the push_back below can reallocate and leave
      // last_event dangling. The position stays put, since a rider sounds alongside the chord and
      // takes no time of its own.
      const std::int64_t onset = last_event.onset;
      staff.events.push_back({onset, *n->duration, kRestPitch, {static_cast<std::int32_t>(n->stem)}, {kRestPitch}});
      staff.voices.push_back(n->voice);
      staff.rests.push_back(true);
      staff.riders.push_back(true);
      Note rider = *n;
      // The rider is now an event by itself, so it may no longer be written as a member of the
      // chord before it.
      rider.chord = false;
      table.notes[*current].push_back({rider});
      continue;
    }
    if (!same_line || n->rest) return std::nullopt;
    const std::int32_t p = head_pitch(*n);
    // The event keeps the length of its first note; a further head adds only its pitch, stem and
    // note.
    last_event.top_pitch = std::max(last_event.top_pitch, p);
    last_event.stems.push_back(static_cast<std::int32_t>(n->stem));
    last_event.pitches.push_back(p);
    table.notes[*current][e].push_back(*n);
  }
  return table;
}

std::vector<std::pair<std::string, std::int64_t>> voice_totals(const StaffEvents& staff) {
  std::vector<std::pair<std::string, std::int64_t>> totals;
  for (std::size_t e = 0; e < staff.events.size(); ++e) {
    auto at = std::find_if(totals.begin(), totals.end(), [&](const auto& t) { return t.first == staff.voices[e]; });
    if (at == totals.end()) {
      totals.emplace_back(staff.voices[e], 0);
      at = totals.end() - 1;
    }
    // The size test covers staffs without riders, whose flag vector is empty. A rider's length
    // would count the same stretch of time twice.
    if (e < staff.riders.size() && staff.riders[e]) continue;
    at->second += staff.events[e].length;
  }
  return totals;
}

std::optional<std::int64_t> lowest_voice_number(const StaffEvents& staff) {
  std::optional<std::int64_t> lowest;
  for (const std::string& v : staff.voices) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), value);
    // Skips names such as "2a", the empty name, numbers too large for 64 bits and those with a
    // leading minus. If none is left the result is empty, and the writers that need a base number
    // give up.
    if (error != std::errc() || end != v.data() + v.size() || v.empty() || v.front() == '-') continue;
    if (!lowest || value < *lowest) lowest = value;
  }
  return lowest;
}

// Collects consecutive modified events of one ratio into a group until their undivided lengths
// fill it. One event that does not fit voids the answer for the whole line, not just for its
// group.
std::optional<std::vector<std::string>> tuplet_bracket_types(const std::vector<TupletEvent>& events) {
  std::vector<std::string> out(events.size());
  struct Open {
    std::size_t first;
    std::int64_t actual, normal, sum, shortest;
  };
  std::optional<Open> group;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const TupletEvent& e = events[i];
    if (!e.modified) {
      if (group) return std::nullopt;
      continue;
    }
    if (e.actual < 1 || e.normal < 1 || (e.duration * e.actual) % e.normal != 0) return std::nullopt;
    // The length the note would have outside the tuplet: duration 4 in a 3:2 triplet gives 4 * 3 /
    // 2 = 6. The test above has made sure that the division leaves no remainder.
    const std::int64_t nominal = e.duration * e.actual / e.normal;
    if (!group) {
      group = Open{i, e.actual, e.normal, nominal, nominal};
    } else {
      if (e.actual != group->actual || e.normal != group->normal) return std::nullopt;
      group->sum += nominal;
      group->shortest = std::min(group->shortest, nominal);
    }
    // A group is full when it holds as many of its shortest notes as the ratio names. Three
    // triplet notes of 6 reach 18 = 3 * 6, and a 12 followed by a 6 closes at the second event, as
    // the shortest has dropped to 6.
    if (group->sum == group->actual * group->shortest) {
      // Start and stop share one slot per event, so a group that closes on its first event cannot
      // be marked.
      if (group->first == i) return std::nullopt;
      out[group->first] = "start";
      out[i] = "stop";
      group.reset();
    }
  }
  if (group) return std::nullopt;
  return out;
}

// Judges each event by its leading note and puts the new marks on that note alone. An empty event
// counts as unmodified and so breaks an open group.
void mark_tuplet_brackets(std::vector<std::vector<Note>>& line) {
  std::vector<TupletEvent> events;
  for (const std::vector<Note>& event : line) {
    TupletEvent t;
    if (!event.empty()) {
      const Note& lead = event.front();
      t.duration = lead.duration.value_or(0);
      if (lead.time_modification) {
        t.modified = true;
        t.actual = lead.time_modification->actual_notes;
        t.normal = lead.time_modification->normal_notes;
      }
    }
    events.push_back(t);
  }
  const std::optional<std::vector<std::string>> types = tuplet_bracket_types(events);
  // When the tuplets do not group, the marks already on the notes stay as they are.
  if (!types) return;
  std::string bracket;
  std::string show_number;
  bool found = false;
  // The first tuplet mark found lends its bracket and number style to all new marks. It must be
  // read before the loop below clears them.
  for (const std::vector<Note>& event : line)
    for (const Note& n : event)
      if (!found && !n.notations.tuplets.empty()) {
        bracket = n.notations.tuplets.front().bracket;
        show_number = n.notations.tuplets.front().show_number;
        found = true;
      }
  for (std::vector<Note>& event : line)
    for (Note& n : event) n.notations.tuplets.clear();
  for (std::size_t i = 0; i < line.size(); ++i)
    if (!(*types)[i].empty() && !line[i].empty())
      line[i].front().notations.tuplets.push_back(Tuplet{(*types)[i], bracket, show_number});
}

namespace {

// These rules place whole events and are written from the verdict's assignment, without onsets.
// They share no rule with is_timed, and none and unresolved belong to neither set.
bool is_clocked(LineRule r) {
  switch (r) {
    case LineRule::voices_by_stem:
    case LineRule::rest_fills_line:
    case LineRule::echo_in_column:
    case LineRule::crossed_by_stem:
    case LineRule::rider_rest_line:
    case LineRule::rest_by_time:
    case LineRule::twin_in_chord:
      return true;
    default:
      return false;
  }
}

// These rules place single heads and are written from head_lines at explicit onsets.
bool is_timed(LineRule r) {
  return r == LineRule::chord_or_column_by_stem || r == LineRule::chord_settles || r == LineRule::timed_heads;
}

// The written voices in order of first appearance, each with its events.
std::vector<std::vector<std::size_t>> written_voices(const StaffEvents& staff) {
  std::vector<std::string> names;
  std::vector<std::vector<std::size_t>> out;
  for (std::size_t e = 0; e < staff.events.size(); ++e) {
    const auto at = std::find(names.begin(), names.end(), staff.voices[e]);
    if (at == names.end()) {
      names.push_back(staff.voices[e]);
      out.emplace_back();
    }
    // The name is searched again because it may just have been added, which leaves the earlier
    // iterator unusable.
    out[static_cast<std::size_t>(std::find(names.begin(), names.end(), staff.voices[e]) - names.begin())].push_back(e);
  }
  return out;
}

// Leads the copies with the first as the chord's first note.
void restate_chord(std::vector<Note>& heads, const std::string& voice) {
  for (std::size_t h = 0; h < heads.size(); ++h) {
    heads[h].voice = voice;
    heads[h].chord = h > 0;
  }
}

// Writes the events back to back with no forwards, so the result keeps time only if the events
// follow one another without gaps.
Line as_elements(const std::vector<std::vector<Note>>& events) {
  Line line;
  for (const std::vector<Note>& event : events)
    for (const Note& n : event) line.emplace_back(n);
  return line;
}

}  // namespace

std::optional<std::vector<Line>> write_clocked_lines(const BarEvents& table, const std::vector<StaffVerdict>& verdicts,
                                                     std::int64_t bar_length) {
  std::vector<Line> lines;
  for (std::size_t k = 0; k < table.staffs.size() && k < verdicts.size(); ++k) {
    const StaffEvents& staff = table.staffs[k];
    const StaffVerdict& verdict = verdicts[k];
    if (!is_clocked(verdict.rule)) {
      // A staff without a clocked rule keeps its written voices, but each must fill the bar
      // exactly, because no gap can be written here and the backup between lines is a full bar
      // long.
      for (const auto& [voice, total] : voice_totals(staff))
        if (total != bar_length) return std::nullopt;
      for (const std::vector<std::size_t>& voice : written_voices(staff)) {
        std::vector<std::vector<Note>> events;
        for (const std::size_t e : voice) events.push_back(table.notes[k][e]);
        lines.push_back(as_elements(events));
      }
      continue;
    }
    const std::optional<std::int64_t> base = lowest_voice_number(staff);
    if (!base) return std::nullopt;
    for (std::int32_t line = 0; line < 2; ++line) {
      // The two lines take the lowest number and the one after it, so a staff written in voices 3
      // and 5 comes out as 3 and 4.
      const std::string voice = std::to_string(*base + line);
      std::vector<std::vector<Note>> events;
      // Events are written in the order the assignment lists them, which makes that order the
      // order in time.
      for (const auto& [e, l] : verdict.assignment) {
        if (l != line) continue;
        std::vector<Note> heads = table.notes[k][static_cast<std::size_t>(e)];
        for (Note& n : heads) n.voice = voice;
        if (verdict.rule == LineRule::twin_in_chord && e == verdict.twin_event) {
          heads.erase(heads.begin() + static_cast<std::ptrdiff_t>(verdict.twin_head));
          // If the dropped head led the chord, the next one still carries its chord flag and must
          // become the leading note.
          restate_chord(heads, voice);
        }
        events.push_back(std::move(heads));
      }
      // Brackets are set once the line is complete, since a tuplet group is judged across
      // neighbouring events of the new line.
      mark_tuplet_brackets(events);
      lines.push_back(as_elements(events));
    }
  }
  return lines;
}

// Fills the line out to the whole bar. In a bar of 16, one record at onset 4 with length 4 gives a
// forward of 4, the notes and a forward of 8; no records give one forward of 16.
std::optional<Line> line_elements(const std::vector<TimedEvent>& records, std::int64_t bar_length) {
  Line line;
  std::int64_t position = 0;
  for (const TimedEvent& r : records) {
    // Records must come sorted by onset, because a step back in time is refused just like an
    // overlap.
    if (r.onset < position) return std::nullopt;
    if (r.onset > position) line.emplace_back(Forward{r.onset - position});
    for (const Note& n : r.notes) line.emplace_back(n);
    position = r.onset + r.length;
  }
  if (position > bar_length) return std::nullopt;
  if (position < bar_length) line.emplace_back(Forward{bar_length - position});
  return line;
}

std::optional<std::vector<Line>> write_timed_lines(const BarEvents& table, const std::vector<StaffVerdict>& verdicts,
                                                   std::int64_t bar_length) {
  std::vector<Line> lines;
  for (std::size_t k = 0; k < table.staffs.size() && k < verdicts.size(); ++k) {
    const StaffEvents& staff = table.staffs[k];
    const StaffVerdict& verdict = verdicts[k];
    if (verdict.rule == LineRule::none) {
      // An unjudged staff keeps its voices and gets its gaps as forwards. One voice that overlaps
      // itself or overruns the bar calls off the rewrite.
      for (const std::vector<std::size_t>& voice : written_voices(staff)) {
        std::vector<TimedEvent> records;
        for (const std::size_t e : voice)
          records.push_back({staff.events[e].onset, staff.events[e].length, table.notes[k][e]});
        std::optional<Line> line = line_elements(records, bar_length);
        if (!line) return std::nullopt;
        lines.push_back(std::move(*line));
      }
      continue;
    }
    // Unresolved and the clocked rules end here, as they are not written from head_lines.
    if (!is_timed(verdict.rule)) return std::nullopt;
    const std::optional<std::int64_t> base = lowest_voice_number(staff);
    if (!base) return std::nullopt;
    std::vector<std::size_t> order(staff.events.size());
    for (std::size_t e = 0; e < order.size(); ++e) order[e] = e;
    // The table follows document order, where a second voice starts again at an early onset. The
    // stable sort merges the voices by time and keeps the written order among equal onsets.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return staff.events[a].onset < staff.events[b].onset; });
    for (std::int32_t line = 0; line < 2; ++line) {
      const std::string voice = std::to_string(*base + line);
      std::vector<std::vector<Note>> events;
      // Holds the event index for each group of heads kept, since events with no head on this line
      // are skipped and the positions no longer match.
      std::vector<std::size_t> at;
      for (const std::size_t e : order) {
        if (e >= verdict.head_lines.size()) return std::nullopt;
        std::vector<Note> heads;
        const std::vector<Note>& notes = table.notes[k][e];
        for (std::size_t h = 0; h < verdict.head_lines[e].size() && h < notes.size(); ++h)
          if (verdict.head_lines[e][h] == line) heads.push_back(notes[h]);
        if (heads.empty()) continue;
        restate_chord(heads, voice);
        events.push_back(std::move(heads));
        at.push_back(e);
      }
      mark_tuplet_brackets(events);
      std::vector<TimedEvent> records;
      for (std::size_t i = 0; i < events.size(); ++i)
        records.push_back({staff.events[at[i]].onset, staff.events[at[i]].length, std::move(events[i])});
      std::optional<Line> written = line_elements(records, bar_length);
      if (!written) return std::nullopt;
      lines.push_back(std::move(*written));
    }
  }
  return lines;
}

bool voice_bar(Measure& measure, std::int64_t bar_length, const StemSwitches& switches) {
  if (bar_length <= 0) return false;
  const std::optional<BarEvents> table = read_bar_events(measure, switches.rider_rest_line);
  if (!table) return false;
  std::vector<StaffVerdict> verdicts;
  bool clocked = false;
  bool timed = false;
  for (const StaffEvents& staff : table->staffs) {
    StaffVerdict v = classify_staff(staff, bar_length, switches);
    const bool rider = std::find(staff.riders.begin(), staff.riders.end(), true) != staff.riders.end();
    // Reading has already split rider rests from their chords, and only the rider rule accounts
    // for them. Under another verdict the bar is left alone.
    if (rider && v.rule != LineRule::rider_rest_line) return false;
    clocked = clocked || is_clocked(v.rule);
    timed = timed || is_timed(v.rule);
    verdicts.push_back(std::move(v));
  }
  std::optional<std::vector<Line>> lines;
  // One clocked staff sends the whole bar to the clocked writer. A timed staff beside it then
  // keeps its written voices, provided each fills the bar.
  if (clocked) {
    // Clocked lines carry no gaps, so a bar that holds a forward cannot be written this way.
    if (table->has_forward) return false;
    lines = write_clocked_lines(*table, verdicts, bar_length);
  } else if (timed) {
    lines = write_timed_lines(*table, verdicts, bar_length);
  }
  // Also reached when no staff had a clocked or timed rule, as lines was then never set.
  if (!lines || lines->empty()) return false;

  const auto& old = measure.elements;
  std::vector<MeasureElement> rewritten(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(table->first_note));
  for (std::size_t i = 0; i < lines->size(); ++i) {
    // Each line spans the full bar, so a backup of that length returns to its start. Three lines
    // need two backups, and none follows the last.
    if (i > 0) rewritten.emplace_back(Backup{bar_length});
    rewritten.insert(rewritten.end(), (*lines)[i].begin(), (*lines)[i].end());
  }
  // What stood before the first note and after the last is carried over unchanged around the new
  // lines.
  rewritten.insert(rewritten.end(), old.begin() + static_cast<std::ptrdiff_t>(table->last_note) + 1, old.end());
  measure.elements = std::move(rewritten);
  return true;
}

}  // namespace kyv::musicxml::stem_voices
