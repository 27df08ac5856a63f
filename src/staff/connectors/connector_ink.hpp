#pragma once
// Internal: the pixel arithmetic the connector reading shares: ink by the
// connector table's threshold, float page bounds held to the page, and
// lengths in units turned into whole pixels.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/array.hpp"
#include "staff/connectors/connector_shape.hpp"
#include "staff/base/page_ink.hpp"

namespace kyv::staff::detail {

inline bool connector_ink(const Array3<std::uint8_t>& page, std::size_t r, std::size_t c) {
  return luminance(page, r, c) < connector_shape().ink_threshold;
}

// A float page bound as a pixel index: 0 when not positive (or not a number),
// else rounded halves away from zero and at most limit.
inline std::size_t page_bound(float v, std::size_t limit) {
  if (!(v > 0.0f)) return 0;
  const double r = std::round(static_cast<double>(v));
  return r >= static_cast<double>(limit) ? limit : static_cast<std::size_t>(r);
}

// floor(v) and nearest(v) as pixel counts; 0 for values that are not positive,
// saturating far past any image.
inline std::size_t floor_count(float v) {
  if (!(v > 0.0f)) return 0;
  const double f = std::floor(static_cast<double>(v));
  return f >= 1e15 ? static_cast<std::size_t>(1e15) : static_cast<std::size_t>(f);
}
inline std::size_t nearest_count(float v) {
  if (!(v > 0.0f)) return 0;
  const double f = std::round(static_cast<double>(v));
  return f >= 1e15 ? static_cast<std::size_t>(1e15) : static_cast<std::size_t>(f);
}

}  // namespace kyv::staff::detail
