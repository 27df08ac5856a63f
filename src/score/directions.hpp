#pragma once
// The directions the page-text passes write into a Document: the records,
// and the markup each renders as, laid out as a measure's children are (six
// spaces, two more per level, one element per line).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kyv::score::musicxml_model {

struct Words {
  std::string text;  // escaped when written
};
struct Dynamics {
  std::string mark;  // an element name: "f", "mp"
};
struct Metronome {
  std::string beat_unit;
  bool dotted = false;
  std::int64_t per_minute = 0;
};
struct WordsAndMetronome {
  std::string text;
  std::string beat_unit;
  bool dotted = false;
  std::int64_t per_minute = 0;
};
struct Segno {};
struct Wedge {
  std::string type;  // "crescendo", "diminuendo", "stop"
  std::int64_t offset = 0;
  std::uint64_t staff = 0;
  std::uint32_t number = 1;  // pairs a start with its stop where hairpins overlap; 1 is not written
};
struct OctaveShift {
  std::string type;  // "up", "down", "stop"
  std::uint32_t size = 0;
  std::uint64_t staff = 0;
};
struct StaffWords {
  std::string text;
  std::uint64_t staff = 0;
};

// The kind number of a payload is its index here.
using DirectionPayload =
    std::variant<Words, Dynamics, Metronome, WordsAndMetronome, Segno, Wedge, OctaveShift, StaffWords>;

struct DirectionMark {
  std::string placement = "above";
  DirectionPayload payload;
  std::optional<std::int64_t> sound_tempo;
};

struct TempoMark {
  std::string placement;
  std::string beat_unit;
  bool dotted = false;
  std::int64_t per_minute = 0;
};

// A metronome mark with the per-minute value as its sound tempo, whatever the beat unit.
DirectionMark direction_of_tempo(const TempoMark& tempo);

// The direction's markup: it begins with six spaces and ends with a line
// feed. Texts are escaped; the placement, the dynamics mark, the beat unit
// and the types are written as they stand.
std::string render_direction(const DirectionMark& mark);

// The fields written as they stand (placement, mark, beat unit, types) are
// each a MusicXML word: not empty, ASCII letters, digits and "-" only. The
// inserts refuse a mark where one is not.
bool has_word_fields(const DirectionMark& mark);

}  // namespace kyv::score::musicxml_model
