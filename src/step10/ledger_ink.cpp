/*
 * Answers every ledger query with a result of zero rungs and a row taken straight from the
 * arguments, so no page pixel is read here.
 */
#include "step10/ledger_ink.hpp"

namespace kyv::step10 {

LedgerDepth ledger_count(const Array3<std::uint8_t>&, const staff::Staff&, float base, float, float) {
  return {base, 0};
}

LedgerHeight ledger_count_plain(const Array3<std::uint8_t>&, const staff::Staff& staff, std::int32_t) {
  return {0, staff.min_y};
}

SignWindowLedgers sign_window_ledgers(const Array3<std::uint8_t>&, const staff::Staff&, const staff::Staff&, float top,
                                      float, float) {
  return {top, 0, 0.0f};
}

}  // namespace kyv::step10
