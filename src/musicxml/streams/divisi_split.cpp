/*
 * Rewrites one measure's stacked notes as two singers' voices on each staff that has notes.
 * split_measure plans each staff as a pair of voice lines, writes the lines of both staves along
 * one cursor, sets their tuplet brackets again, and only then replaces the measure's notes, so a
 * failure in planning or writing leaves the measure untouched. A staff is planned either as one
 * singer's bar, whose other line is silent, doubled or left out, or column by column between two
 * singers.
 */
#include <algorithm>
#include <optional>
#include <utility>
#include <variant>

#include "musicxml/streams/divisi.hpp"
#include "musicxml/streams/stem_voices.hpp"

namespace kyv::musicxml::divisi {

namespace {

using Chord = std::vector<Note>;

// Both lists run parallel to the staff's columns, and the writer finds a chord by its column's
// index. An empty chord means that nothing starts for that singer there.
struct StaffPlan {
  std::vector<Chord> upper;
  std::vector<Chord> lower;
  bool tacet = false;
  // Some pitch was given to the upper singer alone, so the lower line's filling rests go
  // unprinted.
  bool once = false;
};

struct VoiceLine {
  std::string name;
  std::int32_t staff = 1;
  // Points into the measure's cells, which must outlive the line.
  const std::vector<Column>* columns = nullptr;
  std::vector<Chord> chords;  // one per column of the staff
  // The time up to which this line is written, in divisions; the gap from here to its next chord
  // is filled with rests.
  std::int64_t clock = 0;
  bool bar_rest = false;
  // Leaves this line out if the measure has already been written to its end.
  bool silent_end = false;
  bool hidden_rests = false;
};

bool same_pitch(const Note& a, const Note& b) {
  if (a.pitch.has_value() != b.pitch.has_value()) return false;
  if (!a.pitch) return true;
  return same_pitch_exact(*a.pitch, *b.pitch);
}

// Highest diatonic step first, notes without one last; stable.
std::vector<Note> by_step_down(const std::vector<Note>& notes) {
  std::vector<Note> sorted = notes;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Note& a, const Note& b) {
    const std::optional<std::int64_t> sa = diatonic_step(a);
    const std::optional<std::int64_t> sb = diatonic_step(b);
    if (sa && sb) return *sa > *sb;
    return sa.has_value() && !sb.has_value();
  });
  return sorted;
}

// A run of up-stems over a run of down-stems, every head stemmed and
// stepped, the lowest up-stem strictly above the highest down-stem: the
// number of up-stems, 0 when the column is no such run.
std::size_t stem_cut(const std::vector<Note>& sorted) {
  // With two heads the cut would equal the usual deal, top head against the other, so only three
  // or more need it.
  if (sorted.size() < 3) return 0;
  for (const Note& n : sorted)
    if (n.stem == StemDirection::none || !diatonic_step(n)) return 0;
  std::size_t ups = 0;
  while (ups < sorted.size() && sorted[ups].stem == StemDirection::up) ++ups;
  if (ups == 0 || ups == sorted.size()) return 0;
  for (std::size_t i = ups; i < sorted.size(); ++i)
    if (sorted[i].stem != StemDirection::down) return 0;
  // The list is sorted, so testing the two heads at the border is enough. C5 and A4 stemmed up
  // over F4 stemmed down have steps 35, 33 and 31, and the cut is 2.
  if (*diatonic_step(sorted[ups - 1]) <= *diatonic_step(sorted[ups])) return 0;
  return ups;
}

// A head stemmed one way beside a rest, on a staff stemmed by singer: the
// head is its stem's singer's, the rest the other's. Up or down for the
// head's singer; none for any other column.
std::optional<StemDirection> head_beside_rest(const std::vector<Note>& sorted, bool stems_by_singer) {
  if (!stems_by_singer || sorted.size() != 2 || !sorted[1].rest || !diatonic_step(sorted[0])) return std::nullopt;
  if (sorted[0].stem != StemDirection::up && sorted[0].stem != StemDirection::down) return std::nullopt;
  return sorted[0].stem;
}

