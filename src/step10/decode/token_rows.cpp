/*
 * Turns decoder rows into symbols and routes log lines to a list or to standard error, by a
 * pointer each thread holds for itself.
 */
#include "step10/decode/token_rows.hpp"

#include <cstdio>

namespace kyv::step10 {

bool is_sequence_marker(const StaffDecoder::TokenRow& row) {
  return row.rhythm == "BOS" || row.rhythm == "EOS" || row.rhythm == "PAD";
}

music::SymbolStream symbols_of_rows(const std::vector<StaffDecoder::TokenRow>& rows) {
  music::SymbolStream out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    if (is_sequence_marker(row)) continue;
    out.emplace_back(row.rhythm, row.pitch, row.lift, row.articulation, row.position);
  }
  return out;
}

std::vector<std::string>** global_list_slot() {
  thread_local std::vector<std::string>* slot = nullptr;
  return &slot;
}

void log_line(std::string_view line) {
  if (auto* list = *global_list_slot()) {
    list->emplace_back(line);
    return;
  }
  // The precision bounds the print to the view's length, since a string_view need not end in a
  // zero byte.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace kyv::step10
