/*
 * Walks one part's chord groups in order and turns each, by the rhythm token of its first symbol,
 * into elements of the one measure that is open. Tokens that end a bar go through close_measure,
 * which stores the measure and resets the signs and current attributes; the lane book and note
 * cursor restart later, at the next bar's first note group. The shared NoteContext carries key,
 * bar length and volta count from group to group, so the groups must come in score order. After
 * the walk, finish() runs the closing passes over all stored measures.
 */
#include "musicxml/streams/measures.hpp"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include "config/text_rules.hpp"
#include "music/edits.hpp"
#include "music/meter.hpp"
#include "musicxml/streams/bar_signs.hpp"
#include "musicxml/streams/finishing.hpp"
#include "musicxml/streams/notes.hpp"
#include "musicxml/streams/tokens.hpp"

namespace kyv::musicxml {

namespace {

using music::EncodedSymbol;
using music::Fraction;

bool parses_whole(const std::string& text, std::int32_t& value) {
  constexpr std::int32_t kNo = std::numeric_limits<std::int32_t>::min();
  value = config::whole_int_from_text(text.c_str(), kNo);
  return value != kNo;
}

// The walk over one part's groups; one measure is open at a time.
class Assembly {
 public:
  Assembly(const GeneratorContext& context, const std::vector<ChordGroup>& groups, NoteContext& notes,
           const PartFacts& facts, const std::optional<std::vector<Fraction>>& bar_lengths,
           std::optional<std::int32_t> staves)
      : context_(context),
        o_(context.options),
        groups_(groups),
        notes_(notes),
        facts_(facts),
        bar_lengths_(bar_lengths),
        opening_bar_(notes.bar_length) {
    measure_.number = "1";
    Attributes opening;
    // MusicXML counts divisions per quarter note, whole_divisions counts them per whole note: 48
    // gives 12. A remainder would be dropped, so whole_divisions has to be a multiple of 4.
    opening.divisions = notes.whole_divisions / 4;
    opening.staves = staves;
    if (facts.percussion) {
      opening.clefs.push_back(percussion_clef());
      opening.staff_lines = 1;
    } else if (staves) {
      const std::string& symbol = context.part_symbols.for_part(facts.index);
      if (!symbol.empty()) opening.part_symbol = symbol;
    }
    measure_.elements.emplace_back(std::move(opening));
    // The opening attributes are element 0, so a key or time signature read before any clef is
    // written into them. A clef group appends its own element, which then becomes the current one.
    current_ = 0;
  }

  std::vector<Measure> run() {
    for (std::size_t g = 0; g < groups_.size(); ++g) {
      const ChordGroup& group = groups_[g];
      if (group.symbols.empty()) continue;
      // The index counts empty groups too. It must be set before dispatch, because
      // build_note_or_rest looks up sign_decisions by this column.
      notes_.column = g;
      if (settle_signs_ && notes_.bar_signs_on) {
        settle_bar_signs(context_, groups_, g, notes_, facts_.index, counter_);
        settle_signs_ = false;
      }
      dispatch(group);
    }
    return finish();
  }