// Column by column between the two singers; none when a column comes while
// both still sound.
std::optional<StaffPlan> deal_columns(const std::vector<Column>& columns, bool write_once, bool one_part_once,
                                      bool divisi_by_stem, bool stems_by_singer) {
  StaffPlan plan;
  // Where the upper singer's last chord ends; l is the same for the lower singer.
  std::int64_t u = 0;
  std::int64_t l = 0;
  for (const Column& column : columns) {
    const std::int64_t t = column.onset;
    Chord up;
    Chord down;
    const bool busy = u > t || l > t;
    if (u > t && l > t) return std::nullopt;
    std::vector<std::int64_t> lengths;
    for (const Note& n : column.notes)
      if (std::find(lengths.begin(), lengths.end(), length_of(n)) == lengths.end()) lengths.push_back(length_of(n));
    if (lengths.size() <= 1) {
      const std::vector<Note> sorted = by_step_down(column.notes);
      const bool one_pitch =
          std::all_of(sorted.begin(), sorted.end(), [&](const Note& n) { return same_pitch(n, sorted.front()); });
      const std::size_t cut = divisi_by_stem ? stem_cut(sorted) : 0;
      // While one singer holds a note, the whole column goes to the other: with u at 8, l at 4 and
      // a column at 4, the lower singer takes it.
      if (busy) {
        (u > t ? down : up) = sorted;
      } else if (write_once && one_part_once && !sorted.empty() && one_pitch) {
        // Several heads of one pitch also shrink to one here. The lower singer gets no chord, and
        // rests fill that time later.
        up.push_back(sorted.front());
        plan.once = true;
      } else if (sorted.size() == 1) {
        up = sorted;
        down = sorted;
      } else if (cut != 0) {
        up.assign(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(cut));
        down.assign(sorted.begin() + static_cast<std::ptrdiff_t>(cut), sorted.end());
      } else if (const std::optional<StemDirection> stem = head_beside_rest(sorted, stems_by_singer)) {
        const bool upper = *stem == StemDirection::up;
        up.push_back(sorted[upper ? 0 : 1]);
        down.push_back(sorted[upper ? 1 : 0]);
      } else if (!sorted.empty()) {
        up.push_back(sorted.front());
        down.assign(sorted.begin() + 1, sorted.end());
      }
    } else {
      // Notes are grouped by length, and the groups ordered by their highest step. Sorting the
      // lengths first lets the shorter group win a tie; groups without a step come last. A quarter
      // on C5 over a half on E4 gives the quarter to the upper singer.
      std::sort(lengths.begin(), lengths.end());
      struct Group {
        std::vector<Note> notes;
        std::optional<std::int64_t> top;
      };
      std::vector<Group> groups;
      for (const std::int64_t length : lengths) {
        Group g;
        for (const Note& n : column.notes)
          if (length_of(n) == length) {
            g.notes.push_back(n);
            if (const std::optional<std::int64_t> s = diatonic_step(n); s && (!g.top || *s > *g.top)) g.top = s;
          }
        groups.push_back(std::move(g));
      }
      std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.top && b.top) return *a.top > *b.top;
        return a.top.has_value() && !b.top.has_value();
      });
      if (busy) {
        (u > t ? down : up) = column.notes;
      } else {
        up = groups.front().notes;
        for (std::size_t g = 1; g < groups.size(); ++g)
          down.insert(down.end(), groups[g].notes.begin(), groups[g].notes.end());
      }
    }
    // A column goes only to a singer whose last chord has ended, so the new end is the onset plus
    // the first note's length: 8 divisions at onset 4 end at 12. An empty chord moves nothing.
    if (!up.empty()) u = std::max(u, t) + length_of(up.front());
    if (!down.empty()) l = std::max(l, t) + length_of(down.front());
    plan.upper.push_back(std::move(up));
    plan.lower.push_back(std::move(down));
  }
  return plan;
}

// One singer's line, its columns' heads without their rests, that would
// still sound when its next column starts: a rest beside a longer head is
// the other singer's, and the staff holds two lines however few heads its
// columns have.
bool line_overlaps(const std::vector<Column>& columns) {
  // A head of length 8 at onset 0 with the next column at 4 overlaps, as 8 > 4. The last column
  // has no successor and is not tested.
  for (std::size_t i = 0; i + 1 < columns.size(); ++i) {
    const std::vector<Note> heads = sung_heads(columns[i].notes);
    if (!heads.empty() && columns[i].onset + length_of(heads.front()) > columns[i + 1].onset) return true;
  }
  return false;
}

