#pragma once
// The pair re-asks the page decode calls. Until they are built every pair
// answer is the stream as it came, with no lines and no mended bars.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/records.hpp"
#include "step10/context.hpp"
#include "step10/staff_decoder.hpp"

namespace kyv::step10 {

// What the pair rules made of one staff.
struct PairAnswer {
  std::vector<std::string> lines;  // in the order the rules wrote them
  music::SymbolStream stream;
  std::vector<std::uint64_t> mended_bars;  // bars the surplus and early-copy rules mended
};

// The pair re-asks of every staff, one answer per staff for the first
// min(streams, staves) staves, in page staff order.
std::vector<PairAnswer> reask_pairs(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& streams,
                                    const std::optional<music::Fraction>& page_meter, const StaffDecoder& decoder,
                                    const Step10Context& context);

}  // namespace kyv::step10
