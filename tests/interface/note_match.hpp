#pragma once
// An independent check of recognised notes against a page's LilyPond source:
// the page evaluator's readers of both (tools/page_eval), flattened into one
// list of notes per staff, and a note-level F1 over pitch and duration, staff
// by staff.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kyv::interface::testing {

// A sounding note: its staff-local place and what it is.
struct NoteEvent {
  std::int64_t measure = 0;
  double onset = 0;                // wholes from the measure's start
  std::string pitch;               // "G4", "F#3", "Bb2"; "unpitched" for a drum
  std::int64_t sixty_fourths = 0;  // the length in 64ths of a whole (dots stay whole)
};

// One list per staff, top to bottom.
using StaffNotes = std::vector<std::vector<NoteEvent>>;

// The notes of the named music blocks of a LilyPond text, one list per name.
StaffNotes read_lilypond(const std::string& text, const std::vector<std::string>& blocks);

// The non-grace, non-rest notes of a MusicXML text, one list per part and
// staff in part order; with `by_voice`, one list per part, staff and voice.
StaffNotes read_musicxml(const std::string& text, bool by_voice = false);

struct NoteScore {
  std::size_t matched = 0, found = 0, expected = 0;
  double f1() const { return found + expected == 0 ? 1.0 : 2.0 * matched / static_cast<double>(found + expected); }
};

// Staff i of one against staff i of the other: notes in time order (a chord
// by pitch) matched as the longest common run of equal pitch and length.
NoteScore match_notes(const StaffNotes& found, const StaffNotes& expected);

}  // namespace kyv::interface::testing