// Appends the staff's two voice lines; false when its columns cannot be dealt.
bool plan_staff(std::vector<VoiceLine>& lines, std::size_t staff, const std::vector<Column>& columns,
                bool divisi_held_line, const SplitSwitches& sw, bool one_part_once, bool divisi_by_stem) {
  // Mostly single-note columns are not enough: a held line, when that switch is on, or a head
  // sounding past the next column shows two singers, and the staff is dealt instead.
  const bool tacet_read =
      reads_as_one_singer(columns) && !(divisi_held_line && holds_held_line(columns)) && !line_overlaps(columns);
  StaffPlan plan;
  bool exchanged = false;
  bool silent_end = false;
  if (tacet_read) {
    plan.tacet = true;
    for (const Column& c : columns) {
      plan.upper.push_back(sung_heads(c.notes));
      plan.lower.emplace_back();
    }
    bool pitched = false;
    bool mixed = false;
    bool rest = false;
    bool all_down = true;
    for (const Column& c : columns) {
      const bool has_pitch = std::any_of(c.notes.begin(), c.notes.end(), [](const Note& n) { return n.pitch; });
      const bool has_rest = std::any_of(c.notes.begin(), c.notes.end(), [](const Note& n) { return n.rest; });
      pitched = pitched || has_pitch;
      mixed = mixed || (has_pitch && has_rest);
      rest = rest || has_rest;
      for (const Note& n : c.notes)
        if (n.pitch && n.stem != StemDirection::down) all_down = false;
    }
    const bool heads = pitched && !mixed;
    bool unison_step = true;
    if (one_part_once && sw.write_once && heads) {
      silent_end = true;
    } else if (sw.stems_by_singer && pitched && all_down) {
      // A bar stemmed down throughout is the lower singer's, so the lines change places and the
      // upper one gets the bar rest. all_down stays true in a bar without pitches, hence the test
      // of pitched.
      std::swap(plan.upper, plan.lower);
      exchanged = true;
      unison_step = false;
    }
    // Doubling needs a bar without rests that was not just handed to the lower singer. Clearing
    // tacet keeps the copy from being replaced by a bar rest.
    if (unison_step && sw.unison && !columns.empty() && !rest && pitched) {
      plan.lower = plan.upper;
      plan.tacet = false;
    }
  } else {
    std::optional<StaffPlan> dealt =
        deal_columns(columns, sw.write_once, one_part_once, divisi_by_stem, sw.stems_by_singer);
    if (!dealt) return false;
    plan = std::move(*dealt);
  }
  const auto staff_number = static_cast<std::int32_t>(staff + 1);
  VoiceLine up{voice_name(staff, 0), staff_number, &columns, std::move(plan.upper), 0, exchanged, false, false};
  VoiceLine down{voice_name(staff, 1),     staff_number, &columns, std::move(plan.lower), 0,
                 plan.tacet && !exchanged, silent_end,   plan.once};
  lines.push_back(std::move(up));
  lines.push_back(std::move(down));
  return true;
}

// The voice lines written out with rests and backups; none when a line
// would need a forward.
class LineWriter {
 public:
  explicit LineWriter(std::int64_t whole_len) : whole_len_(whole_len) {}

  // Moves back only. From 8 to 4 it writes a backup of 4; a target ahead of the cursor would need
  // a forward, so the answer is false.
  bool to(std::int64_t x) {
    if (k_ < x) return false;
    if (k_ > x) out_.emplace_back(Backup{k_ - x});
    k_ = x;
    return true;
  }

  // Starts at the line's own clock, not at the cursor, which another line may have moved since.
  // Callers ask for this only when x lies past that clock.
  bool fill(VoiceLine& v, std::int64_t x) {
    if (!to(v.clock)) return false;
    for (const LengthPiece& value : spell_length(x - v.clock, whole_len_)) {
      Note rest = make_rest(value.length, value.type, value.dotted ? 1 : 0, v.name, v.staff);
      if (v.hidden_rests) rest.print_object = false;
      out_.emplace_back(std::move(rest));
    }
    k_ = x;
    v.clock = x;
    return true;
  }

  // The chord must not be empty, as its first note sets the length. Chord flags from before the
  // deal may no longer hold, so they are set again by position.
  bool chord(VoiceLine& v, std::int64_t t, const Chord& chord) {
    // Two notes of one line never overlap.
    if (t < v.clock || !to(t)) return false;
    for (std::size_t i = 0; i < chord.size(); ++i) {
      Note n = chord[i];
      n.voice = v.name;
      n.chord = i != 0;
      out_.emplace_back(std::move(n));
    }
    k_ = t + length_of(chord.front());
    v.clock = k_;
    return true;
  }

