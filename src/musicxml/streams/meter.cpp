/*
 * Hands the symbols of the chord groups to music::bar_lengths and folds the denominators of a
 * part's lengths into one common multiple.
 */
#include "musicxml/streams/meter.hpp"

#include <numeric>
#include <stdexcept>

#include "music/meter.hpp"

namespace kyv::musicxml {

std::vector<std::vector<music::Fraction>> bar_lengths(const std::vector<ChordGroup>& groups) {
  music::ChordGroups symbols;
  symbols.reserve(groups.size());
  for (const ChordGroup& g : groups) symbols.push_back(g.symbols);
  return music::bar_lengths(symbols);
}

std::int64_t divisions_for(const std::vector<music::Fraction>& lengths) {
  std::int64_t lcm = 1;
  for (const music::Fraction& f : lengths) {
    if (f <= 0) continue;
    // Dividing by the gcd first keeps the product the least multiple: 4 with a denominator of 6
    // has gcd 2, step 3 and result 12.
    const std::int64_t step = f.den / std::gcd(lcm, f.den);
    if (__builtin_mul_overflow(lcm, step, &lcm))
      throw std::overflow_error("divisions_for: the common denominator of the part's lengths does not fit in 64 bits");
  }
  return lcm;
}

}  // namespace kyv::musicxml
