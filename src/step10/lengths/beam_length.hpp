#pragma once
// The page meter, the target length of each bar that the length rules hold
// bars against, and the beam_length rule: a quarter whose printed stem
// carries beams is an eighth, sixteenth or thirty-second, bar by bar where
// the bar then has its target length.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/lengths/beam_length_enums.hpp"

namespace kyv::step10 {

// One optional target per bar. With at least min_bars counting bars the
// staff's own claims give the targets, unless `page_overrides` is set and
// the page meter differs from the staff's middle length; otherwise every
// timed or closed bar off the page meter gets the page meter.
std::vector<std::optional<music::Fraction>> length_targets(const std::vector<reask::Bar>& bars,
                                                           const std::optional<music::Fraction>& page_meter,
                                                           std::uint64_t min_bars, bool page_overrides);

// The stream with the bars that beam counts put on their target rewritten.
music::SymbolStream beam_length_rule(music::SymbolStream stream, bool beam_length, bool beam_twin_dot, bool paired,
                                     const std::optional<music::Fraction>& page_meter);

}  // namespace kyv::step10

namespace kyv::step10::beam_length {

// A bar counts toward a meter when it is timed or closed and longer than 0.
bool counts_toward_meter(const reask::Bar& bar);
std::vector<music::Fraction> meter_bar_lengths(const std::vector<reask::Bar>& bars);
// The upper middle of every staff's counting bar lengths; none below
// `min_bars_for_a_meter` of them.
std::optional<music::Fraction> page_meter(const std::vector<music::SymbolStream>& streams);

struct Candidate {
  std::string rhythm;
  std::optional<std::uint8_t> linked_beams;
  std::optional<std::uint8_t> own_beams;
  bool twin = false;
  friend bool operator==(const Candidate&, const Candidate&) = default;
};

// One group number per symbol: a note, a "chord" token and the note after it share one.
std::vector<std::uint64_t> chord_groups(const music::SymbolStream& stream);
std::vector<std::optional<Candidate>> candidates(const music::SymbolStream& stream, bool twin_dot, bool paired);
std::pair<std::string, Verdict> rewrite(const Candidate& candidate);

}  // namespace kyv::step10::beam_length
