/*
 * Builds a part from a decoded stream in a fixed order: chord groups, hand clocks, tuplet marks,
 * timing, measures, then the time signature of the first measure. Hand clocks come first because
 * they can reorder the groups that the tuplet marks and the timing read. For each run of two-hand
 * groups, the time given by the interleaved columns is compared with the time each hand counts
 * alone, and the run is rewritten only when the two disagree and the hands last equally long.
 */
#include "musicxml/streams/staff_streams.hpp"

#include <algorithm>

#include "music/edits.hpp"
#include "music/meter.hpp"
#include "musicxml/streams/meter.hpp"
#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {

namespace {

using music::EncodedSymbol;
using music::Fraction;

// An empty group is refused explicitly, since all_of is true for no members. Each member must have
// a positive length, because both clocks advance by these lengths; a single member of another kind
// or position disqualifies the whole group.
bool is_two_hand_group(const ChordGroup& g) {
  return !g.symbols.empty() && std::all_of(g.symbols.begin(), g.symbols.end(), [](const EncodedSymbol& m) {
    const std::optional<Fraction> length = music::length_of(m);
    return music::is_note_or_rest(m) && m.rhythm.find('G') == std::string::npos &&
           (m.position == "upper" || m.position == "lower") && length && *length > 0;
  });
}

bool is_tuplet_group(const ChordGroup& g) {
  return std::any_of(g.symbols.begin(), g.symbols.end(), music::rhythm_needs_normalising);
}

// One hand's chords of a run, with the onsets the interleaved columns gave them.
struct Hand {
  // chords, groups, joint_onsets and own_onsets run in parallel: entry i of each describes the
  // same chord.
  std::vector<ChordGroup> chords;
  std::vector<std::size_t> groups;  // the run's group each chord came from
  std::vector<Fraction> joint_onsets;
  std::vector<Fraction> own_onsets;
  bool tuplets = false;  // every member in tuplets
  bool mixed = false;    // some members in tuplets, some not
  // Set when at least one chord's own onset differs from its joint onset.
  bool disagrees = false;
  // The time the hand's chords fill when played one after another by their shortest durations.
  Fraction total;
};

// Reads one hand under two clocks. The joint clock advances by every column's shortest duration,
// the own clock only by this hand's chords. Take a triplet of 1/12 notes over two 1/8 notes in the
// columns both, upper, lower, upper: the upper chords get joint onsets 0, 1/12 and 7/24 but own
// onsets 0, 1/12 and 1/6, so the hand disagrees. Empty when the hand has no chord in the run.
std::optional<Hand> read_hand(const std::vector<ChordGroup>& run, const std::string& name) {
  Hand hand;
  Fraction joint;
  for (std::size_t k = 0; k < run.size(); ++k) {
    const ChordGroup& g = run[k];
    ChordGroup chord{{}, ""};
    for (const EncodedSymbol& m : g.symbols)
      if (m.position == name) chord.symbols.push_back(m);
    if (!chord.symbols.empty()) {
      hand.chords.push_back(std::move(chord));
      hand.groups.push_back(k);
      hand.joint_onsets.push_back(joint);
    }
    // The joint clock also moves over columns without this hand, so this stands outside the test
    // for an empty chord.
    joint += shortest_duration(g);
  }
  if (hand.chords.empty()) return std::nullopt;
  std::size_t members = 0;
  std::size_t in_tuplets = 0;
  for (const ChordGroup& c : hand.chords)
    for (const EncodedSymbol& m : c.symbols) {
      ++members;
      in_tuplets += music::rhythm_needs_normalising(m) ? 1 : 0;
    }
  hand.mixed = in_tuplets != 0 && in_tuplets != members;
  // The hand has at least one member here, so equality cannot come from two zero counts.
  hand.tuplets = in_tuplets == members;
  Fraction own;
  for (std::size_t i = 0; i < hand.chords.size(); ++i) {
    if (own != hand.joint_onsets[i]) hand.disagrees = true;
    hand.own_onsets.push_back(own);
    own += shortest_duration(hand.chords[i]);
  }
  hand.total = own;
  return hand;
}

// A quarter and every length a member of the groups lasts: the divisions
// must hold each of them whole, not only each chord's shortest, or a longer
// member of another tuplet (or a member beside a grace note) would lose time.
std::vector<Fraction> timed_lengths(const std::vector<ChordGroup>& groups) {
  // The quarter keeps the list from being empty when no group has a timed member.
  std::vector<Fraction> lengths{Fraction(1, 4)};
  for (const ChordGroup& g : groups)
    for (const EncodedSymbol& m : g.symbols) {
      if (!music::is_note_or_rest(m)) continue;
      const std::optional<Fraction> l = music::length_of(m);
      if (l && *l > 0) lengths.push_back(*l);
    }
  return lengths;
}

// Sections are matched by position, so page lengths of another count cannot be assigned to the
// part's sections and are dropped.
std::optional<std::vector<Fraction>> page_lengths_for(const std::optional<std::vector<Fraction>>& page,
                                                      std::size_t own_count) {
  if (page && page->size() == own_count) return page;
  return std::nullopt;
}

// The hands' own clocks keep the page's columns: a column holding both hands
// starts at one time in each, a column further right starts later, and some
// column past the first holds both hands (the page ties the clocks there).
bool columns_keep_own_clocks(const Hand& upper, const Hand& lower, std::size_t groups) {
  std::vector<std::optional<Fraction>> onset(groups);
  bool tied = false;
  for (const Hand* hand : {&upper, &lower})
    for (std::size_t i = 0; i < hand->chords.size(); ++i) {
      std::optional<Fraction>& at = onset[hand->groups[i]];
      if (at) {
        if (*at != hand->own_onsets[i]) return false;
        // A meeting in column 0 proves nothing, since each hand's first chord starts its own clock
        // at 0.
        tied = tied || hand->groups[i] > 0;
      }
      at = hand->own_onsets[i];
    }
  // Every column needs an onset, and the onsets must rise strictly; otherwise an advance computed
  // from them would be zero or negative.
  for (std::size_t k = 1; k < groups; ++k)
    if (!onset[k] || !onset[k - 1] || !(*onset[k - 1] < *onset[k])) return false;
  return tied;
}

}  // namespace

