/*
 * Breaks one written bar into timed events per staff and derives voice lengths, voice numbers and
 * tuplet brackets from such events. read_bar_events walks the bar with a running position and
 * gives up on the whole bar as soon as it meets something it cannot place, so a caller gets a
 * complete table or none; voice_totals and lowest_voice_number then query one staff of that table.
 * Bracketing works the same way: mark_tuplet_brackets reduces each event to its leading note, asks
 * tuplet_bracket_types for a full grouping, and touches the notes only when there is one.
 */
#include "musicxml/stem_voices.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace kyv::musicxml::stem_voices {

namespace {

// Lies below the number of any real pitch, so a rest never compares as the higher of two events.
constexpr std::int32_t kRestPitch = std::numeric_limits<std::int32_t>::min();

std::int32_t head_pitch(const Note& n) { return n.pitch ? pitch_number(*n.pitch) : kRestPitch; }

}  // namespace

std::int32_t pitch_number(const Pitch& pitch) {
  static constexpr struct {
    const char* step;
    std::int32_t semitone;
  } kSteps[] = {{"C", 0}, {"D", 2}, {"E", 4}, {"F", 5}, {"G", 7}, {"A", 9}};
  // Stands for B and for any step the table lacks. B flat in octave 4 gives 11 + 48 - 1 = 58.
  std::int32_t semitone = 11;
  for (const auto& s : kSteps)
    if (pitch.step == s.step) semitone = s.semitone;
  return semitone + 12 * pitch.octave + pitch.alter.value_or(0);
}

std::optional<BarEvents> read_bar_events(const Measure& measure, bool rider_rest_line) {
  const auto& el = measure.elements;
  auto is_note = [](const MeasureElement& e) { return std::holds_alternative<Note>(e); };
  const auto first = std::find_if(el.begin(), el.end(), is_note);
  if (first == el.end()) return std::nullopt;
  const auto last = std::find_if(el.rbegin(), el.rend(), is_note);
  BarEvents table;
  table.first_note = static_cast<std::size_t>(first - el.begin());
  // Counting back from rend() gives a one-based place, hence the - 1: with five elements and the
  // last note at index 3, the distance is 4.
  table.last_note = static_cast<std::size_t>(el.rend() - last) - 1;
  // Starts at 0 on the first note, so a forward written before that note does not shift the
  // onsets.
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
    // Any element here that is not a note, forward or backup makes the bar unreadable, as do grace
    // and unpitched notes.
    if (n == nullptr || n->grace || n->unpitched) return std::nullopt;
    if (!n->chord) {
      // A missing duration counts as 0 and is refused too, which is what allows the plain
      // dereferences of the duration below.
      if (n->duration.value_or(0) < 1) return std::nullopt;
      auto staff = std::find_if(table.staffs.begin(), table.staffs.end(),
                                [&](const StaffEvents& s) { return s.staff == n->staff; });
      if (staff == table.staffs.end()) {
        table.staffs.push_back(StaffEvents{n->staff, {}, {}, {}, {}});
        table.notes.emplace_back();
        staff = table.staffs.end() - 1;
      }
      // Staffs and notes grow in step, so one index serves both; an index also stays valid when a
      // later staff makes the vectors reallocate, unlike an iterator.
      const std::size_t k = static_cast<std::size_t>(staff - table.staffs.begin());
      const std::int32_t p = head_pitch(*n);
      staff->events.push_back({position, *n->duration, p, {static_cast<std::int32_t>(n->stem)}, {p}});
      staff->voices.push_back(n->voice);
      staff->rests.push_back(n->rest.has_value());
      // Once the rider list exists it must keep one entry per event; while it is empty, no event
      // is a rider.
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
    // A chord member may join only the newest event of the current staff, in the same voice, and
    // only if that event is not a rest. After a rider rest the newest event is that rest, so a
    // further chord member makes the bar unreadable.
    const bool same_line = n->staff == staff.staff && n->voice == staff.voices[e] && !staff.rests[e];
    if (rider_rest_line && n->rest && same_line && n->duration.value_or(0) > 0) {
      // The first rider fills in false for all events before it, so its own true lands at its own
      // index.
      staff.riders.resize(staff.events.size(), false);
      const std::int64_t onset = last_event.onset;
      staff.events.push_back({onset, *n->duration, kRestPitch, {static_cast<std::int32_t>(n->stem)}, {kRestPitch}});
      staff.voices.push_back(n->voice);
      staff.rests.push_back(true);
      staff.riders.push_back(true);
      Note rider = *n;
      // The rider becomes the lead of an event of its own, at the onset of the chord it was
      // written in, and the position does not advance.
      rider.chord = false;
      table.notes[*current].push_back({rider});
      continue;
    }
    if (!same_line || n->rest) return std::nullopt;
    const std::int32_t p = head_pitch(*n);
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
    // Skipped only after its voice is listed: a rider sounds alongside its chord, and adding its
    // length would count the same time twice.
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
    // The number must use up the whole text, so "2a" is passed over, as are empty and negative
    // voices.
    if (error != std::errc() || end != v.data() + v.size() || v.empty() || v.front() == '-') continue;
    if (!lowest || value < *lowest) lowest = value;
  }
  return lowest;
}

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
    // The length as written, before the tuplet shortens it: 4 divisions in a 3:2 triplet are 4 * 3
    // / 2 = 6. The remainder test above keeps this exact.
    const std::int64_t nominal = e.duration * e.actual / e.normal;
    if (!group) {
      group = Open{i, e.actual, e.normal, nominal, nominal};
    } else {
      if (e.actual != group->actual || e.normal != group->normal) return std::nullopt;
      group->sum += nominal;
      group->shortest = std::min(group->shortest, nominal);
    }
    // A group is full when it holds as many of its shortest value as the ratio names. In 3:2,
    // lengths 8 and 4 become 12 and 6: after the first, 12 is not 3 * 12; after the second, 18
    // equals 3 * 6 and the group closes.
    if (group->sum == group->actual * group->shortest) {
      // A group filled by a single event, such as one of zero length, has no separate start and
      // stop, so the whole line is refused.
      if (group->first == i) return std::nullopt;
      out[group->first] = "start";
      out[i] = "stop";
      group.reset();
    }
  }
  if (group) return std::nullopt;
  return out;
}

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
  // Without a full grouping the brackets already on the notes stay as they are.
  if (!types) return;
  std::string bracket;
  std::string show_number;
  bool found = false;
  for (const std::vector<Note>& event : line)
    for (const Note& n : event)
      if (!found && !n.notations.tuplets.empty()) {
        // The style of the first tuplet found is copied out before the clearing below and then
        // given to all new brackets.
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

// Until the stem-line rules and the bar re-layout are built, every bar keeps
// the voices it was written with.
bool voice_bar(Measure&, std::int64_t, const StemSwitches&) { return false; }

}  // namespace kyv::musicxml::stem_voices
