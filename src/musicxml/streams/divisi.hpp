#pragma once
// The Divisi Split's records: the texture counts of one staff, the ledger
// that pools them over the pages of a document, and the request a part's
// measure assembly carries from the score builder.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml::divisi {

struct TextureCounts {
  std::uint64_t events = 0;
  std::uint64_t duet = 0;
  std::uint64_t pair = 0;
  std::uint64_t twodur = 0;
  std::uint64_t stack = 0;
  std::uint64_t wide = 0;
  std::uint64_t wide_twodur = 0;
  std::uint64_t contradicting = 0;
  std::uint64_t multi = 0;
  std::uint64_t held_events = 0;
  std::uint64_t held_pairs = 0;
  std::uint64_t held_wide = 0;
  std::uint64_t held_stacks = 0;
  // Columns of two or more pitched heads: what the stems are read against,
  // as a rest beside a head has no stem to set against it. Columns of whole
  // notes (or longer) without a stem are left out: they print none.
  std::uint64_t headed = 0;

  friend bool operator==(const TextureCounts&, const TextureCounts&) = default;
};

// Counter by counter.
TextureCounts& operator+=(TextureCounts& to, const TextureCounts& from);

// The counts of the upper half (or staff 1) and of the lower half (or staff 2).
struct LedgerEntry {
  std::array<TextureCounts, 2> halves;

  friend bool operator==(const LedgerEntry&, const LedgerEntry&) = default;
};

struct PageLedger {
  static constexpr std::uint64_t kNoSlot = std::numeric_limits<std::uint64_t>::max();

  std::map<std::uint64_t, LedgerEntry> entries;  // by document slot, created zeroed on first use
  std::vector<std::uint64_t> slots;              // per part of the page being built
  bool gathering = false;                        // the first pass: counts only
};

// What the score builder hands one part's measure assembly.
struct DivisiRequest {
  std::uint64_t slot = PageLedger::kNoSlot;  // the part's half of a choral bracket pair (0, 1), or none
  LedgerEntry* counts = nullptr;             // a counts block the builder owns, or none
  bool gather = false;                       // add this part's counts and decide nothing
  std::uint8_t* result = nullptr;            // receives whether the part was split
};

// Bits of the flag word.
inline constexpr std::uint32_t kSole = 1u << 0;
inline constexpr std::uint32_t kSung = 1u << 8;
inline constexpr std::uint32_t kAbove = 1u << 16;
inline constexpr std::uint32_t kFused = 1u << 24;

// The notes struck at one onset of one staff: pitched notes and rests, each
// with a duration.
struct Column {
  std::int64_t onset = 0;  // divisions from the measure's first note
  std::vector<Note> notes;
};

// A measure reduced to its columns per staff, each list sorted by onset with
// no onset twice. The split replaces the elements first_note to last_note.
struct MeasureCells {
  std::size_t first_note = 0;
  std::size_t last_note = 0;
  std::array<std::vector<Column>, 2> staves;
};

// None for a measure without notes, or one holding between its first and
// last note anything but notes and backups, a grace or unpitched note, a note
// without duration, or a staff other than 1 and 2.
std::optional<MeasureCells> measure_cells(const Measure& measure);

// The note's length in divisions; 0 for a note without duration.
inline std::int64_t length_of(const Note& note) { return note.duration.value_or(0); }

// The note's step letter (C 0 ... B 6) plus 7 x octave, alteration ignored;
// none for a note that is not pitched or has no such letter.
std::optional<std::int64_t> diatonic_step(const Note& note);

// More single-note columns than others: the bar reads as one singer.
bool reads_as_one_singer(const std::vector<Column>& columns);
// Some column holds two pitched notes of two written lengths: the longer held
// under a moving line.
bool holds_held_line(const std::vector<Column>& columns);

// Adds one staff's columns of one measure to its counts.
void count_texture(TextureCounts& counts, const std::vector<Column>& columns);

// The door of a choral bracket pair, from the counts of its two halves.
enum class PairDoor : std::uint8_t { not_pair = 0, not_sole = 1, texture = 2, sung_stack = 3, held = 4, refused = 5 };

