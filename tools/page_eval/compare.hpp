#pragma once
// A recognised page against its source, note by note: pitch, onset in its
// bar and length must agree. Bars are aligned first, staff by staff, so that
// a bar line missed or added costs no more than the bars around it.
#include <cstddef>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "page_eval/notes.hpp"

namespace kyv::page_eval {

struct Count {
  std::size_t matched = 0, found = 0, expected = 0;
  double f1() const {
    return found + expected == 0 ? 1.0 : 2.0 * static_cast<double>(matched) / static_cast<double>(found + expected);
  }
  Count& operator+=(const Count& o) {
    matched += o.matched;
    found += o.found;
    expected += o.expected;
    return *this;
  }
};

// Notes of two bars that agree in onset, pitch and length, each used once.
std::size_t matched_in_bar(const Bar& a, const Bar& b);

struct Alignment {
  std::size_t matched = 0;
  std::size_t joined = 0;  // two bars of the source read as one
  std::size_t split = 0;   // one bar of the source read as two
};

// The bars of a source line against those of a reading, aligned so that the
// most notes match: bars pair one to one, a bar may go without a partner,
// and two consecutive bars of either side may stand for one of the other.
Alignment align_bars(const std::vector<Bar>& source, const std::vector<Bar>& reading);

// The bars of every staff matched at once, as the print shares them: the
// pairs of one alignment of the source's bars with the reading's, each a run
// of 0 to 2 bars of either (a bar without a partner, one to one, two read as
// one, one read as two).
struct BarPair {
  std::size_t source = 0, source_count = 0;
  std::size_t reading = 0, reading_count = 0;
};

// source[s] and reading[s]: the bars of staff s of the source and of the
// reading that stands for it; the pairs match the most notes over all.
std::vector<BarPair> align_staves(const std::vector<std::vector<Bar>>& source,
                                  const std::vector<std::vector<Bar>>& reading);

// Where the notes of the source went.
struct Causes {
  std::size_t right = 0;
  // a note of the reading at its onset with another pitch, 1, 2 or more
  // semitones off (or unpitched)
  std::size_t semitone = 0, tone = 0, further = 0;
  std::size_t length = 0;   // its pitch at its onset, with another length
  std::size_t no_note = 0;  // no note of the reading left at its onset
  // its bar stands with no bar of the reading, or with one that the staff's
  // own bars would not have paired it with (the part is out of step)
  std::size_t bar = 0;
  std::size_t total() const { return right + semitone + tone + further + length + no_note + bar; }
  Causes& operator+=(const Causes& o);
};

// A source note that the reading did not get right, and why.
struct Miss {
  std::size_t staff = 0;  // the source staff
  std::string voice;      // the voice's text
  std::size_t bar = 0;    // the source bar, from 0
  Note note;              // as the source has it
  std::string cause;      // "semi", "tone", "further", "length", "no note" or "bar", as in Causes
  std::string read;       // the pitch of the reading's note at its onset, if it went to one
};

struct StaffScore {
  Count notes;
  Count strict;                    // the notes matched in the bars paired for all staves at once
  std::vector<std::string> lines;  // the reading's staves that carry its notes ("P1/2")
  bool key_right = false, meter_right = false, clef_right = false;
  Alignment bars;
};

struct PageScore {
  Count staves;  // each source staff against the reading's staves that read it
  Count strict;  // the same in the bars paired for all staves at once
  // per source staff and the text of its voice, where its notes went
  std::map<std::pair<std::size_t, std::string>, Causes> causes;
  std::vector<Miss> misses;  // the notes the causes do not count right, staff by staff in bar order
  // the reading's parts hold unlike numbers of bars, or unlike lengths in
  // bars that both fill
  bool bar_counts_differ = false, bar_lengths_differ = false;
  Count voices;  // each source voice against one voice of the reading
  std::vector<StaffScore> per_staff;
  std::size_t parts_source = 0, parts_read = 0;
  // The parts read, those that the choral rules wrote from one source staff
  // (one part a singer, each holding its own voice of the staff) counted as
  // that staff; a staff read twice or cut in two still counts twice.
  std::size_t parts_counted = 0;
  std::size_t staves_read = 0;  // staves of the reading that hold notes
  std::size_t keys_right = 0, meters_right = 0, clefs_right = 0;
  bool senza = false;      // some staff of the reading is senza misura
  double chord_share = 0;  // of the reading's notes, those written as chord members
};

// Staff scores: every staff of the reading goes to the source staff it
// matches best, and a source staff is scored against all that came to it
// (a staff the choral rules wrote as two singer parts counts once, notes of
// equal onset, pitch and length in two of them once). Voice scores: each
// source voice against at most one voice of the reading and each voice of
// the reading against at most one source voice, so chords standing for two
// voices, a part cut in two across systems and a staff read twice all cost.
// Keys, meters and clefs: the source staff's opening ones against those of
// the reading's staff that matched it best; a hidden meter is no meter.
PageScore score_page(const Reading& source, const Reading& reading);

}  // namespace kyv::page_eval
