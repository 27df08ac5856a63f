#pragma once
// The notes of a page, read from its source or from the engine's MusicXML
// the same way: staff by staff, bar by bar, each voice apart, with the key,
// meter and clef each staff opens with. An independent reader: it shares no
// code with the engine's MusicXML writer.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace kyv::page_eval {

// Onsets and lengths count in ticks of a whole note: 3840 holds every
// duration down to a 64th and its triplets and quintuplets exactly.
constexpr std::int64_t kTicksPerWhole = 3840;

struct Note {
  std::int64_t onset = 0;   // ticks from the bar's start
  std::string pitch;        // "G4", "F#3", "Bb2"; "unpitched" for a drum
  std::int64_t length = 0;  // ticks
  std::string voice;        // the voice's text; no part of what must agree
};

// Semitones above C-1 of a pitch name ("F#3" 54); none for "unpitched" or
// a text that is no pitch.
std::optional<int> semitones(const std::string& pitch);

struct Bar {
  std::int64_t length = 0;  // ticks: how far the bar's voices reach
  std::vector<Note> notes;
};

// One staff of one part: its bars (every voice), each voice's bars, what it
// opens with.
struct StaffReading {
  std::string part;  // the part's id
  int staff = 1;     // 1 or 2 within its part
  std::vector<Bar> bars;
  std::map<std::string, std::vector<Bar>> voices;  // by the voice's text
  std::optional<int> key;                          // fifths of the first key signature
  std::string meter;                               // "3/4"; "senza"; empty when none is written
  bool meter_hidden = false;                       // written with print-object "no"
  std::string clef;                                // "G2", "F4", "G2-8"; empty when none
};

struct Reading {
  std::vector<StaffReading> staves;  // part by part, staff by staff
  std::size_t parts = 0;
  // per part, how far each measure's voices reach (ticks), measure by measure
  std::vector<std::vector<std::int64_t>> part_bar_lengths;
  std::size_t notes = 0;          // pitched, timed notes (no grace, no rest)
  std::size_t chord_members = 0;  // of them, those written as <chord/>
};

// A MusicXML score-partwise text. Fails with a message naming what is
// malformed.
Reading read_musicxml(const std::string& text);

// The staves of a LilyPond text of the small subset our sample pages use
// (\relative and \fixed blocks, chords, durations with dots, bar checks,
// \drummode): the named music blocks, one staff each, in the given order;
// with no names, the blocks the \score puts on its staves, top to bottom.
Reading read_lilypond(const std::string& text, const std::vector<std::string>& blocks = {});

}  // namespace kyv::page_eval
