/*
 * Text forms of a Fraction: to_string drops a denominator of 1, fraction_with_slash keeps it, and
 * stream output follows to_string.
 */
#include "music/fraction.hpp"

#include <ostream>

namespace kyv::music {

std::string to_string(const Fraction& f) {
  if (f.den == 1) return std::to_string(f.num);
  return std::to_string(f.num) + "/" + std::to_string(f.den);
}

std::string fraction_with_slash(const Fraction& f) { return std::to_string(f.num) + "/" + std::to_string(f.den); }

std::ostream& operator<<(std::ostream& out, const Fraction& f) { return out << to_string(f); }

}  // namespace kyv::music
