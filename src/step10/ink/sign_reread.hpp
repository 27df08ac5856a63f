#pragma once
// Signs that only a decode without the drawn faint bar lines read: asked in
// the page decode where a bar reads the same in both decodes, given in the
// correction chain where the sign window before the head found sign ink.
#include <optional>
#include <string>
#include <vector>

#include "music/symbol.hpp"
#include "step10/base/chain_types.hpp"

namespace kyv::step10 {

using SignAsk = std::optional<std::string>;

// Whether a second reading can give `stream` any ask: it has a note without
// a sign. A staff without one needs no second decode.
bool asks_second_reading(const music::SymbolStream& stream);

// One ask per symbol of `stream`.
std::vector<SignAsk> staff_sign_asks(const music::SymbolStream& stream, const music::SymbolStream& second_reading);

// Every symbol's ask set, or cleared, from its staff's second reading; streams
// beyond the second readings are left as they are.
std::vector<music::SymbolStream> sign_reread_asks(std::vector<music::SymbolStream> streams,
                                                  const std::vector<music::SymbolStream>& second_readings);

enum SignRereadVerdict : int { kRereadNamed = 1, kRereadNoInk = 2, kRereadGiven = 3 };
int sign_reread_verdict(const std::string& lift, music::SignInk sign_ink);

// Takes every ask off its note; a note still without a sign whose sign ink is
// confirmed takes the asked sign.
StreamsAndLines sign_reread(Streams streams);

}  // namespace kyv::step10