  // Going back to the measure's start needs no forward, so this can follow any other line; it
  // leaves the cursor at z.
  bool bar_rest(const VoiceLine& v, std::int64_t z) {
    if (!to(0)) return false;
    Note rest = make_rest(z, "", 0, v.name, v.staff);
    rest.rest->measure = "yes";
    out_.emplace_back(std::move(rest));
    k_ = z;
    return true;
  }

  std::int64_t cursor() const { return k_; }
  std::vector<MeasureElement> take() { return std::move(out_); }

 private:
  std::int64_t whole_len_;
  std::int64_t k_ = 0;
  std::vector<MeasureElement> out_;
};

std::optional<std::vector<MeasureElement>> write_lines(std::vector<VoiceLine>& lines, const MeasureCells& cells,
                                                       std::int64_t whole_len) {
  std::int64_t z = 0;
  std::vector<std::int64_t> onsets;
  for (const std::vector<Column>& staff : cells.staves)
    for (const Column& c : staff) {
      onsets.push_back(c.onset);
      for (const Note& n : c.notes) z = std::max(z, c.onset + length_of(n));
    }
  std::sort(onsets.begin(), onsets.end());
  onsets.erase(std::unique(onsets.begin(), onsets.end()), onsets.end());

  LineWriter w(whole_len);
  for (const std::int64_t t : onsets) {
    // Gaps in all lines are filled up to t before any chord is written at t. The last fill leaves
    // the cursor at t, where chord() can start without a forward.
    for (VoiceLine& v : lines)
      if (!v.bar_rest && v.clock < t && !w.fill(v, t)) return std::nullopt;
    for (VoiceLine& v : lines) {
      const std::vector<Column>& columns = *v.columns;
      const auto at = std::find_if(columns.begin(), columns.end(), [&](const Column& c) { return c.onset == t; });
      if (at == columns.end()) continue;
      const Chord& chord = v.chords[static_cast<std::size_t>(at - columns.begin())];
      if (!chord.empty() && !w.chord(v, t, chord)) return std::nullopt;
    }
  }
  for (VoiceLine& v : lines) {
    // Tested before bar_rest, since the lower line of a bar written once can have both set. If the
    // cursor falls short of z, the line is written after all.
    if (v.silent_end && w.cursor() == z) continue;
    if (v.bar_rest) {
      if (!w.bar_rest(v, z)) return std::nullopt;
    } else if (v.clock < z && !w.fill(v, z)) {
      return std::nullopt;
    }
  }
  return w.take();
}

// Each written line's tuplet brackets set again: the notes dealt to the
// lower line kept the brackets of the chords they came from, which the upper
// line's leaders carried. A line that carried none prints its brackets as the
// measure's first one does.
void mark_line_tuplets(std::vector<MeasureElement>& written, const std::vector<VoiceLine>& lines) {
  std::optional<Tuplet> printed;
  for (const MeasureElement& e : written)
    if (const Note* n = std::get_if<Note>(&e); n != nullptr && !printed && !n->notations.tuplets.empty())
      printed = n->notations.tuplets.front();
  for (const VoiceLine& v : lines) {
    std::vector<std::vector<Note>> events;
    std::vector<std::vector<std::size_t>> places;
    bool carried = false;
    for (std::size_t i = 0; i < written.size(); ++i) {
      const Note* n = std::get_if<Note>(&written[i]);
      if (n == nullptr || n->voice != v.name) continue;
      if (!n->chord || events.empty()) {
        events.emplace_back();
        places.emplace_back();
      }
      carried = carried || !n->notations.tuplets.empty();
      events.back().push_back(*n);
      places.back().push_back(i);
    }
    // Works on copies of the notes; places leads each copy's brackets back to its element.
    stem_voices::mark_tuplet_brackets(events);
    for (std::size_t e = 0; e < events.size(); ++e)
      for (std::size_t k = 0; k < events[e].size(); ++k) {
        std::vector<Tuplet>& tuplets = std::get<Note>(written[places[e][k]]).notations.tuplets;
        tuplets = events[e][k].notations.tuplets;
        if (!carried && printed)
          for (Tuplet& t : tuplets) {
            t.bracket = printed->bracket;
            t.show_number = printed->show_number;
          }
      }
  }
}

}  // namespace