 private:
  void dispatch(const ChordGroup& group) {
    const EncodedSymbol& leader = group.symbols.front();
    const std::string& token = leader.rhythm;
    const std::int32_t octave = facts_.track.clef_octave;
    if (music::is_note_token(token) || music::is_rest_token(token)) {
      note_group(group, octave);
    } else if (token == "newline") {
      // The number of finished measures is the index the open one will get when stored. finish()
      // ignores a mark past the last measure.
      new_systems_.insert(finished_.size());
    } else if (token.starts_with("clef")) {
      if (facts_.percussion) return;
      // A new element is forced because a clef may change inside a bar: put into the bar's earlier
      // attributes, it would apply to notes already written.
      Attributes& a = open_attributes(measure_, current_, true, false);
      for (const EncodedSymbol& m : group.symbols)
        if (m.rhythm.starts_with("clef")) {
          a.clefs.push_back(clef_of_symbol(m, octave));
          clef_in_force_[staff_of_symbol(m)] = m.rhythm;
        }
    } else if (token.starts_with("keySignature")) {
      if (facts_.percussion) return;
      const std::int32_t fifths = number_after_underscore(leader);
      open_attributes(measure_, current_, false, false).key_fifths = fifths;
      notes_.key_fifths = fifths;
    } else if (token.starts_with("timeSignature")) {
      if (!facts_.senza) time_signature(leader);
    } else if (token.find("barline") != std::string::npos) {
      // A plain bar line is the measure's own end: no barline element, which
      // would be one without a bar style.
      if (leader.marked_bar_line)
        barline_at(measure_, "right").bar_style = "dotted";
      else if (token != "barline")
        barline_at(measure_, "right").bar_style = bar_style_of_token(token);
      close_measure();
    } else if (token == "repeatEnd") {
      barline_at(measure_, "right").repeat = "backward";
      close_measure();
    } else if (token == "repeatStart") {
      // Closing comes first so that the repeat lands on the left of the new bar, not of the one
      // just ended.
      close_measure();
      barline_at(measure_, "left").repeat = "forward";
    } else if (token == "repeatEndStart") {
      barline_at(measure_, "right").repeat = "backward";
      close_measure();
      barline_at(measure_, "left").repeat = "forward";
    } else if (token.starts_with("voltaStart")) {
      // A volta that starts in the bar after the last marked one continues the count. With volta 1
      // stopped in bar 4, a start in bar 5 finds 4 + 1 == 5 and gets number 2; a start in bar 9
      // gets 1 again.
      const std::int32_t n = notes_.volta_measure + 1 == counter_ ? notes_.volta_number + 1 : 1;
      notes_.volta_number = n;
      notes_.volta_measure = counter_;
      barline_at(measure_, "left").ending = ending_of_token(token, n);
    } else if (token.starts_with("voltaStop") || token.starts_with("voltaDiscontinue")) {
      notes_.volta_measure = counter_;
      barline_at(measure_, "right").ending = ending_of_token(token, notes_.volta_number);
    } else {
      std::fprintf(stderr, "Symbol isn't supported yet %s\n", music::symbol_text(leader).c_str());
    }
  }

  void time_signature(const EncodedSymbol& leader) {
    const bool meter_changes = o_.meter_changes;
    // Each time signature uses up one length, even when the repeat check below writes nothing, so
    // that next_length_ keeps pace with the sections. Once the lengths run out, the last one stays
    // in force.
    if (meter_changes && bar_lengths_ && next_length_ < bar_lengths_->size())
      notes_.bar_length = (*bar_lengths_)[next_length_++];
    Time time = time_of_symbol(leader, notes_);
    std::int32_t beats = 0;
    std::int32_t beat_type = 0;
    if (meter_changes && parses_whole(time.beats, beats) && parses_whole(time.beat_type, beat_type)) {
      const std::int64_t snapped = music::snap_beats(beats, beat_type);
      if (snapped != beats) {
        time.beats = std::to_string(snapped);
        notes_.beats = snapped;
      }
    }
    // Compared after snapping, so two signatures that snap to the same meter give one element.
    // With meter changes off, repeated signatures are written again.
    if (meter_changes && last_time_ && last_time_->beats == time.beats && last_time_->beat_type == time.beat_type)
      return;
    open_attributes(measure_, current_, false, facts_.percussion).time = time;
    last_time_ = time;
  }

  void note_group(const ChordGroup& group, std::int32_t octave) {
    if (group.symbols.size() == 1 && group.symbols.front().rhythm.ends_with('m')) {
      open_attributes(measure_, current_, false, facts_.percussion).multiple_rest =
          count_after_underscore(group.symbols.front());
      return;
    }
    // Onsets and lanes count from the start of the bar, so both restart at its first note group.
    // The empty optional makes the part's very first group restart them too.
    if (last_note_measure_ != counter_) {
      book_ = LaneBook{};
      cursor_ = Fraction();
      last_note_measure_ = counter_;
    }
    std::vector<ChordGroup> halves = split_chord_by_staff(group);
    // split_chord_by_staff copies the tuplet mark to both halves; left on the second, it would be
    // written twice for one chord.
    for (std::size_t h = 1; h < halves.size(); ++h) halves[h].tuplet.clear();
    const Fraction s = shortest_duration(group);
    const Fraction step = group.advance.value_or(s);
    // Example with a bar length of 1 and a quarter-note chord: the cursor stands at 1 and some
    // lane became free at 3/4. A backup of 1/4 puts the cursor at 3/4, the chord fills that lane's
    // gap, and a step of 1/4 brings the cursor back to 1. Without such a lane the cursor stays
    // where it is.
    if (halves.size() == 1 && s > 0 && cursor_ == notes_.bar_length && cursor_ >= s && all_plain_notes_of(group, s)) {
      // The bar is full: a chord that starts where a lane stands one chord
      // back belongs over the bar's last chord, not after it.
      const auto ends = book_.lane_ends.find(staff_of_symbol(halves.front().symbols.front()));
      if (ends != book_.lane_ends.end() &&
          std::find(ends->second.begin(), ends->second.end(), cursor_ - s) != ends->second.end()) {
        cursor_ -= s;
        measure_.elements.emplace_back(Backup{length_in_divisions(s, notes_.whole_divisions)});
      }
    }
    // The line moves on with the last half that writes a note: a half of
    // symbols without a length writes nothing and could not carry it.
    std::size_t mover = halves.size() - 1;
    while (mover > 0 && !has_length(halves[mover])) --mover;
    for (std::size_t h = 0; h < halves.size(); ++h) {
      // With an advance of zero, chord_elements backs up over everything the half wrote, so the
      // next half starts at the same onset.
      const Fraction advance = h == mover ? step : Fraction();
      // the staff's octave sounds under its treble clef, not under a clef it
      // changes to inside a line
      const std::int32_t staff = staff_of_symbol(halves[h].symbols.front());
      const auto clef = clef_in_force_.find(staff);
      const std::int32_t shift = clef == clef_in_force_.end() || clef->second == "clef_G2" ? octave : 0;
      std::vector<MeasureElement> elements =
          chord_elements(context_, halves[h], notes_, advance, book_, staff, cursor_, shift);
      std::move(elements.begin(), elements.end(), std::back_inserter(measure_.elements));
    }
    cursor_ += step;
  }

