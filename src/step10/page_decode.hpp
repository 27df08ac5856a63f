#pragma once
// Step 10's reading of one page: one stream of decoded symbols per staff, in
// page staff order. Pages with grey-shaded heads are decoded from a
// thresholded copy, pages with faint bar lines from a copy with the lines
// drawn; every staff is decoded, and the passes after that ask the decoder
// again where its first reading disagrees with the page.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/context.hpp"
#include "step10/pairs/pair_pass.hpp"
#include "step10/decode/staff_decoder.hpp"
#include "step10/base/staff_window.hpp"

namespace kyv::step10 {

// Throws whatever a pass throws; no stream leaves a failed call.
std::vector<music::SymbolStream> decode_page(const Array3<std::uint8_t>& page,
                                             const std::vector<staff::MultiStaff>& systems, const StaffDecoder& decoder,
                                             const Step10Context& context);

// The page decoded, then its streams through the token corrections on the
// same page.
std::vector<music::SymbolStream> decode_and_correct_page(const Array3<std::uint8_t>& page,
                                                         const std::vector<staff::MultiStaff>& systems,
                                                         const StaffDecoder& decoder, const Step10Context& context);

// The pair answers applied in staff order: their lines through the log sink,
// their streams in place of the staves'. Returns every staff's mended bars.
std::vector<std::vector<std::uint64_t>> apply_pair_answers(std::vector<music::SymbolStream>& streams,
                                                           std::vector<PairAnswer> answers);

// Every staff decoded a second time from `page`, on the Step 10 lanes; a
// staff that no second reading can give an ask reads empty, undecoded.
std::vector<music::SymbolStream> mark_reread_signs(const Array3<std::uint8_t>& page,
                                                   const std::vector<staff::MultiStaff>& systems,
                                                   const std::vector<music::SymbolStream>& streams,
                                                   const StaffDecoder& decoder, const Step10Context& context);

}  // namespace kyv::step10
