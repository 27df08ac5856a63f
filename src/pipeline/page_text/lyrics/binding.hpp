#pragma once
// The binding of a staff's syllables to its notes: the notes a part sings,
// read from the page's MusicXML by system and bar; the bar rows cut from
// them and the staff's printed columns; the least-cost binding of each row;
// the tied-note rule; the writing of the lyrics; and the trace of it all.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/run_options.hpp"
#include "pipeline/page_text/base/note_columns.hpp"
#include "pipeline/page_text/lyrics/binding_enums.hpp"
#include "pipeline/page_text/lyrics/row_syllables.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::score::musicxml_model {
struct Document;
struct PartView;
}  // namespace kyv::score::musicxml_model

namespace kyv::pipeline::page_text {

// One note of the page's document: part, measure, note within the measure.
struct NoteKey {
  std::uint64_t part = 0;
  std::uint64_t measure = 0;
  std::uint64_t index = 0;
  auto operator<=>(const NoteKey&) const = default;
};

struct NotePlace {
  double x = 0.0;
  bool from_ink_map = false;
  bool operator==(const NotePlace&) const = default;
};

struct BindNote {
  NoteKey key;
  std::optional<NotePlace> place;  // traced only, never used to bind
  std::int64_t duration = 0;
  std::uint64_t staff = 1;
  std::uint64_t slur_starts = 0;
  std::uint64_t slur_stops = 0;
  std::int64_t onset = 0;
  std::optional<std::int64_t> diatonic;
  bool operator==(const BindNote&) const = default;
};

struct BarRow {
  std::uint64_t bar_id = 0;
  std::uint64_t staff = 0;  // page staff
  std::uint64_t verse = 1;  // 1-based
  double unit = 1.0;
  bool clamp = false;  // one printed bar: a column past the last note binds the last note
  std::vector<BindNote> notes;
  std::vector<NoteColumn> columns;
  std::vector<UnderlaySyllable> syllables;
  std::uint64_t slots = 0;
  std::vector<std::optional<std::uint64_t>> binding;  // per syllable, its note
  std::optional<std::vector<std::optional<std::uint64_t>>> pair_slots;
};

struct LyricEntry {
  std::uint64_t verse = 1;
  std::string syllabic;
  std::string text;
  bool operator==(const LyricEntry&) const = default;
};

using LyricMap = std::map<NoteKey, std::vector<LyricEntry>>;

// The first binding of a note wins.
void merge_lyric_map(LyricMap& into, const LyricMap& from);

struct BindTraceEntry {
  std::uint64_t syllable = 0;
  std::optional<std::uint64_t> column;
  std::optional<std::uint64_t> note;
  double threshold = 0.0;
  double margin = 0.0;
};

struct BindTraceBar {
  std::uint64_t staff = 0;
  std::uint64_t bar = 0;
  std::uint64_t verse = 1;
  std::vector<NoteColumn> columns;
  std::vector<BindNote> notes;
  std::vector<UnderlaySyllable> syllables;
  std::vector<BindTraceEntry> entries;
};

// One flag per note: it lies under a slur opened by an earlier note.
std::vector<bool> slur_carried(const std::vector<BindNote>& notes);

// The binding with syllables that fell inside a slur moved back to the
// slur's first note, when no other syllable stands in between.
std::vector<std::optional<std::uint64_t>> open_melismas(const std::vector<BindNote>& notes,
                                                        std::vector<std::optional<std::uint64_t>> binding);

// Items at positions `from` matched, in order, to items at positions `to`,
// each side first scaled to run from 0 to 1 over its own span, or for `from`
// over `from_span` when given (one item alone stands at 0): the matching of
// least total distance where leaving an item unmatched costs half the span.
// Per item of `from`, its item of `to`, or none.
std::vector<std::optional<std::uint64_t>> position_match(
    const std::vector<double>& from, const std::vector<double>& to,
    std::optional<std::pair<double, double>> from_span = std::nullopt);

// With `by_position`, a syllable the count leaves unbound (its column past
// the row's notes) takes the note at its column's place in the row, by order
// of the columns and notes; a printed bar without columns whose syllables do
// not match its notes by count binds each syllable by its place, the notes
// by onset. A syllable bound by count keeps its note.
void bind_bar_row(BarRow& row, LyricMap& lyric_map, std::vector<BindTraceBar>* trace, bool by_order, bool melisma_opens,
                  bool by_position = false);

// Systems of bars of notes.
using HeadsBySystem = std::vector<std::vector<std::vector<BindNote>>>;

HeadsBySystem staff_heads_by_bar(const score::musicxml_model::PartView& part, std::uint64_t staff, bool by_voice,
                                 bool by_onset);
std::vector<BindNote> flatten_heads(const HeadsBySystem& heads);
std::vector<BindNote> heads_slice(const HeadsBySystem& heads, std::uint64_t first, std::uint64_t count);

// Per StaffGeom, the xs of the decoded heads nearest its middle line.
std::vector<std::vector<double>> decoded_heads_by_staff(const std::vector<HeadPosition>& head_positions,
                                                        const std::vector<StaffGeom>& staffs);

// The columns that stand at a decoded head, or none to keep them all.
std::optional<std::vector<NoteColumn>> column_head_filter(const std::vector<NoteColumn>& columns,
                                                          const std::vector<double>& head_xs, std::uint64_t note_count,
                                                          double unit);

EdgeVerdict edge_position(const std::vector<double>& bar_xs, std::uint64_t bar_count, std::optional<double> closing_x);

// Per page staff, its verses, each a row of syllables left to right.
using StaffVerses = std::vector<std::vector<std::vector<UnderlaySyllable>>>;

// On a staff two singers share, per onset of the bar where either sings a
// note (the partner's only where this singer's note there is not a second
// away), the note of this singer that sounds there: the one starting there,
// else the one held through it; none when this singer is silent there.
std::vector<std::optional<std::uint64_t>> pair_slots_of(const std::vector<BindNote>& notes,
                                                        const std::vector<BindNote>& partner_notes);

PairMode pair_mode(bool pair_columns, std::size_t partner_count, std::size_t slot_count, std::size_t column_count);

// `partners`, when given, holds the other singer's notes of a shared staff,
// by system and bar as `heads` does.
std::vector<BarRow> make_bar_rows(const PageShape& shape, const HeadsBySystem* heads,
                                  const std::vector<std::uint64_t>& staff_list,
                                  const std::vector<std::vector<NoteColumn>>& columns, const StaffVerses& syllables,
                                  std::uint64_t verse, bool by_system, const std::vector<std::vector<double>>* head_xs,
                                  const std::optional<std::vector<std::uint64_t>>& system_map,
                                  const HeadsBySystem* partners = nullptr, bool pair_columns = true);

LyricMap bind_staffs(const config::PageTextOptions& options, const std::vector<std::uint64_t>& staff_list,
                     const StaffVerses& syllables, const std::vector<std::vector<NoteColumn>>& columns,
                     const PageShape& shape, const HeadsBySystem* heads, std::vector<BindTraceBar>* trace,
                     const HeadsBySystem* partners = nullptr);

LyricMap bind_staff_run(const config::PageTextOptions& options, std::uint64_t first, std::uint64_t step,
                        std::uint64_t count, const StaffVerses& syllables,
                        const std::vector<std::vector<NoteColumn>>& columns, const PageShape& shape,
                        const HeadsBySystem* heads, std::vector<BindTraceBar>* trace);

bool held_over_tie(bool tie_stop, std::optional<std::int64_t> previous_diatonic, std::optional<std::int64_t> diatonic);

// Drops the syllables left on notes that only hold a tie over, once the
// word sung over the tie has ended on punctuation.
void drop_tied_held_syllables(const score::musicxml_model::Document& document, LyricMap& lyric_map);

// Every entry with a text becomes a <lyric> of its note.
void write_lyrics(score::musicxml_model::Document& document, const LyricMap& lyric_map);

// The trace as an indented JSON document ending in a line feed; bytes that
// are not UTF-8 are written as U+FFFD, so no text makes it fail.
std::string bind_trace_json(const std::vector<BindTraceBar>& bars);

}  // namespace kyv::pipeline::page_text
