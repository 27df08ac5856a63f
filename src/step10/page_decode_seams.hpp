#pragma once
// The ink re-reads the page decode calls. Until they
// are built each gives the answer that changes nothing: no sign texts.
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

// The streams with each symbol's second reading of its sign set or cleared
// from the comparison with the staff's second reading.
std::vector<music::SymbolStream> sign_reread_asks(std::vector<music::SymbolStream> streams,
                                                  const std::vector<music::SymbolStream>& second_readings);

namespace senza_reread {

// The senza misura re-read of the page's staves cell by cell, on the crop
// page: writes its "senza_reread: " lines and replaces the streams it keeps
// (built in senza_reread.cpp).
void reread_cells(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                  std::vector<music::SymbolStream>& streams, const StaffDecoder& decoder, const Step10Context& context);

}  // namespace senza_reread

}  // namespace kyv::step10