std::vector<Note> sung_heads(const std::vector<Note>& notes) {
  const bool all_rests = std::all_of(notes.begin(), notes.end(), [](const Note& n) { return n.rest.has_value(); });
  if (all_rests) return notes;
  std::vector<Note> heads;
  for (const Note& n : notes)
    if (!n.rest) {
      heads.push_back(n);
      heads.back().chord = heads.size() > 1;
    }
  return heads;
}

bool split_measure(Measure& measure, const MeasureCells& cells, std::int64_t whole_len, bool divisi_held_line,
                   const std::array<SplitSwitches, 2>& switches, bool one_part_once, bool divisi_by_stem) {
  std::vector<VoiceLine> lines;
  for (std::size_t s = 0; s < 2; ++s)
    if (!cells.staves[s].empty() &&
        !plan_staff(lines, s, cells.staves[s], divisi_held_line, switches[s], one_part_once, divisi_by_stem))
      return false;
  if (lines.empty()) return false;
  std::optional<std::vector<MeasureElement>> written = write_lines(lines, cells, whole_len);
  if (!written) return false;
  mark_line_tuplets(*written, lines);
  std::vector<MeasureElement>& elements = measure.elements;
  // Elements first_note to last_note, both included, give way to the new ones: with 1 and 4 in a
  // measure of six, elements 0 and 5 stay around them.
  std::vector<MeasureElement> rebuilt(elements.begin(),
                                      elements.begin() + static_cast<std::ptrdiff_t>(cells.first_note));
  for (MeasureElement& e : *written) rebuilt.push_back(std::move(e));
  rebuilt.insert(rebuilt.end(), elements.begin() + static_cast<std::ptrdiff_t>(cells.last_note) + 1, elements.end());
  elements = std::move(rebuilt);
  return true;
}

const std::string& voice_name(std::size_t staff, std::size_t singer) {
  static const std::string kVoices[] = {"1", "2", "5", "6"};
  // Staff index 1 and singer 0 give index 2, the name "5"; larger indexes stop at the last name.
  return kVoices[std::min<std::size_t>(2 * staff + singer, 3)];
}

std::vector<LengthPiece> spell_length(std::int64_t length, std::int64_t whole_len) {
  static constexpr std::pair<std::int64_t, const char*> kValues[] = {
      {1, "whole"}, {2, "half"}, {4, "quarter"}, {8, "eighth"}, {16, "16th"}, {32, "32nd"}, {64, "64th"}};
  std::vector<LengthPiece> candidates;
  for (const auto& [per_whole, type] : kValues) {
    // A value must be a whole number of divisions: with 12 to the whole note, a quarter of 3 fits
    // but an eighth does not. The second test drops every value when whole_len is 0 or less.
    if (whole_len % per_whole != 0 || whole_len / per_whole < 1) continue;
    const std::int64_t m = whole_len / per_whole;
    candidates.push_back(LengthPiece{m, type, false});
    if (m % 2 == 0) candidates.push_back(LengthPiece{3 * m / 2, type, true});
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const LengthPiece& a, const LengthPiece& b) { return a.length > b.length; });
  std::vector<LengthPiece> values;
  std::int64_t r = length;
  while (r > 0) {
    // The longest value that fits is taken each time: 10 divisions, with 16 to the whole note,
    // become a half of 8 and an eighth of 2.
    const auto fit =
        std::find_if(candidates.begin(), candidates.end(), [&](const LengthPiece& c) { return c.length <= r; });
    if (fit == candidates.end()) {
      // A remainder too short for any value is kept as one untyped piece, so the pieces still add
      // up: with 12 to the whole note, 4 becomes a quarter of 3 and a piece of 1.
      values.push_back(LengthPiece{r, "", false});
      break;
    }
    values.push_back(*fit);
    r -= fit->length;
  }
  return values;
}

Note make_rest(std::int64_t length, const std::string& type, std::int64_t dots, const std::string& voice,
               std::int32_t staff) {
  Note rest;
  rest.rest = Rest{};
  rest.duration = length;
  rest.type = type;
  rest.dots = dots;
  rest.voice = voice;
  rest.staff = staff;
  rest.print_object = true;
  return rest;
}

}  // namespace kyv::musicxml::divisi
