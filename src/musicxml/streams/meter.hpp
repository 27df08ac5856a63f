#pragma once
// The bar lengths of the score builder's chord groups and the divisions that
// a part's lengths ask for. The meter of a page (section medians, the meter a
// bar length stands for, the senza-misura reading) is music/meter.hpp's.

#include <cstdint>
#include <vector>

#include "music/fraction.hpp"
#include "musicxml/base/records.hpp"

namespace kyv::musicxml {

// music::bar_lengths of the groups' symbols: the sections of a stream's chord
// groups, each its bar lengths in order; always at least section 0.
std::vector<std::vector<music::Fraction>> bar_lengths(const std::vector<ChordGroup>& groups);

// The least common multiple of the denominators of the lengths above 0; 1 for
// none. Throws std::overflow_error when it does not fit in 64 bits.
std::int64_t divisions_for(const std::vector<music::Fraction>& lengths);

}  // namespace kyv::musicxml
