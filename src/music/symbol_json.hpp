#pragma once
// JSON form of decoded symbols: the five tokens only.

#include <nlohmann/json_fwd.hpp>

#include "music/symbol.hpp"

namespace kyv::music {

nlohmann::json to_json(const EncodedSymbol& symbol);
// Accepts any value: a missing or non-string token reads as NONOTE, "stem" as
// "up" or "down" exactly, else none.
EncodedSymbol from_json(const nlohmann::json& value);

nlohmann::json symbols_to_json(const SymbolStream& stream);
// An array gives one symbol per element; anything else an empty stream.
SymbolStream symbols_from_json(const nlohmann::json& value);

}  // namespace kyv::music
