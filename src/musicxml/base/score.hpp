#pragma once
// The in-memory score of one page, before any MusicXML text exists. Every
// member is named after the element or attribute the writer makes of it, so a
// line of output leads back to the member that produced it. Plain values
// throughout: copies are deep and nothing points into another record.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "musicxml/base/score_enums.hpp"

namespace kyv::musicxml {

struct Scaling {
  double millimeters = 0;
  double tenths = 0;
};

struct PageMargins {
  double left_margin = 0;
  double right_margin = 0;
  double top_margin = 0;
  double bottom_margin = 0;
};

struct PageLayout {
  double page_height = 0;
  double page_width = 0;
  std::optional<PageMargins> page_margins;
};

struct SystemLayout {
  double system_distance = 0;
  double top_system_distance = 0;
};

struct StaffLayout {
  double staff_distance = 0;
};

// Layout values in tenths, except the millimetres of the scaling.
struct Defaults {
  std::optional<Scaling> scaling;
  std::optional<PageLayout> page_layout;
  std::optional<SystemLayout> system_layout;
  std::optional<StaffLayout> staff_layout;
};

struct ScorePart {
  std::string id;  // "P1", "P2", ...: the id of the part at the same position
  std::string part_name;
  std::string part_abbreviation;  // written only when not empty
  bool name_from_page = false;    // not written: the name came from a label bound to the staff
  bool staff_named = false;       // not written: set with name_from_page, carried with it
  std::string score_instrument_id;
  std::string instrument_name;
  std::string instrument_sound;
  std::string midi_instrument_id;
  std::uint8_t midi_channel = 0;
  std::uint8_t midi_program = 0;
  std::uint8_t volume = 0;
  std::int8_t pan = 0;
};

// Score parts first..last (0-based, inclusive) under one brace or bracket.
struct PartGroup {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
  std::string group_symbol;  // "brace" or "bracket"
};

// Where a part came from; not written.
struct PartSource {
  enum Kind : std::int32_t { kStaff = 0, kPercussion = 1 };
  std::int32_t kind = kStaff;
  std::uint64_t index = 0;  // the decoded staff's or the percussion stream's index
};

struct Time {
  bool print_object = false;  // false writes print-object "no"
  bool senza_misura = false;  // true writes senza-misura and nothing else
  std::string beats;
  std::string beat_type;
};

struct Clef {
  std::int32_t number = 0;  // the staff the clef applies to
  std::string sign;         // "G", "F", "C", "percussion"
  std::int32_t line = 0;
  std::optional<std::int32_t> clef_octave_change;
};

struct Attributes {
  std::optional<std::int64_t> divisions;
  std::optional<std::int32_t> key_fifths;
  std::optional<Time> time;
  std::optional<std::int32_t> staves;
  std::optional<std::string> part_symbol;  // "brace", "bracket"
  std::vector<Clef> clefs;
  std::optional<std::int32_t> staff_lines;
  std::optional<std::int32_t> multiple_rest;
};

struct Pitch {
  std::string step;
  std::optional<std::int32_t> alter;
  std::int32_t octave = 0;
};

// The same step, octave and alteration; a missing alteration is not 0.
inline bool same_pitch_exact(const Pitch& a, const Pitch& b) {
  return a.step == b.step && a.octave == b.octave && a.alter == b.alter;
}

// The same step, octave and alteration, a missing alteration read as 0.
inline bool same_pitch_alter_zero(const Pitch& a, const Pitch& b) {
  return a.step == b.step && a.octave == b.octave && a.alter.value_or(0) == b.alter.value_or(0);
}

struct Unpitched {
  std::string display_step;
  std::int32_t display_octave = 0;
};

struct Rest {
  std::optional<std::string> measure;  // the measure attribute ("yes")
};

struct TimeModification {
  std::int64_t actual_notes = 0;
  std::int64_t normal_notes = 0;
};

enum class StemDirection : std::int32_t { none = 0, up = 1, down = 2 };

struct Beam {
  std::int32_t number = 0;
  BeamValue value = BeamValue::begin;
};

struct Slur {
  std::string type;
  std::optional<std::int32_t> number;
};

struct Tuplet {
  std::string type;
  std::string bracket;      // the attribute is left out when empty
  std::string show_number;  // likewise
};

struct Tremolo {
  std::string type;
  std::int32_t marks = 0;
};

struct Ornaments {
  std::optional<Tremolo> tremolo;
  bool trill_mark = false;
  bool inverted_turn = false;
};

struct Notations {
  std::vector<std::string> tied;
  std::vector<Slur> slurs;
  std::vector<Tuplet> tuplets;
  std::vector<std::string> other_notations;  // each the type of a staff-change line
  bool fermata = false;
  bool arpeggiate = false;
  std::optional<std::string> arpeggio_direction;  // "up" or "down"; the arpeggio is written only with one
  // The children of articulations; written only when `articulations` is set.
  bool accent = false;
  bool staccato = false;
  bool staccatissimo = false;
  bool tenuto = false;
  bool breath_mark = false;
  bool caesura = false;
  bool doit = false;
  bool tenuto_above = false;
  bool articulations = false;
  std::optional<Ornaments> ornaments;
  std::optional<std::string> accidental_mark;
};

struct Note {
  bool chord = false;
  bool grace = false;
  std::optional<Pitch> pitch;  // at most one of pitch, unpitched and rest
  std::optional<Unpitched> unpitched;
  std::optional<Rest> rest;
  std::optional<std::int64_t> duration;  // divisions; absent on a grace note
  std::vector<std::string> ties;
  std::string voice;
  std::string type;  // "whole" ... "128th", "breve"; written only when not empty
  std::int64_t dots = 0;
  std::optional<std::string> accidental;
  std::optional<TimeModification> time_modification;
  std::int32_t staff = 0;
  Notations notations;
  StemDirection stem = StemDirection::none;
  // The ink link of the head the note was read from; not written.
  std::int32_t ink_staff = 0;
  std::int32_t ink_index = 0;
  float ink_x = 0;
  float ink_y = 0;
  bool has_ink = false;
  bool print_object = true;  // a new note prints
  std::vector<Beam> beams;
  bool emit_stem = false;            // the stem pass decides whether stems are written
  std::optional<bool> printed_beam;  // not written: whether the page printed a beam at this head
  bool notehead_parentheses = false;
  bool notehead_none = false;  // wins over notehead_parentheses
};

struct Backup {
  std::int64_t duration = 0;
};

struct Forward {
  std::int64_t duration = 0;
};

struct Metronome {
  std::string beat_unit;
  std::string per_minute;
};

struct OctaveShift {
  std::string type;
  std::int32_t size = 0;
  std::int32_t number = 0;
};

struct Direction {
  std::optional<std::string> placement;
  std::optional<Metronome> metronome;
  std::optional<OctaveShift> octave_shift;
  std::optional<std::uint32_t> sound_tempo;
};

struct Ending {
  std::string type;
  std::string number;
};

struct Barline {
  std::string location;  // "left", "right"
  std::optional<std::string> bar_style;
  std::optional<std::string> repeat;  // "forward", "backward"
  std::optional<Ending> ending;
};

struct Print {
  std::string new_system;
};

// The alternatives stand in this order; passes test the index.
using MeasureElement = std::variant<Attributes, Note, Backup, Forward, Direction, Barline, Print>;

struct Measure {
  std::string number;
  bool implicit = false;                 // a pickup measure
  std::optional<double> width;           // tenths
  std::vector<MeasureElement> elements;  // in the order they are written
};

struct Part {
  std::string id;
  std::vector<Measure> measures;
};

struct Score {
  std::optional<std::string> work_title;
  std::optional<Defaults> defaults;
  std::vector<ScorePart> score_parts;  // one per part, in part order
  std::vector<PartGroup> part_groups;
  std::vector<Part> parts;
  std::vector<PartSource> part_sources;                 // empty, or one per part; not written
  std::vector<std::vector<std::uint64_t>> part_staves;  // empty, or one per part; not written
};

}  // namespace kyv::musicxml
