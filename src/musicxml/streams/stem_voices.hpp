#pragma once
// The stem-voice ladder: a bar whose printed stems draw its lines is rewritten
// as those lines, each a voice.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml::stem_voices {

// The rungs, as the measure assembly gates them for one staff.
struct StemSwitches {
  bool chord_by_stem = true;
  bool column_by_stem = true;
  bool rest_fills_line = true;
  bool echo_in_column = true;
  bool crossed_by_stem = true;
  bool chord_settles = true;
  bool rider_rest_line = true;
  bool rest_by_time = true;
  bool timed_heads = true;
  bool twin_in_chord = true;
  bool unison_by_stem = true;

  friend bool operator==(const StemSwitches&, const StemSwitches&) = default;
};

// One note or rest of a bar with its chord members merged in.
struct BarEvent {
  std::int64_t onset = 0;   // divisions from the bar's first note
  std::int64_t length = 0;  // of its first note
  std::int32_t top_pitch = 0;
  std::vector<std::int32_t> stems;    // per head: 0 none, 1 up, 2 down
  std::vector<std::int32_t> pitches;  // per head; the least value for a rest
};

struct StaffEvents {
  std::int32_t staff = 0;
  std::vector<BarEvent> events;
  std::vector<std::string> voices;  // per event, its first note's
  std::vector<bool> rests;
  std::vector<bool> riders;  // empty until the first rider rest, then one per event
};

struct BarEvents {
  std::size_t first_note = 0;  // element indices
  std::size_t last_note = 0;
  std::vector<StaffEvents> staffs;                    // in order of first appearance
  std::vector<std::vector<std::vector<Note>>> notes;  // per staff, per event, its heads
  bool has_forward = false;
};

// C 0, D 2, E 4, F 5, G 7, A 9, any other step 11; + 12 x octave + alter.
std::int32_t pitch_number(const Pitch& pitch);
// The pitch number of a rest's event, below every pitch.
inline constexpr std::int32_t kRestPitch = std::numeric_limits<std::int32_t>::min();

// The bar's events, per staff; none when the bar holds anything between its
// notes the ladder cannot read.
std::optional<BarEvents> read_bar_events(const Measure& measure, bool rider_rest_line);

// Per written voice, in order of first appearance, the length of its events
// that are not rider rests.
std::vector<std::pair<std::string, std::int64_t>> voice_totals(const StaffEvents& staff);

// The smallest voice that reads whole as a decimal number.
std::optional<std::int64_t> lowest_voice_number(const StaffEvents& staff);

// What the tuplet grouping reads of each event's leading note.
struct TupletEvent {
  std::int64_t duration = 0;
  std::int64_t actual = 0;
  std::int64_t normal = 0;
  bool modified = false;
};

// "start", "stop" or empty per event; none when the tuplets do not group.
std::optional<std::vector<std::string>> tuplet_bracket_types(const std::vector<TupletEvent>& events);

// Sets the tuplet brackets of a rewritten line (events of heads) again.
void mark_tuplet_brackets(std::vector<std::vector<Note>>& line);

// The rung that settled one staff of a bar.
enum class LineRule : std::int32_t {
  none = 0,
  voices_by_stem = 1,
  chord_or_column_by_stem = 2,
  rest_fills_line = 3,
  echo_in_column = 4,
  crossed_by_stem = 5,
  chord_settles = 6,
  rider_rest_line = 7,
  rest_by_time = 8,
  timed_heads = 9,
  twin_in_chord = 10,
  unresolved = 11,
};

// (event index, line) pairs; line 0 is the upper line (stems up), 1 the lower.
using LineAssignment = std::vector<std::pair<std::int64_t, std::int32_t>>;
// Per event, the line of each head (a rest holds one entry).
using HeadLines = std::vector<std::vector<std::int32_t>>;

struct StaffVerdict {
  LineRule rule = LineRule::none;
  LineAssignment assignment;    // the rungs that place whole events
  HeadLines head_lines;         // the rungs that place heads
  std::int64_t twin_event = 0;  // the head the unison rung drops
  std::int64_t twin_head = 0;

  friend bool operator==(const StaffVerdict&, const StaffVerdict&) = default;
};

// The events placed by their stems and the two lines' total lengths.
struct StemLines {
  LineAssignment assignment;
  std::int64_t total_upper = 0;
  std::int64_t total_lower = 0;
};

struct TwinHead {
  LineAssignment assignment;
  std::int64_t event = 0;
  std::int64_t head = 0;
};

// The staff judged: which rung places its events on the stem lines, if any.
StaffVerdict classify_staff(const StaffEvents& staff, std::int64_t bar_length, const StemSwitches& switches);

// The rungs; none means the rung does not apply.
std::optional<StemLines> lines_by_stem(const StaffEvents& staff, const std::vector<std::size_t>& indices);
StaffEvents raise_unison_up_stems(StaffEvents staff);
std::optional<HeadLines> head_lines_by_stem(const std::vector<BarEvent>& events);
bool lines_keep_time(const std::vector<BarEvent>& events, const HeadLines& head_lines, std::int64_t bar_length);
std::optional<LineAssignment> place_rests_by_time(const StaffEvents& staff, std::int64_t bar_length);
std::optional<LineAssignment> rests_fill_line(const StaffEvents& staff, std::int64_t bar_length);
bool every_voice_both_stems(const StaffEvents& staff);
std::optional<LineAssignment> crossed_lines(const StaffEvents& staff, std::int64_t bar_length);
std::optional<LineAssignment> find_echo(const std::vector<BarEvent>& events, const LineAssignment& assignment,
                                        std::int32_t long_line, std::int64_t excess);
std::optional<HeadLines> settle_chords(const std::vector<BarEvent>& events, std::int64_t bar_length);
std::optional<HeadLines> timed_head_lines(const StaffEvents& staff, std::int64_t bar_length);
std::optional<TwinHead> find_twin_head(const StaffEvents& staff, std::int64_t bar_length);

// Notes to stand at one onset of a timed line.
struct TimedEvent {
  std::int64_t onset = 0;
  std::int64_t length = 0;
  std::vector<Note> notes;
};

using Line = std::vector<MeasureElement>;

// The bar's lines, one verdict per staff of the table; none when they cannot be written.
std::optional<std::vector<Line>> write_clocked_lines(const BarEvents& table, const std::vector<StaffVerdict>& verdicts,
                                                     std::int64_t bar_length);
std::optional<std::vector<Line>> write_timed_lines(const BarEvents& table, const std::vector<StaffVerdict>& verdicts,
                                                   std::int64_t bar_length);
// The records at their onsets, gaps as forwards; none when they overlap or overrun.
std::optional<Line> line_elements(const std::vector<TimedEvent>& records, std::int64_t bar_length);

// Rewrites the measure's voices as its stem lines where a rung applies; true
// when it did. A bar length (divisions) of 0 or less changes nothing.
bool voice_bar(Measure& measure, std::int64_t bar_length, const StemSwitches& switches);

}  // namespace kyv::musicxml::stem_voices
