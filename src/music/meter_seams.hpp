#pragma once
// The score generator's meter readings that voice assembly asks. The score
// generator builds them over its own thresholds; until they can be reached
// from this module these stand-ins give the answer that changes nothing.

#include <cstdint>
#include <optional>
#include <vector>

#include "music/symbol.hpp"

namespace kyv::music {

// Whether the voices read without a meter: false.
bool reads_senza_misura(const std::vector<SymbolStream>& voices);
// The median measure length of every time-signature section, pooled over all
// lines of the voices: none.
std::optional<std::vector<Fraction>> page_section_medians(const std::vector<SymbolStream>& voices);
// The meter that a measure length num/den implies over the beat unit: none.
std::optional<Fraction> meter_of_length(std::int64_t num, std::int64_t den, std::int64_t beat_unit);

}  // namespace kyv::music
