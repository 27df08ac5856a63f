#pragma once
// Staves, systems, evidence records and choir readings written for the track tests.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../music/helpers.hpp"
#include "staff/base/records.hpp"
#include "step10/tracks/track_evidence.hpp"

namespace kyv::step10::track_fixtures {

using staff::ConnectorKind;

// A staff under the given connector, with one symbol from Steps 7 and 8
// unless `symbols` is false.
inline staff::Staff staff_under(ConnectorKind connector, bool ten_line = false, bool symbols = true,
                                staff::StaffKind kind = staff::StaffKind::five_line) {
  staff::Staff s;
  s.connector_kind = connector;
  s.grand_staff = ten_line;
  s.kind = kind;
  if (symbols) s.symbols.push_back(staff::Clef{});
  return s;
}

inline staff::MultiStaff system_of(std::vector<staff::Staff> staves) {
  for (std::size_t i = 0; i < staves.size(); ++i) staves[i].min_y = 100.0f * static_cast<float>(i);
  return staff::MultiStaff(std::move(staves), std::vector<geometry::RotatedBoundingBox>{});
}

// A stream that opens with the clef (on the upper half) and one note.
inline music::SymbolStream clef_stream(const std::string& clef) {
  return music::testing::stream(clef + "@upper note_4");
}

// One evidence record; `crops` lyric crops, symbols present.
inline TrackEvidence record(std::int32_t connector, std::size_t run_size, std::size_t run_index,
                            std::optional<std::string> clef, std::size_t crops = 0,
                            std::optional<std::string> label = std::nullopt, bool pair = false) {
  TrackEvidence r;
  r.connector = connector;
  r.run_size = run_size;
  r.run_index = run_index;
  r.clef = std::move(clef);
  r.pair = pair;
  r.label = std::move(label);
  r.lyric_crops = crops;
  r.has_symbols = true;
  return r;
}

// A bracket run of the clefs, words in the staves `sung` names.
inline std::vector<TrackEvidence> bracket_run(const std::vector<std::string>& clefs,
                                              const std::vector<std::size_t>& sung = {0}) {
  std::vector<TrackEvidence> run;
  for (std::size_t i = 0; i < clefs.size(); ++i) {
    const bool words = std::find(sung.begin(), sung.end(), i) != sung.end();
    run.push_back(record(2, clefs.size(), i, clefs[i], words ? 1 : 0));
  }
  return run;
}

// A choir reading that gives n staves (up to five) the voices soprano, alto,
// tenor, first and second bass from the top, as far as they reach.
inline std::vector<std::uint8_t> read_top_down(const std::vector<std::uint16_t>& codes, std::uint8_t) {
  static const std::uint8_t kBits[] = {1, 2, 4, 8, 16};
  if (codes.empty() || codes.size() > 5) return {};
  return std::vector<std::uint8_t>(kBits, kBits + codes.size());
}

// One that reads four staves as soprano, alto, tenor and bass, and nothing else.
inline std::vector<std::uint8_t> read_four_only(const std::vector<std::uint16_t>& codes, std::uint8_t) {
  if (codes.size() != 4) return {};
  return {1, 2, 4, 24};
}

}  // namespace kyv::step10::track_fixtures
