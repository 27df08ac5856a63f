/*
 * Classifies bar-line symbols, counts the systems in a stream and sorts printed bar positions by
 * the note heads around them, without changing its inputs. The pointer from grid_staff refers into
 * the system passed in, so that system must outlive it.
 */
#include "step10/senza/cut_tokens.hpp"

#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

bool is_cut_token(const music::EncodedSymbol& symbol) {
  const std::string& r = symbol.rhythm;
  return r.find("barline") != std::string::npos || r == "repeatStart" || r == "repeatEnd" || r == "repeatEndStart";
}

const staff::Staff* grid_staff(const staff::MultiStaff& system) {
  for (const staff::Staff& s : system.staves)
    if (s.printed_barlines) return &s;
  return nullptr;
}

namespace senza_cut {

std::size_t system_count(const music::SymbolStream& stream) {
  if (stream.empty()) return 0;
  std::size_t n = 0;
  for (const music::EncodedSymbol& s : stream) n += s.rhythm == "newline";
  return n + (stream.back().rhythm != "newline");
}

InnerBarXs inner_bar_xs(const std::vector<float>& candidates, const std::vector<float>& head_xs, float unit) {
  InnerBarXs out;
  if (head_xs.empty()) return out;
  // With a slack of 5, a head at 103 is on neither side of a bar at 100, while one at 106 is right
  // of it.
  const float slack = senza_cut_thresholds().side_slack * unit;
  for (const float x : candidates) {
    bool left = false, right = false;
    for (const float h : head_xs) {
      left = left || h < x - slack;
      right = right || h > x + slack;
    }
    if (left && right)
      out.xs.push_back(x);
    else if (left)
      out.trailing_inset = true;
  }
  return out;
}

}  // namespace senza_cut
}  // namespace kyv::step10
