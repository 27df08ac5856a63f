#pragma once
// The pair re-ask pass of the page decode: every fused braced pair (and every
// five-line staff read alone with printed bar lines) checked against the
// heads the page prints, bar by bar, and mended where a rule's conditions all
// hold. Staves run in parallel; their answers come back in staff order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/context.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::step10 {

// What the pair rules made of one staff.
struct PairAnswer {
  std::vector<std::string> lines;  // in the order the rules wrote them
  music::SymbolStream stream;
  std::vector<std::uint64_t> mended_bars;  // bars the surplus and early-copy rules mended
};

namespace reask {

// The pair's crop without its staccato dots: the erased dots' xs, and the
// decode of that crop.
struct DotlessCrop {
  std::vector<float> dot_xs;
  std::function<music::SymbolStream()> decode;
};

// The decodes one staff's pass may ask for.
struct PairDecodes {
  // One half of the fused staff from its own crop, relabelled to the half;
  // none when the staff does not split into two five-line staves.
  std::function<std::optional<music::SymbolStream>(std::size_t half)> own_half;
  std::function<DotlessCrop()> dotless;
  // Starts own_half(half) beside the caller, so that the readings of both
  // halves, each a crop to prepare and a decode, take the time of one; may
  // be empty.
  std::function<void(std::size_t half)> read_ahead;
};

// The pass for one staff (page staff index `index`); with `focus` the pair
// focus runs last.
PairAnswer pair_pass_staff(const music::SymbolStream& stream, const staff::Staff& staff, std::size_t index,
                           const std::optional<music::Fraction>& page_meter, const config::Step10Options& options,
                           const PairDecodes& decodes, bool focus = true);

}  // namespace reask

// The pair re-asks of every staff, one answer per staff for the first
// min(streams, staves) staves, in page staff order.
std::vector<PairAnswer> reask_pairs(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& streams,
                                    const std::optional<music::Fraction>& page_meter, const StaffDecoder& decoder,
                                    const Step10Context& context);

}  // namespace kyv::step10
