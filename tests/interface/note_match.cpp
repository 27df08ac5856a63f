/*
 * Turns the page evaluator's readings of a LilyPond source and of a MusicXML text into plain note
 * lists and scores one against the other. Both readers go through events_of, so places and lengths
 * have the same units on either side. match_notes pairs lists by index alone, so both must come in
 * the same staff order.
 */
#include "note_match.hpp"

#include "page_eval/notes.hpp"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace kyv::interface::testing {

namespace {

// One list of the page evaluator's bars, flattened into this check's notes.
std::vector<NoteEvent> events_of(const std::vector<page_eval::Bar>& bars) {
  std::vector<NoteEvent> out;
  // The measure is the bar's zero-based index. Lengths round to the nearest 64th: a quarter gives
  // 16, a triplet eighth 5.33 and so 5.
  for (std::size_t b = 0; b < bars.size(); ++b)
    for (const page_eval::Note& n : bars[b].notes)
      out.push_back({static_cast<std::int64_t>(b), static_cast<double>(n.onset) / page_eval::kTicksPerWhole, n.pitch,
                     std::lround(static_cast<double>(n.length) * 64 / page_eval::kTicksPerWhole)});
  return out;
}

}  // namespace

StaffNotes read_lilypond(const std::string& source, const std::vector<std::string>& blocks) {
  StaffNotes out;
  for (const page_eval::StaffReading& s : page_eval::read_lilypond(source, blocks).staves)
    out.push_back(events_of(s.bars));
  return out;
}

StaffNotes read_musicxml(const std::string& text, bool by_voice) {
  StaffNotes out;
  for (const page_eval::StaffReading& s : page_eval::read_musicxml(text).staves) {
    if (!by_voice) {
      out.push_back(events_of(s.bars));
      continue;
    }
    // A staff without voices adds no list here, which moves later lists up an index.
    for (const auto& [voice, bars] : s.voices) out.push_back(events_of(bars));
  }
  return out;
}

NoteScore match_notes(const StaffNotes& found, const StaffNotes& expected) {
  NoteScore score;
  const auto order = [](std::vector<NoteEvent> list) {
    std::stable_sort(list.begin(), list.end(), [](const NoteEvent& a, const NoteEvent& b) {
      return std::tie(a.measure, a.onset, a.pitch) < std::tie(b.measure, b.onset, b.pitch);
    });
    return list;
  };
  // Unpaired staves count too and lower F1: 20 matched, 20 found and 40 expected give 40 / 60, or
  // 0.667.
  for (const auto& s : found) score.found += s.size();
  for (const auto& s : expected) score.expected += s.size();
  for (std::size_t i = 0; i < std::min(found.size(), expected.size()); ++i) {
    const std::vector<NoteEvent> a = order(found[i]);
    const std::vector<NoteEvent> b = order(expected[i]);
    std::vector<std::vector<std::size_t>> lcs(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    // Measure and onset only set the order, so a note read into the wrong bar can still match.
    for (std::size_t x = 1; x <= a.size(); ++x)
      for (std::size_t y = 1; y <= b.size(); ++y)
        lcs[x][y] = a[x - 1].pitch == b[y - 1].pitch && a[x - 1].sixty_fourths == b[y - 1].sixty_fourths
                        ? lcs[x - 1][y - 1] + 1
                        : std::max(lcs[x - 1][y], lcs[x][y - 1]);
    score.matched += lcs[a.size()][b.size()];
  }
  return score;
}

}  // namespace kyv::interface::testing
