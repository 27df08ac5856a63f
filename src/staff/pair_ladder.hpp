#pragma once
// The pair ladder's vocabulary and its answer for a page: which neighbouring
// five-line staves of each system stand in one part (a piano's two hands, a
// divided choir line), decided rung by rung from three facts per staff.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "staff/records.hpp"

namespace kyv::staff {

// The ladder's rungs in the order of their place on it.
enum class PairRung : std::int32_t { octave = 0, shape = 1, bracket = 2, brace = 3, ceiling = 4 };

// "octave", "shape", "bracket", "brace"; "ceiling" for any other value.
std::string pair_rung_name(PairRung rung);
// The rung's place on the ladder: its value plus 1.
std::int32_t pair_rung_number(PairRung rung);

// What the ladder reads of one five-line staff.
struct PairFacts {
  ConnectorKind connector = ConnectorKind::none;
  std::int32_t octave_shift = 0;
  bool octave_printed_eight = false;
  bool operator==(const PairFacts&) const = default;
};

// How one pair slot was decided: by which rung (none when no rung spoke),
// which rungs agreed with it and which it overturned.
struct PairDecision {
  std::optional<PairRung> rung;
  std::vector<PairRung> agreed;
  std::vector<PairRung> outranked;
  bool operator==(const PairDecision&) const = default;
};

// Per system of the input, one entry per five-line staff; slot i joins staves
// i and i + 1, and the last slot never fuses.
struct PairLadderResult {
  std::vector<std::vector<bool>> fuse_at;
  std::vector<std::vector<std::optional<PairRung>>> by;
  std::vector<std::vector<PairDecision>> decided;
};

// The ladder over a page's systems, given as the facts of their five-line
// staves. Until the ladder is built nothing fuses and no rung decides.
PairLadderResult run_pair_ladder(const std::vector<std::vector<PairFacts>>& systems);

}  // namespace kyv::staff
