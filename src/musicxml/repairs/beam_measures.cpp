/*
 * Computes the beams of every note anew from position, meter and printed beams. For each measure
 * the notes become a flat list of events, split into lanes by staff and voice; each lane is cut
 * into runs that share a beam, and each run is turned into begin, continue, end and hook marks.
 * Results travel by event index, so the event list must keep one entry per note in document order.
 * Divisions and time carry over from measure to measure, and without a usable beat grid a measure
 * ends up with no beams.
 */
#include "musicxml/repairs/beam_measures.hpp"

#include <algorithm>
#include <utility>

#include "musicxml/repairs/bar_rests.hpp"
#include "musicxml/repairs/repair_passes.hpp"

namespace kyv::musicxml {

namespace {

// Plain division rounds toward 0, which would put positions -1 and 1 in the same beat of 4;
// rounding down gives -1 and 0.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Two missing ratios do not count as the same one, so this holds just between two notes that both
// carry a ratio.
bool same_modification(const std::optional<TimeModification>& a, const std::optional<TimeModification>& b) {
  return a && b && a->actual_notes == b->actual_notes && a->normal_notes == b->normal_notes;
}

std::int64_t end_of(const BeamEvent& e) { return e.onset + e.duration; }

}  // namespace

// Quarters, longer notes and unknown or empty types give 0, which is_beamable takes as a note
// without beams.
std::int32_t beam_count(const std::string& type) {
  static const std::pair<const char*, std::int32_t> kCounts[] = {{"eighth", 1}, {"16th", 2},  {"32nd", 3},
                                                                 {"64th", 4},   {"128th", 5}, {"256th", 6}};
  for (const auto& [name, count] : kCounts)
    if (type == name) return count;
  return 0;
}

std::vector<BeamEvent> beam_events(const Measure& measure) {
  std::vector<BeamEvent> events;
  std::int64_t position = 0;
  std::int64_t last_onset = 0;
  std::vector<std::int32_t> clef_staves;  // one entry per clef change, its staff
  for (const MeasureElement& e : measure.elements) {
    if (const Forward* f = std::get_if<Forward>(&e)) position += f->duration;
    if (const Backup* b = std::get_if<Backup>(&e)) position -= b->duration;
    if (const Attributes* a = std::get_if<Attributes>(&e)) {
      // Two clefs for one staff within the same attributes count as one change, so each staff
      // appears once here.
      std::vector<std::int32_t> staves;
      for (const Clef& c : a->clefs)
        if (std::find(staves.begin(), staves.end(), c.number) == staves.end()) staves.push_back(c.number);
      clef_staves.insert(clef_staves.end(), staves.begin(), staves.end());
    }
    const Note* n = std::get_if<Note>(&e);
    if (n == nullptr) continue;
    BeamEvent ev;
    ev.duration = n->grace ? 0 : n->duration.value_or(0);
    // A chord member sounds with the note before it, whose onset was kept when the position moved
    // on.
    ev.onset = n->chord ? last_onset : position;
    ev.beam_count = beam_count(n->type);
    ev.rest = n->rest.has_value();
    ev.chord = n->chord;
    ev.grace = n->grace;
    ev.two_note_tremolo =
        n->notations.ornaments && n->notations.ornaments->tremolo && n->notations.ornaments->tremolo->type != "single";
    ev.staff = n->staff;
    ev.voice = n->voice;
    ev.time_modification = n->time_modification;
    // The number of clef changes so far on the note's own staff. Two notes of a staff with equal
    // counts have no clef change between them, which is what the run builders test.
    ev.clef_epoch = std::int32_t(std::count(clef_staves.begin(), clef_staves.end(), n->staff));
    ev.printed_beam = n->printed_beam;
    if (!n->chord) {
      last_onset = position;
      position += ev.duration;
    }
    // Rests, grace notes and chord members get an entry too; leaving one out would shift every
    // later note's beams in beam_measures.
    events.push_back(std::move(ev));
  }
  return events;
}

bool is_beamable(const BeamEvent& event) { return event.beam_count >= 1 && !event.rest && !event.two_note_tremolo; }

// Chord members are skipped, so a chord is represented by its first note and that note alone
// receives the beams. Lanes come in order of first appearance.
std::vector<std::vector<std::size_t>> beam_lanes(const std::vector<BeamEvent>& events) {
  std::vector<std::pair<std::int32_t, std::string>> keys;
  std::vector<std::vector<std::size_t>> lanes;
  for (std::size_t i = 0; i < events.size(); ++i) {
    if (events[i].chord) continue;
    const std::pair<std::int32_t, std::string> key{events[i].staff, events[i].voice};
    const auto at = std::find(keys.begin(), keys.end(), key);
    if (at == keys.end()) {
      keys.push_back(key);
      lanes.push_back({i});
    } else {
      lanes[std::size_t(at - keys.begin())].push_back(i);
    }
  }
  return lanes;
}

// Numbers the tuplets of a lane, none for notes without a ratio. A group closes once it holds
// actual_notes members, so six triplet eighths in a row become 0, 0, 0, 1, 1, 1; a gap or another
// ratio also starts a new group.
std::vector<std::optional<std::size_t>> tuplet_groups(const std::vector<BeamEvent>& events,
                                                      const std::vector<std::size_t>& lane) {
  std::vector<std::optional<std::size_t>> groups(lane.size());
  std::vector<std::size_t> sizes;
  for (std::size_t k = 0; k < lane.size(); ++k) {
    const BeamEvent& e = events[lane[k]];
    if (!e.time_modification) continue;
    if (k > 0 && groups[k - 1]) {
      const BeamEvent& prev = events[lane[k - 1]];
      if (same_modification(prev.time_modification, e.time_modification) && end_of(prev) == e.onset &&
          std::int64_t(sizes[*groups[k - 1]]) < e.time_modification->actual_notes) {
        groups[k] = groups[k - 1];
        ++sizes[*groups[k]];
        continue;
      }
    }
    groups[k] = sizes.size();
    sizes.push_back(1);
  }
  return groups;
}

std::vector<std::vector<std::size_t>> beat_runs(const std::vector<BeamEvent>& events,
                                                const std::vector<std::size_t>& lane, const BeatGrid& grid) {
  // Grace notes are taken out first, so one standing between two eighths does not break their
  // beam. The tuplet numbers are indexed by this list, not by the lane.
  std::vector<std::size_t> timed;
  for (std::size_t i : lane)
    if (!events[i].grace) timed.push_back(i);
  const std::vector<std::optional<std::size_t>> tuplets = tuplet_groups(events, timed);
  std::vector<std::vector<std::size_t>> runs;
  std::vector<std::size_t> run;
  const auto close = [&] {
    // A run of one note has nothing to join and gets no beam.
    if (run.size() >= 2) runs.push_back(run);
    run.clear();
  };
  for (std::size_t k = 0; k < timed.size(); ++k) {
    const BeamEvent& e = events[timed[k]];
    bool joins = false;
    if (!run.empty() && is_beamable(e)) {
      // A run that is not empty ends with the previous timed note, so testing against that
      // neighbour is enough.
      const BeamEvent& prev = events[timed[k - 1]];
      const bool same_tuplet = tuplets[k - 1] == tuplets[k];
      // The previous note's printed flag decides when present, yes or no. Without it a shared beat
      // or tuplet links the notes: at a beat of 2, eighths at 0, 1, 2, 3 fall in beats 0, 0, 1, 1
      // and make two runs. Under senza misura only a printed beam links.
      bool linked = prev.printed_beam == true;
      if (!prev.printed_beam && !grid.senza && grid.beat_length > 0)
        linked = tuplets[k].has_value() || floor_div(prev.onset + grid.offset, grid.beat_length) ==
                                               floor_div(e.onset + grid.offset, grid.beat_length);
      joins = end_of(prev) == e.onset && prev.clef_epoch == e.clef_epoch && same_tuplet && linked;
    }
    if (joins) {
      run.push_back(timed[k]);
      continue;
    }
    // The note that failed to join may still open the next run, so the old one is closed before it
    // is added.
    close();
    if (is_beamable(e)) run.push_back(timed[k]);
  }
  close();
  return runs;
}

std::vector<std::vector<std::size_t>> grace_runs(const std::vector<BeamEvent>& events,
                                                 const std::vector<std::size_t>& lane) {
  std::vector<std::vector<std::size_t>> runs;
  std::vector<std::size_t> run;
  const auto close = [&] {
    // One unbeamable grace note drops the whole run; it is not split around that note.
    if (run.size() >= 2 && std::all_of(run.begin(), run.end(), [&](std::size_t i) { return is_beamable(events[i]); }))
      runs.push_back(run);
    run.clear();
  };
  for (std::size_t i : lane) {
    if (!events[i].grace) {
      close();
      continue;
    }
    if (!run.empty() && events[run.back()].clef_epoch != events[i].clef_epoch) close();
    run.push_back(i);
  }
  close();
  return runs;
}

std::vector<std::vector<Beam>> run_beams(const std::vector<BeamEvent>& events, const std::vector<std::size_t>& run,
                                         std::int64_t divisions) {
  std::vector<std::vector<Beam>> out(run.size());
  if (run.empty()) return out;
  std::int32_t levels = 0;
  for (std::size_t i : run) levels = std::max(levels, events[i].beam_count);
  // The first beam spans the whole run. This relies on runs of two notes or more, which both run
  // builders ensure; a single note would get a begin without an end.
  for (std::size_t k = 0; k < run.size(); ++k)
    out[k].push_back(Beam{1, k == 0 ? BeamValue::begin : k + 1 == run.size() ? BeamValue::end : BeamValue::continue_});
  for (std::int32_t j = 2; j <= levels; ++j) {
    std::size_t k = 0;
    while (k < run.size()) {
      if (events[run[k]].beam_count < j) {
        ++k;
        continue;
      }
      std::size_t last = k;
      while (last + 1 < run.size() && events[run[last + 1]].beam_count >= j) ++last;
      // Neighbours that all need level j share a beam there; a note standing alone at that level
      // gets a hook instead.
      if (last > k) {
        for (std::size_t x = k; x <= last; ++x)
          out[x].push_back(Beam{j, x == k ? BeamValue::begin : x == last ? BeamValue::end : BeamValue::continue_});
      } else {
        BeamValue hook = BeamValue::backward_hook;
        // Inside a run the hook follows the position. At 4 divisions and level 2 the unit is 4 / 2
        // = 2: a 16th at 2 starts on a unit and points forward, a 16th at 3 points back to the
        // dotted eighth before it. The test for 0 guards the remainder when divisions are 0.
        const std::int64_t step = std::int64_t(1) << (j - 1);
        if (k == 0)
          hook = BeamValue::forward_hook;
        else if (k + 1 == run.size())
          hook = BeamValue::backward_hook;
        else if (divisions % step == 0 && divisions / step != 0 &&
                 (events[run[k]].onset - events[run[0]].onset) % (divisions / step) == 0)
          hook = BeamValue::forward_hook;
        out[k].push_back(Beam{j, hook});
      }
      k = last + 1;
    }
  }
  return out;
}

std::vector<std::vector<Beam>> beam_lists(const std::vector<BeamEvent>& events, const std::optional<BeatGrid>& grid) {
  std::vector<std::vector<Beam>> lists(events.size());
  if (!grid) return lists;
  for (const std::vector<std::size_t>& lane : beam_lanes(events)) {
    std::vector<std::vector<std::size_t>> runs = beat_runs(events, lane, *grid);
    // Grace and timed runs of a lane have no event in common, and lanes do not overlap, so no list
    // is written twice.
    for (std::vector<std::size_t>& r : grace_runs(events, lane)) runs.push_back(std::move(r));
    for (const std::vector<std::size_t>& run : runs) {
      std::vector<std::vector<Beam>> beams = run_beams(events, run, grid->divisions);
      for (std::size_t k = 0; k < run.size(); ++k) lists[run[k]] = std::move(beams[k]);
    }
  }
  return lists;
}

std::optional<BeatGrid> beat_grid(const Measure& measure, const std::vector<BeamEvent>& events,
                                  const std::optional<std::int64_t>& divisions, const std::optional<Time>& time,
                                  bool senza_printed_beams) {
  if (!time || !divisions) return std::nullopt;
  std::int64_t reach = 0;
  for (const BeamEvent& e : events) reach = std::max(reach, end_of(e));
  if (!time->senza_misura) {
    const std::optional<std::int64_t> beats = parse_integer(time->beats);
    const std::optional<std::int64_t> beat_type = parse_integer(time->beat_type);
    if (!beats || !beat_type || *beats < 1 || *divisions < 1 || *beat_type < 1) return std::nullopt;
    std::int64_t whole = 0;
    if (__builtin_mul_overflow(*divisions, 4, &whole) || whole % *beat_type != 0) return std::nullopt;
    const std::int64_t t = whole / *beat_type;
    std::int64_t bar = 0;
    if (__builtin_mul_overflow(t, *beats, &bar)) return std::nullopt;
    BeatGrid grid;
    // Beats in threes over eighths or shorter are grouped: 6/8 at 2 divisions has t = 1 and a beat
    // of 3, while 3/4 keeps its quarter, 2.
    grid.beat_length = (*beats % 3 == 0 && *beat_type >= 8) ? 3 * t : t;
    // A pickup is counted from the end of its bar. In 4/4 at 2 divisions the bar is 8; a reach of
    // 3 gives offset 5, so eighths at 0, 1, 2 stand at 5, 6, 7 and the last two share a beat.
    grid.offset = measure.implicit && reach > 0 && reach < bar ? bar - reach : 0;
    grid.divisions = *divisions;
    return grid;
  }
  if (!senza_printed_beams || *divisions < 1) return std::nullopt;
  // Without a meter the printed beams are the one guide, so a measure that has none on a beamable
  // main note gets no grid.
  const bool printed = std::any_of(events.begin(), events.end(), [](const BeamEvent& e) {
    return is_beamable(e) && !e.chord && !e.grace && e.printed_beam == true;
  });
  if (!printed) return std::nullopt;
  return BeatGrid{*divisions, 0, *divisions, true};
}

std::vector<Part> beam_measures(std::vector<Part> parts, bool senza_printed_beams) {
  for (Part& part : parts) {
    std::optional<std::int64_t> divisions;
    std::optional<Time> time;
    for (Measure& m : part.measures) {
      // The measure's attributes are read to the end before its beams are computed, so the last
      // time and divisions in it apply to the whole measure.
      for (const MeasureElement& e : m.elements)
        if (const Attributes* a = std::get_if<Attributes>(&e)) {
          if (a->divisions) divisions = a->divisions;
          if (a->time) time = a->time;
        }
      const std::vector<BeamEvent> events = beam_events(m);
      std::vector<std::vector<Beam>> lists =
          beam_lists(events, beat_grid(m, events, divisions, time, senza_printed_beams));
      std::size_t k = 0;
      for (MeasureElement& e : m.elements)
        if (Note* n = std::get_if<Note>(&e)) n->beams = std::move(lists[k++]);
    }
  }
  return parts;
}

}  // namespace kyv::musicxml