std::vector<ChordGroup> hands_in_sequence(const std::vector<ChordGroup>& run) {
  const std::optional<Hand> upper = read_hand(run, "upper");
  if (!upper) return {};
  const std::optional<Hand> lower = read_hand(run, "lower");
  if (!lower) return {};
  // With mixed hands ruled out, unequal tuplet flags mean that one hand is wholly in tuplets and
  // the other has none.
  if (upper->mixed || lower->mixed || upper->tuplets == lower->tuplets || upper->total != lower->total ||
      !(upper->disagrees || lower->disagrees))
    return {};
  std::vector<ChordGroup> out = upper->chords;
  out.insert(out.end(), lower->chords.begin(), lower->chords.end());
  return out;
}

// Example: the upper hand plays three 1/4 chords, the lower 3/8, 1/8 and 1/4, in the columns both,
// upper, lower, both. The own onsets are 0, 1/4, 3/8 and 1/2 with a total of 3/4, so the advances
// become 1/4, 1/8, 1/8 and 1/4. The joint clock would have put the last column at 5/8.
std::vector<ChordGroup> hands_by_own_clocks(const std::vector<ChordGroup>& run) {
  const std::optional<Hand> upper = read_hand(run, "upper");
  if (!upper) return {};
  const std::optional<Hand> lower = read_hand(run, "lower");
  if (!lower) return {};
  if (upper->total != lower->total || !(upper->disagrees || lower->disagrees) ||
      !columns_keep_own_clocks(*upper, *lower, run.size()))
    return {};
  std::vector<Fraction> onsets(run.size());
  // In a shared column the lower hand overwrites the upper's onset with an equal value, as
  // columns_keep_own_clocks has checked.
  for (const Hand* hand : {&*upper, &*lower})
    for (std::size_t i = 0; i < hand->chords.size(); ++i) onsets[hand->groups[i]] = hand->own_onsets[i];
  std::vector<ChordGroup> out = run;
  // The last column has no successor, so it runs to the hands' common total.
  for (std::size_t k = 0; k < out.size(); ++k)
    out[k].advance = (k + 1 < out.size() ? onsets[k + 1] : upper->total) - onsets[k];
  return out;
}

