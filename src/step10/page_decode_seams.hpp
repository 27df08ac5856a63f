#pragma once
// The ink re-reads the page decode calls. Until they
// are built each gives the answer that changes nothing: no grey heads, no
// faint bar lines drawn, no sign texts.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "music/symbol.hpp"
#include "staff/records.hpp"
#include "step10/context.hpp"
#include "step10/staff_decoder.hpp"

namespace kyv::step10 {

namespace grey_heads {

// 0 dark, 1 grey, 2 hollow, 3 too little contrast to judge.
using HeadShade = std::uint32_t;
inline constexpr HeadShade kGrey = 1;

std::vector<HeadShade> grey_heads_of_page(const Array3<std::uint8_t>& page,
                                          const std::vector<staff::MultiStaff>& systems);
bool has_grey_heads(const std::vector<HeadShade>& shades);
// The page thresholded to black and white.
Array3<std::uint8_t> threshold_page(const Array3<std::uint8_t>& page);

}  // namespace grey_heads

// The faint bar lines of `page` drawn into a copy of `draw_on`, when there
// are any, and a line beginning "faint_barlines: " (empty when nothing is
// to say).
std::pair<std::optional<Array3<std::uint8_t>>, std::string> faint_barlines(
    const Array3<std::uint8_t>& page, const Array3<std::uint8_t>& draw_on,
    const std::vector<staff::MultiStaff>& systems);

namespace senza_reread {

// The senza misura re-read of the page's staves cell by cell, on the crop
// page: writes its "senza_reread: " lines and replaces the streams it keeps
// (built in senza_reread.cpp).
void reread_cells(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                  std::vector<music::SymbolStream>& streams, const StaffDecoder& decoder, const Step10Context& context);

}  // namespace senza_reread

}  // namespace kyv::step10