struct DoorFlags {
  bool half_of_pair = false;
  bool sole = false;
  bool fused = false;
  bool divisi_held_pair = true;
  bool pair_sung_stack = true;
};

// The ceilings a staff is judged under (percentages).
struct Ceilings {
  std::uint64_t stack = 0;
  std::uint64_t wide = 0;
};

// The pair door's loosest ceilings: the stack ceiling lifted for a sung stack
// on a fused pair, the wide one lifted for a fused pair.
Ceilings door_ceilings(const DoorFlags& flags);

PairDoor pair_door(const LedgerEntry& counts, const DoorFlags& flags);
bool door_open(PairDoor door);
// The verdict's trace word; "?" past the last.
const char* door_name(unsigned value);

// The five-clause texture test of one staff: its events, duet share, pair
// share, stack ceiling and wide ceiling (percentages). With `anydur` pairs of
// two durations and their wide ones count with the pairs.
bool passes_texture(const TextureCounts& c, std::uint64_t stack_pct, std::uint64_t wide_pct, bool anydur);

// A staff too short for its texture to be read, whose stems say what the
// texture cannot: most of its columns of two or more heads stemmed both ways
// (at least `stems_min_columns` of them), and its shares within the ceilings.
// An engraver stems two singers apart; one player's chord has one stem.
bool stems_read_singers(const TextureCounts& c, std::uint64_t stack_pct, std::uint64_t wide_pct, bool anydur);

// The texture test, or for a staff too short for it, its stems.
bool reads_texture(const TextureCounts& c, std::uint64_t stack_pct, std::uint64_t wide_pct, bool anydur);

// A sung choir staff (of a braced choir, or a half of a sung choral bracket
// pair) whose stems part its singers (as above) with few stacks, whatever
// its shares: two singers who rest or move apart print single heads, and
// those weigh against the pair share, not the stems.
bool stems_part_sung_staff(const TextureCounts& c, std::uint64_t stack_pct);

// What the decision hands the split of one staff.
struct SplitSwitches {
  bool write_once = false;       // one part's own divided staff: a lone head is written once
  bool unison = false;           // a one-singer bar may be written into both voices
  bool stems_by_singer = false;  // the engraver stems by singer
};

// A single singer's chord of a column: its notes that are not rests (all of
// them when all are rests), the first no chord member, the others members.
std::vector<Note> sung_heads(const std::vector<Note>& notes);

// Rewrites the measure as two singers' voices per staff; false, leaving it as
// written, when a staff cannot be dealt or its voices need a forward.
bool split_measure(Measure& measure, const MeasureCells& cells, std::int64_t whole_len, bool divisi_held_line,
                   const std::array<SplitSwitches, 2>& switches, bool one_part_once, bool divisi_by_stem);

// Voice "1", "2" on the upper staff (index 0), "5", "6" on the lower.
const std::string& voice_name(std::size_t staff, std::size_t singer);

struct LengthPiece {
  std::int64_t length = 0;  // divisions
  std::string type;         // empty for a length no note value fits
  bool dotted = false;

  friend bool operator==(const LengthPiece&, const LengthPiece&) = default;
};

// A length as plain or once-dotted note values, longest first; `whole_len`
// divisions make a whole note. Nothing for a length of 0 or less.
std::vector<LengthPiece> spell_length(std::int64_t length, std::int64_t whole_len);

// A printed rest without stem, ties or notations.
Note make_rest(std::int64_t length, const std::string& type, std::int64_t dots, const std::string& voice,
               std::int32_t staff);

// Decides whether the part's stacked notes are two singers and, if so,
// rewrites its measures as their voices; true when a measure was split.
// `whole_len` is the part's divisions per whole note; `half` is kNoSlot for a
// part that is no half of a pair. With `counts` and `gathering` the part's
// counts are added there and nothing is decided. Of the options, the split
// reads its eight switches, from divisi_held_line to divisi_by_stem.
bool split_divisi(std::vector<Measure>& measures, std::int64_t whole_len, std::uint32_t flags, std::uint64_t half,
                  LedgerEntry* counts, bool gathering, bool debug, const config::MusicXmlOptions& switches);

}  // namespace kyv::musicxml::divisi