  static bool has_length(const ChordGroup& half) {
    return std::any_of(half.symbols.begin(), half.symbols.end(),
                       [](const EncodedSymbol& m) { return music::duration_of(m).has_value(); });
  }

  // Rests, graces (a G in the rhythm) and members of another length rule the chord out: stepping
  // back by s fits only a chord that lasts s throughout.
  static bool all_plain_notes_of(const ChordGroup& group, const Fraction& s) {
    return std::all_of(group.symbols.begin(), group.symbols.end(), [&](const EncodedSymbol& m) {
      const std::optional<Fraction> length = music::length_of(m);
      return music::is_note_token(m.rhythm) && m.rhythm.find('G') == std::string::npos && length && *length == s;
    });
  }

  // sign_memory is emptied because a sign holds only to the end of its bar. current_ is an index
  // into the old measure's elements and would name a wrong or absent element in the new one. The
  // counter goes up before the new measure takes its number.
  void close_measure() {
    finished_.push_back(std::move(measure_));
    ++counter_;
    measure_ = Measure{};
    measure_.number = std::to_string(counter_);
    notes_.sign_memory.clear();
    current_.reset();
    settle_signs_ = true;
  }

  std::vector<Measure> finish() {
    // After a final bar line the open measure is empty and is dropped. The first measure holds its
    // opening attributes, so a part without groups still yields one measure.
    if (!measure_.elements.empty()) finished_.push_back(std::move(measure_));
    const SungFlags& sung = facts_.sung;
    const bool pair_half = facts_.request.slot != divisi::PageLedger::kNoSlot;
    if (o_.voices_by_stem)
      apply_stem_voices(finished_, notes_.whole_divisions, opening_bar_, stem_switches(o_, sung, pair_half),
                        facts_.senza && o_.senza_own_bar);
    for (Measure& m : finished_) regroup_voices(m);
    for (const std::size_t i : new_systems_)
      if (i < finished_.size())
        finished_[i].elements.insert(finished_[i].elements.begin(), MeasureElement(Print{"yes"}));
    if (!facts_.percussion) divisi_split();
    mark_pickup_measure(finished_);
    return std::move(finished_);
  }

  // Counts given in the request take precedence over the ledger's. Otherwise the part's ledger
  // slot is used, and an index past the slot list counts as no slot. Without a slot the split
  // still runs, with null counts, unless the ledger is gathering.
  void divisi_split() {
    const divisi::DivisiRequest& request = facts_.request;
    divisi::LedgerEntry* counts = nullptr;
    bool gathering = false;
    bool run = true;
    if (request.counts != nullptr) {
      counts = request.counts;
      gathering = request.gather;
    } else if (divisi::PageLedger* ledger = facts_.ledger) {
      const std::uint64_t slot =
          facts_.index < ledger->slots.size() ? ledger->slots[facts_.index] : divisi::PageLedger::kNoSlot;
      if (slot != divisi::PageLedger::kNoSlot) {
        counts = &ledger->entries[slot];
        gathering = ledger->gathering;
      } else if (ledger->gathering) {
        run = false;  // a part without a slot has nothing to pool
      }
    }
    bool split = false;
    if (run) {
      const SungFlags& w = facts_.sung;
      const std::uint32_t flags = (facts_.sole ? divisi::kSole : 0u) | (w.own ? divisi::kSung : 0u) |
                                  (w.above ? divisi::kAbove : 0u) | (w.fused ? divisi::kFused : 0u);
      split = divisi::split_divisi(finished_, notes_.whole_divisions, flags, request.slot, counts, gathering,
                                   context_.diagnostics.divisi_split_debug, o_);
    }
    // Written even when the split did not run, so the caller then reads 0 and not an old value.
    if (request.result != nullptr) *request.result = split ? 1 : 0;
  }

