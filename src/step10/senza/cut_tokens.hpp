#pragma once
// Bar-line symbols of a voice and the printed bar lines inside a system: the
// small reads that the senza cut, the volta bracket and the dashed bar-line
// marks share.
#include <cstddef>
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

// A bar line of any kind ("barline" anywhere in the rhythm) or a repeat sign.
bool is_cut_token(const music::EncodedSymbol& symbol);

// The first staff of a system with a printed grid, or null when none has one.
const staff::Staff* grid_staff(const staff::MultiStaff& system);

namespace senza_cut {

// "newline" symbols, plus one for a last run that no "newline" closes.
std::size_t system_count(const music::SymbolStream& stream);

struct InnerBarXs {
  std::vector<float> xs;        // the candidates with heads on both sides, in input order
  bool trailing_inset = false;  // a candidate had heads on its left only
};

// The candidates that stand between note heads: a head within side_slack
// units of a bar line is filed on neither side of it.
InnerBarXs inner_bar_xs(const std::vector<float>& candidates, const std::vector<float>& head_xs, float unit);

}  // namespace senza_cut
}  // namespace kyv::step10
