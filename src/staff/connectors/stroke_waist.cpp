/*
 * Decides between brace and bracket from the left edge of a stroke piece. read_waist collects the
 * first inked column of each row, optionally takes out the lean, and compares a quantile of the
 * middle band with one of the body band. The bands are fractions of the profile's length, so the
 * same settings serve strokes of any height.
 */
#include "staff/connectors/stroke_waist.hpp"

#include <algorithm>
#include <vector>

#include "core/median.hpp"
#include "staff/connectors/connector_shape.hpp"

namespace kyv::staff {
namespace {

// Entries [first, end) of a profile of n entries for the fractions from < to;
// the products are taken in single precision and truncated.
struct Band {
  std::size_t first = 0, end = 0;
  bool empty() const { return end <= first; }
};

Band band(std::size_t n, float from, float to) {
  const auto lo = static_cast<std::size_t>(from * static_cast<float>(n));
  const auto hi = static_cast<std::size_t>(to * static_cast<float>(n));
  // At least one entry is kept while lo is below n: for n = 10 and fractions 0.25 to 0.28 both
  // products truncate to 2, and the band becomes [2, 3).
  return Band{std::min(lo, n), std::min(std::max(hi, lo + 1), n)};
}

// The k-th smallest entry of a band.
float kth(const std::vector<float>& profile, Band b, std::size_t k) {
  std::vector<float> v(profile.begin() + static_cast<std::ptrdiff_t>(b.first),
                       profile.begin() + static_cast<std::ptrdiff_t>(b.end));
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
  return v[k];
}

float band_median(const std::vector<float>& profile, Band b) {
  return *upper_median(std::vector<float>(profile.begin() + static_cast<std::ptrdiff_t>(b.first),
                                          profile.begin() + static_cast<std::ptrdiff_t>(b.end)));
}

float quantile(const std::vector<float>& profile, Band b, float fraction) {
  const std::size_t size = b.end - b.first;
  // The cap matters at fraction 1, where 5 entries would give index 5; it is held to 4.
  return kth(profile, b, std::min(size - 1, static_cast<std::size_t>(fraction * static_cast<float>(size))));
}

}  // namespace

bool read_waist(const InkWindow& window, const StrokePiece& piece, ConnectorStroke& out, bool lean, float u) {
  const ConnectorShape& k = connector_shape();
  // Rows without ink add no entry, so an index here counts inked rows and can fall behind the row
  // number.
  std::vector<float> profile;
  for (std::size_t r = piece.y0; r < piece.y1; ++r)
    for (std::size_t c = piece.x0; c < piece.x1; ++c)
      if (piece.mask[r * window.cols + c]) {
        profile.push_back(static_cast<float>(c));
        break;
      }
  const std::size_t n = profile.size();
  if (n < 4) return false;

  // A leaning bar is stood upright about its middle; a brace, whose two ends
  // stand in one column, hardly changes.
  if (lean && static_cast<float>(piece.height()) >= k.lean_min_units * u && n >= 8) {
    const float up = band_median(profile, band(n, k.body_from, k.cusp_from));
    const float low = band_median(profile, band(n, k.cusp_to, k.body_to));
    const float centre_up = (k.body_from + k.cusp_from) / 2.0f;
    const float centre_low = (k.cusp_to + k.body_to) / 2.0f;
    // Positions are fractions of the profile, so the slope is in columns per full length. With
    // medians 10 and 14 at centres 0.25 and 0.75 it is 8, and the correction about 0.5 brings both
    // to 12.
    const float slope = (low - up) / (centre_low - centre_up);
    const float middle = (centre_up + centre_low) / 2.0f;
    for (std::size_t i = 0; i < n; ++i) profile[i] -= slope * (static_cast<float>(i) / static_cast<float>(n) - middle);
  }

  const Band cusp_band = band(n, k.cusp_from, k.cusp_to);
  const Band body_band = band(n, k.body_from, k.body_to);
  // Nothing has been written to out up to here, which keeps it unchanged on failure.
  if (cusp_band.empty() || body_band.empty()) return false;
  out.x0 = static_cast<float>(window.x0 + piece.x0);
  out.x1 = static_cast<float>(window.x0 + piece.x1);
  out.y0 = static_cast<float>(window.y0 + piece.y0);
  out.y1 = static_cast<float>(window.y0 + piece.y1);
  const float cusp = quantile(profile, cusp_band, k.cusp_percentile);
  const float body = quantile(profile, body_band, k.body_percentile);
  // Both values are window columns, so the window's offset cancels: cusp 6, body 18 and u = 10
  // give -1.2.
  out.waist = (cusp - body) / u;
  // Uses the page coordinate, not the window's, since the distance to the sheet's edge counts. The
  // waist stays stored even when the kind is withheld.
  out.clipped = out.x0 <= k.clipped_units * u;
  out.kind = out.clipped ? ConnectorKind::none
                         : (out.waist <= k.brace_waist_units ? ConnectorKind::brace : ConnectorKind::bracket);
  out.hooked = false;
  return true;
}

}  // namespace kyv::staff