// Writing hand after hand is tried first; column advances are rewritten only when that does not
// apply. An empty run yields no rewriting and appends nothing.
void flush_hand_run(std::vector<ChordGroup>& out, std::vector<ChordGroup>& run) {
  std::vector<ChordGroup> rewritten = hands_in_sequence(run);
  if (rewritten.empty()) rewritten = hands_by_own_clocks(run);
  std::vector<ChordGroup>& chosen = rewritten.empty() ? run : rewritten;
  std::move(chosen.begin(), chosen.end(), std::back_inserter(out));
  // The groups of an unchanged run have been moved from, so they must be dropped before the next
  // run is collected.
  run.clear();
}

std::vector<ChordGroup> apply_hand_clocks(std::vector<ChordGroup> groups, bool on) {
  if (!on) return groups;
  std::vector<ChordGroup> out;
  std::vector<ChordGroup> run;
  for (ChordGroup& g : groups) {
    if (is_two_hand_group(g)) {
      run.push_back(std::move(g));
    } else {
      // The pending run goes out before the group that ended it, which keeps stream order.
      flush_hand_run(out, run);
      out.push_back(std::move(g));
    }
  }
  // A run that reaches the end of the groups has no later group to flush it.
  flush_hand_run(out, run);
  return out;
}

// With three actual notes, a run of seven tuplet groups gets brackets over groups 0 to 2 and 3 to
// 5; group 6 stays unmarked because a bracket needs two ends.
std::vector<ChordGroup> mark_tuplets(std::vector<ChordGroup> groups) {
  std::size_t i = 0;
  while (i < groups.size()) {
    if (!is_tuplet_group(groups[i])) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < groups.size() && is_tuplet_group(groups[j])) ++j;
    for (std::size_t k = i; k < j;) {
      // Three groups are assumed unless a member states its own tuplet count. The run's last group
      // is the limit in either case.
      std::size_t last = std::min(k + 2, j - 1);
      for (const EncodedSymbol& m : groups[k].symbols) {
        if (!music::rhythm_needs_normalising(m)) continue;
        const std::optional<music::Duration> d = music::duration_of(m);
        if (!d || d->tuplet.num <= 1) continue;
        // The count is cut to the groups left before the conversion, so a very large one cannot
        // overflow the sum below.
        const std::size_t span = std::size_t(std::min<std::int64_t>(d->tuplet.num, std::int64_t(j - k)));
        last = std::min(k + span - 1, j - 1);
        break;
      }
      if (last > k) {
        groups[k].tuplet = "start";
        groups[last].tuplet = "stop";
      }
      k = last + 1;
    }
    i = j;
  }
  return groups;
}

// The median bar is computed first because section_medians takes it as an argument.
PartTiming part_timing(const std::vector<ChordGroup>& groups) {
  PartTiming t;
  t.divisions = divisions_for(timed_lengths(groups));
  const std::vector<std::vector<Fraction>> sections = bar_lengths(groups);
  t.bar_length = music::median_length(sections);
  t.section_lengths = music::section_medians(sections, t.bar_length);
  return t;
}

// A bar is the sum of the shortest durations between two bar lines. Four 1/4 chords, two bar lines
// in a row and four more 1/4 chords give the bars 1 and 1: an empty bar is not counted.
// section_lengths stays empty.
PartTiming part_timing_single(const std::vector<ChordGroup>& groups) {
  std::vector<Fraction> bars;
  Fraction sum;
  for (const ChordGroup& g : groups) {
    if (starts_with_bar_line(g)) {
      if (sum > 0) bars.push_back(sum);
      sum = Fraction();
    } else if (const Fraction s = shortest_duration(g); s > 0) {
      sum += s;
    }
  }
  // The last bar counts even when no bar line closes it.
  if (sum > 0) bars.push_back(sum);
  PartTiming t;
  t.divisions = divisions_for(timed_lengths(groups));
  t.bar_length = music::median_length({bars});
  return t;
}

