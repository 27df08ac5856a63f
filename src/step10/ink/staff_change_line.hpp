#pragma once
// A voice moving between the two staves of a braced pair is drawn as a thin
// straight slanted line from one chord to the next chord on the other staff:
// measured by its principal axes, it marks the two chords "changeLineStart"
// and "changeLineStop".
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "step10/base/chain_types.hpp"
#include "step10/base/ink_labels.hpp"
#include "step10/base/mark_tokens.hpp"
#include "step10/ink/staff_change_line_enums.hpp"

namespace kyv::step10::staff_change_line {

struct ChordSide {
  bool upper = false;
  float x = 0.0f;  // mean link x of the side's notes
  std::size_t top = 0, bottom = 0;
  float top_y = 0.0f, bottom_y = 0.0f;
};

struct LineReading {
  bool found = false;
  float length = 0.0f, thick = 0.0f, elongation = 0.0f, angle = 0.0f;
  bool toward = false;
  float reach = 0.0f;
};

using IsInk = std::function<bool(std::int64_t x, std::int64_t y)>;

std::vector<ChordSide> chord_sides(const music::SymbolStream& stream);
std::vector<std::pair<std::size_t, std::size_t>> facing_pairs(const std::vector<ChordSide>& sides, float u);
LineReading measure_line(const InkPiece& piece, bool rising, float u, float leave_x, float take_x);
LineVerdict line_verdict(const LineReading& reading);

std::vector<std::string> correct_pair(music::SymbolStream& stream, const staff::Staff& staff, float u,
                                      const PageImage& page);

StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled);

}  // namespace kyv::step10::staff_change_line
