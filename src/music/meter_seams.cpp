/*
 * Fixed answers that ignore their arguments: no page reads as unmetered, and no section medians or
 * meter are offered.
 */
#include "music/meter_seams.hpp"

namespace kyv::music {

bool reads_senza_misura(const std::vector<SymbolStream>&) { return false; }

std::optional<std::vector<Fraction>> page_section_medians(const std::vector<SymbolStream>&) { return std::nullopt; }

std::optional<Fraction> meter_of_length(std::int64_t, std::int64_t, std::int64_t) { return std::nullopt; }

}  // namespace kyv::music