Part build_part_from_stream(const GeneratorContext& context, const music::SymbolStream& stream, const PartFacts& facts,
                            const std::optional<std::vector<Fraction>>& page_section_lengths,
                            std::optional<std::int64_t> beat_type) {
  const config::MusicXmlOptions& o = context.options;

  // The track's octave belongs to a staff printed in plain treble clef.
  PartFacts own = facts;
  const auto first_clef =
      std::find_if(stream.begin(), stream.end(), [](const EncodedSymbol& s) { return s.rhythm.starts_with("clef"); });
  // The octave is kept only if the first clef token in the stream is exactly clef_G2; a later one
  // does not count.
  if (first_clef == stream.end() || first_clef->rhythm != "clef_G2") own.track.clef_octave = 0;

  std::vector<ChordGroup> groups = mark_tuplets(apply_hand_clocks(musicxml::chord_groups(stream), o.hand_clocks));
  PartTiming timing = o.meter_changes ? part_timing(groups) : part_timing_single(groups);
  // The page's lengths replace the part's own before the measures are assembled from them.
  if (const auto page = page_lengths_for(page_section_lengths, timing.section_lengths.size()))
    timing.section_lengths = *page;

  NoteContext notes;
  notes.beats = 64;
  notes.whole_divisions = timing.divisions;
  notes.bar_length = timing.bar_length;
  notes.percussion = facts.percussion;
  notes.bar_signs_on = o.bar_signs && !facts.percussion;

  std::optional<std::int32_t> staves;
  // One symbol on staff 2 is enough to declare two staves; a percussion part never declares them
  // here.
  if (!facts.percussion &&
      std::any_of(stream.begin(), stream.end(), [](const EncodedSymbol& s) { return staff_of_symbol(s) == 2; }))
    staves = 2;

  const std::optional<std::vector<Fraction>> sections =
      o.meter_changes ? std::optional<std::vector<Fraction>>(timing.section_lengths) : std::nullopt;
  Part part{"P" + std::to_string(facts.index + 1),
            assemble_part_measures(context, groups, notes, own, sections, staves)};

  if (o.meter_changes && !part.measures.empty()) {
    std::vector<MeasureElement>& first = part.measures.front().elements;
    // The search runs backwards, so the time goes to the last Attributes of the first measure.
    // Without one, no time is written.
    const auto last_attributes = std::find_if(
        first.rbegin(), first.rend(), [](const MeasureElement& e) { return std::holds_alternative<Attributes>(e); });
    Attributes* target = last_attributes == first.rend() ? nullptr : &std::get<Attributes>(*last_attributes);
    // A senza-misura part replaces whatever time its target already holds, while an inferred time
    // is written only if no Attributes in the measure has one.
    if (facts.senza) {
      if (target != nullptr) target->time = Time{true, true, "", ""};
    } else {
      const bool has_time = std::any_of(first.begin(), first.end(), [](const MeasureElement& e) {
        const Attributes* a = std::get_if<Attributes>(&e);
        return a != nullptr && a->time;
      });
      // Without a usable beat type the unit is the bar's denominator, but at least 4: a bar of 3/8
      // gives 8, a bar of 3/4 or of one whole gives 4.
      if (!has_time && timing.bar_length > 0 && target != nullptr) {
        // A beat type that is not positive is a misread: the bar decides.
        const std::int64_t unit =
            beat_type && *beat_type > 0 ? *beat_type : std::max<std::int64_t>(4, timing.bar_length.den);
        // A bar shorter than one unit still counts as one beat.
        const std::int64_t count = std::max<std::int64_t>(1, music::units_in_length(timing.bar_length, unit));
        target->time = Time{false, false, std::to_string(music::snap_beats(count, unit)), std::to_string(unit)};
      }
    }
  }
  return part;
}

}  // namespace kyv::musicxml
