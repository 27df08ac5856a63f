#pragma once
// The records Step 11 is handed with a page's decode and those it carries from
// the score builder through the staff streams into the measure assembly and
// the note builder.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "music/voice_readings.hpp"

namespace kyv::musicxml {

// The page layout measured on the detected staves, in millimetres. When
// `valid` is false the other members mean nothing.
struct MeasuredPageLayout {
  double page_width_mm = 0;
  double page_height_mm = 0;
  double staff_space_mm = 0;
  std::optional<double> left_margin_mm;    // median of the staves' left edges
  std::optional<double> right_margin_mm;   // median distance from the right edges to the page's
  std::optional<double> top_margin_mm;     // smallest top edge of a staff
  std::optional<double> bottom_margin_mm;  // smallest distance from a bottom edge to the page's
  std::optional<double> system_distance_mm;
  std::optional<double> staff_distance_mm;
  bool valid = false;
};

// One connector symbol per decoded staff: "brace", "bracket" or empty.
struct PartSymbols {
  static const std::string kNone;
  std::vector<std::string> symbols;

  // kNone for an index past the end.
  const std::string& for_part(std::size_t staff) const;
};

// A part-name label that the page text bound to a decoded staff.
struct PartLabel {
  std::uint64_t measure = 0;         // the staff's measure at whose column the label stands
  std::vector<std::string> singers;  // "Soprano", "Alto", "Tenor", "Bass"; empty names none
  std::uint8_t confirmed = 0;
  std::string short_text;
  std::uint64_t staff = 0;
  std::string text;
};

// What the page text says about the words of one decoded staff.
struct SungFlags {
  bool own = false;    // words bound to this staff
  bool above = false;  // words printed above it
  bool fused = false;  // words bound to the fused braced pair it belongs to
};

struct StaffTrack {
  std::int32_t clef_octave = 0;  // applied to a staff printed in plain treble clef
};

// One time position of one stream.
struct ChordGroup {
  std::vector<music::EncodedSymbol> symbols;  // in stream order
  std::string tuplet;                         // "start", "stop" or empty
  // Time to the next column where the hands' own clocks set it; otherwise the
  // group moves on by its shortest member.
  std::optional<music::Fraction> advance = std::nullopt;
};

// The settled sign of one head.
struct SignDecision {
  std::optional<std::int32_t> alter;      // the sounding alteration; absent is the plain step
  std::optional<std::string> accidental;  // the accidental name to print
  std::optional<std::int32_t> remember;   // the alteration in force at the place after the head
};

// The per-part state the measure assembly and the note builder share.
struct NoteContext {
  // (step, written octave, staff)
  using MemoryKey = std::tuple<std::string, std::int32_t, std::int32_t>;
  // (column, step, octave digit as read, staff)
  using DecisionKey = std::tuple<std::uint64_t, char, std::int32_t, std::int32_t>;
  // A place: (step, octave digit as read, staff).
  using Place = std::tuple<char, std::int32_t, std::int32_t>;

  std::int64_t beats = 64;           // of the time signature in force
  std::int64_t whole_divisions = 0;  // the written divisions (per quarter) are a quarter of it
  music::Fraction bar_length;        // in wholes
  std::int32_t volta_number = 1;     // of the last ending opened
  std::int32_t volta_measure = -10;  // measure of the last volta token
  bool percussion = false;
  std::optional<std::int32_t> key_fifths;
  std::map<MemoryKey, std::int32_t> sign_memory;  // the bar's accidentals so far
  bool bar_signs_on = false;
  std::map<DecisionKey, SignDecision> sign_decisions;  // the settled signs of the bar
  std::map<Place, std::int32_t> bar_end_alters;        // what each place ended the last bar on
  std::size_t column = 0;                              // the chord group being built
};

// Everything Step 11 needs besides the decode. Step 11 only reads it.
struct GeneratorContext {
  // The run options' musicxml section as the page run installed it, whole:
  // its switches and `lone_bracket` (its transposition options are not read
  // here).
  config::MusicXmlOptions options;
  MeasuredPageLayout page_layout;
  std::vector<std::vector<double>> measure_widths;  // per system, each measure's width in tenths
  std::vector<std::string> staff_names;             // one per decoded staff, or empty
  std::vector<music::SingerLine> part_plan;         // when not empty the part pass runs

  config::MusicXmlDiagnostics diagnostics;  // bar rests, divisi split, slur pairing, bar signs
  bool volta_debug = false;                 // the merge section's volta trace

  PartSymbols part_symbols;         // top-level connector of each decoded staff
  PartSymbols nested_part_symbols;  // nested connector of each decoded staff
  std::vector<PartLabel> part_labels;
  std::vector<std::int64_t> choir_labels;        // one per system
  std::vector<std::uint64_t> percussion_places;  // per percussion stream; all ones for none
  std::vector<std::string> percussion_symbols;   // per percussion stream
};

}  // namespace kyv::musicxml
