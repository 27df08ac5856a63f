#pragma once
// One-line (percussion) staves, which the page decode does not read: decoded
// apart, one after the other, and grouped into bars by the percussion
// decode. With diagnostic_options.step10.dump_staves naming a directory each
// grey crop is written there as "one_line_<i>.png"; with dump_symbols naming
// a file every token row is appended to it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/context.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::step10 {

// One stream per one-line staff, in one-line order; empty without any.
std::vector<music::SymbolStream> decode_one_line_staves(const Array3<std::uint8_t>& page,
                                                        const std::vector<staff::MultiStaff>& systems,
                                                        const StaffDecoder& decoder, const Step10Context& context);

std::vector<music::SymbolStream> decode_percussion_streams(const std::vector<music::SymbolStream>& streams,
                                                           const Step10Context& context);

std::size_t one_line_staff_count(const std::vector<staff::MultiStaff>& systems);

std::vector<music::SymbolStream> decode_one_line_page(const Array3<std::uint8_t>& page,
                                                      const std::vector<staff::MultiStaff>& systems,
                                                      const StaffDecoder& decoder, const Step10Context& context);

}  // namespace kyv::step10