  const GeneratorContext& context_;
  const config::MusicXmlOptions& o_;
  const std::vector<ChordGroup>& groups_;
  NoteContext& notes_;
  const PartFacts& facts_;
  const std::optional<std::vector<Fraction>>& bar_lengths_;
  // A copy, because time_signature overwrites notes_.bar_length during the walk and
  // apply_stem_voices is given the length the part began with.
  const Fraction opening_bar_;

  std::vector<Measure> finished_;
  Measure measure_;
  int counter_ = 1;
  // An index and not a pointer, since the element vector may reallocate as notes are added.
  std::optional<std::size_t> current_;
  Fraction cursor_;
  LaneBook book_;
  std::optional<int> last_note_measure_;
  std::optional<Time> last_time_;
  std::size_t next_length_ = 0;
  std::set<std::size_t> new_systems_;
  bool settle_signs_ = true;
  std::map<std::int32_t, std::string> clef_in_force_;  // by staff: the last clef token read
};

}  // namespace

Attributes& open_attributes(Measure& measure, std::optional<std::size_t>& current, bool force_new, bool percussion) {
  if (force_new || !current) {
    Attributes a;
    if (percussion) a.staff_lines = 1;
    measure.elements.emplace_back(std::move(a));
    current = measure.elements.size() - 1;
  }
  return std::get<Attributes>(measure.elements[*current]);
}

// Reuse joins marks at one place into one element: "voltaStop" creates the right bar line with its
// ending, then "repeatEnd" finds it and adds the repeat. The returned reference holds only until
// the measure gets another element.
Barline& barline_at(Measure& measure, const std::string& location) {
  for (auto e = measure.elements.rbegin(); e != measure.elements.rend(); ++e)
    if (Barline* b = std::get_if<Barline>(&*e); b != nullptr && b->location == location) return *b;
  measure.elements.emplace_back(Barline{location, std::nullopt, std::nullopt, std::nullopt});
  return std::get<Barline>(measure.elements.back());
}

std::vector<ChordGroup> split_chord_by_staff(const ChordGroup& group) {
  ChordGroup upper{{}, group.tuplet};
  ChordGroup other{{}, group.tuplet};
  for (const EncodedSymbol& m : group.symbols) (m.position == "upper" ? upper : other).symbols.push_back(m);
  std::vector<ChordGroup> halves;
  if (!upper.symbols.empty()) halves.push_back(std::move(upper));
  if (!other.symbols.empty()) halves.push_back(std::move(other));
  return halves;
}

// Three rungs depend on more than their option. sung.own turns off chord_by_stem and
// column_by_stem but is required for crossed_by_stem; sung.fused also turns off chord_by_stem.
// With column_choir_pair set, a pair half with sung.above loses column_by_stem.
stem_voices::StemSwitches stem_switches(const config::MusicXmlOptions& o, const SungFlags& sung, bool pair_half) {
  stem_voices::StemSwitches s;
  s.chord_by_stem = o.chord_by_stem && !sung.own && !sung.fused;
  s.column_by_stem = o.column_by_stem && !sung.own && !(o.column_choir_pair && pair_half && sung.above);
  s.rest_fills_line = o.rest_fills_line;
  s.echo_in_column = o.echo_in_column;
  s.crossed_by_stem = o.crossed_by_stem && sung.own;
  s.chord_settles = o.chord_settles;
  s.rider_rest_line = o.rider_rest_line;
  s.rest_by_time = o.rest_by_time;
  s.timed_heads = o.timed_heads;
  s.twin_in_chord = o.twin_in_chord;
  s.unison_by_stem = o.unison_by_stem;
  return s;
}

std::vector<Measure> assemble_part_measures(const GeneratorContext& context, const std::vector<ChordGroup>& groups,
                                            NoteContext& notes, const PartFacts& facts,
                                            const std::optional<std::vector<Fraction>>& bar_lengths,
                                            std::optional<std::int32_t> staves) {
  return Assembly(context, groups, notes, facts, bar_lengths, staves).run();
}

}  // namespace kyv::musicxml
