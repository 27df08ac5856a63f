#pragma once
// What the sign window before each printed head says of the decoded note
// standing for it, and the natural a decoder leaves out: a note read without
// a sign whose letter the key alters, with sign ink before its head, had a
// natural printed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "music/symbol.hpp"
#include "step10/ink/sign_head_enums.hpp"
#include "step10/ink/sign_window.hpp"

namespace kyv::step10 {

// The staff and its grid's traces, for the per-note trace lines.
struct SignTraceContext {
  std::size_t staff = 0;
  const std::vector<std::string>* traces = nullptr;
};

// Writes sign_ink on every note and returns the number of lifts set to "N".
// Lines go to `log` only when it is given; trace lines only with `trace`.
std::size_t sign_head(music::SymbolStream& stream, const HeadGrid& grid, bool ink_join, bool cancel_veto,
                      std::vector<std::string>* log, const SignTraceContext* trace);

namespace sign_heads {

// The first cell within half a pixel of the note's ink link.
std::optional<std::size_t> find_ink_join_cell(const music::EncodedSymbol& note, const std::vector<HeadCell>& cells);
std::pair<std::optional<std::size_t>, SignPairing> choose_sign_head(bool ink_join,
                                                                    std::optional<std::size_t> ink_join_cell,
                                                                    std::optional<std::size_t> slot_cell);
// Another head of the same half stands in the sign window of cell `c`.
bool head_in_window(const std::vector<HeadCell>& cells, std::size_t c);
// `edge`: the window's only sign ink is cut by its left end.
LiftVeto veto_rung(bool arpeggio, bool grace, bool head_in_window, bool edge);

}  // namespace sign_heads
}  // namespace kyv::step10
