#pragma once
// Token rows of the staff decoder to decoded symbols, and the per-thread sink
// through which Step 10's log lines can be gathered instead of printed.
#include <string>
#include <string_view>
#include <vector>

#include "music/symbol.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::step10 {

// A row whose rhythm is exactly "BOS", "EOS" or "PAD".
bool is_sequence_marker(const StaffDecoder::TokenRow& row);

// One symbol per row that is no sequence marker, in row order.
music::SymbolStream symbols_of_rows(const std::vector<StaffDecoder::TokenRow>& rows);

// The calling thread's log sink: null unless that thread's caller points it
// at a list, which it must clear again before the list goes.
std::vector<std::string>** global_list_slot();

// Appends the line to the calling thread's sink when it is set, else writes
// it to standard error followed by a newline.
void log_line(std::string_view line);

}  // namespace kyv::step10
