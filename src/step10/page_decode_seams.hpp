#pragma once
// The senza re-read's entry that the page decode calls (built in
// senza_reread.cpp); the other ink re-reads of the page decode have headers
// of their own.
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

namespace senza_reread {

// The senza misura re-read of the page's staves cell by cell, on the crop
// page: writes its "senza_reread: " lines and replaces the streams it keeps
// (built in senza_reread.cpp).
void reread_cells(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                  std::vector<music::SymbolStream>& streams, const StaffDecoder& decoder, const Step10Context& context);

}  // namespace senza_reread

}  // namespace kyv::step10
