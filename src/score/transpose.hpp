#pragma once
// A page's MusicXML written for a transposing instrument or a guitar capo,
// or marked with the transposition its part names reveal. Scores are read
// in written pitch; an interval goes from the written to the sounding pitch.
// The instrument table is the "transposition" table of the page-text domain
// document.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kyv::score::transpose {

struct Interval {
  std::int64_t diatonic = 0;
  std::int64_t chromatic = 0;
  bool operator==(const Interval&) const = default;
};

struct TranspositionRow {
  std::string name;  // the canonical part name of the instrument
  std::string id;    // the word the transpose_for option names
  std::int64_t diatonic = 0;
  std::int64_t chromatic = 0;
};

struct TranspositionSettings {
  std::optional<Interval> instrument;
  std::optional<std::string> instrument_name;  // absent for "concert"
  std::uint32_t capo = 0;                      // 0 to 11; 0 for none
  bool label_transposition = true;
};

// Built on first use, kept for the process; a broken table raises
// std::logic_error and is tried again on the next call.
const std::vector<TranspositionRow>& transposition_rows();
std::optional<Interval> transposition_of_id(std::string_view id);
// By canonical part name, byte for byte; never the concert row, and none for
// a row of 0/0.
std::optional<Interval> transposition_of_word(std::string_view name);

// Throws std::invalid_argument for an unknown instrument (tested first) or a
// capo past 11.
TranspositionSettings check_options(const std::string& transpose_for, std::uint32_t capo, bool label_transposition);

struct PartSummary {
  std::string id;
  std::string name;
  std::optional<std::int64_t> fifths;
  bool pitched = false;
};

struct PartPlan {
  std::string rung;  // "asked", "printed" or "concert"
  std::optional<Interval> printed;
  Interval shift;
  std::optional<Interval> transpose;
  std::uint32_t capo = 0;
  std::optional<std::string> new_name;
};

PartPlan plan_part(const PartSummary& part, const TranspositionSettings& settings);

struct SpelledPitch {
  char step = 'C';
  std::int64_t alter = 0;
  std::int64_t octave = 0;
  bool operator==(const SpelledPitch&) const = default;
};
// None past octaves 0 to 9 or a double sharp or flat.
std::optional<SpelledPitch> spell_pitch(char step, std::int64_t alter, std::int64_t octave, const Interval& shift);

std::int64_t capo_steps(std::uint32_t fret);
std::int64_t enharmonic_steps(std::int64_t diatonic, std::int64_t fifths_after);

std::optional<std::int64_t> parse_integer(std::string_view text);
std::string_view trim_unicode_space(std::string_view text);
std::optional<double> parse_number(std::string_view text);

struct TransposedPage {
  std::string text;
  std::optional<std::string> record;  // the JSON record; none when nothing was to be done
};

TransposedPage transpose_document(std::string text, const TranspositionSettings& settings);
TransposedPage transpose_page(std::string text, const std::string& transpose_for, std::uint32_t capo,
                              bool label_transposition);

}  // namespace kyv::score::transpose
