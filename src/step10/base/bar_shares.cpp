/*
 * Compares two lists of bar-line positions. One function turns positions into fractions of a
 * reference list's length; the other pairs two lists by dynamic programming, filling a table of
 * (rows + 1) x (cols + 1) cells forward and then walking the stored moves back from the far
 * corner. Neither keeps state between calls.
 */
#include "step10/base/bar_shares.hpp"

#include <cmath>

namespace kyv::step10 {

std::vector<float> share_left_of(const std::vector<float>& xs, const std::vector<float>& reference) {
  std::vector<float> out(xs.size(), 0.0f);
  if (reference.empty()) return out;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    std::size_t n = 0;
    for (const float r : reference) n += r < xs[i];
    out[i] = static_cast<float>(n) / static_cast<float>(reference.size());
  }
  return out;
}

std::vector<std::int64_t> align_bar_lines(const std::vector<float>& a, const std::vector<float>& b) {
  constexpr float kUnreachable = 8.5070587e37f;
  enum Move : std::uint8_t { none, match, skip_a, skip_b };
  const std::size_t rows = a.size(), cols = b.size();
  std::vector<std::int64_t> out(rows, -1);
  if (a.empty() || b.empty()) return out;
  // One direction of skipping is enough, because the far corner then takes exactly the difference
  // in length as skips. For a = {0.1, 0.5, 0.9} and b = {0.1, 0.9}, one item of a is skipped and
  // the result is {0, -1, 1}.
  const bool skip_as = rows >= cols;
  const std::size_t width = cols + 1;
  std::vector<float> cost((rows + 1) * width, kUnreachable);
  std::vector<std::uint8_t> move((rows + 1) * width, none);
  const auto at = [&](std::size_t j, std::size_t k) { return j * width + k; };
  cost[at(0, 0)] = 0.0f;
  for (std::size_t j = 0; j <= rows; ++j) {
    for (std::size_t k = 0; k <= cols; ++k) {
      if (j == 0 && k == 0) continue;
      float& c = cost[at(j, k)];
      std::uint8_t& m = move[at(j, k)];
      if (j == 0) {
        if (!skip_as && cost[at(0, k - 1)] < kUnreachable) c = cost[at(0, k - 1)], m = skip_b;
        continue;
      }
      if (k == 0) {
        if (skip_as && cost[at(j - 1, 0)] < kUnreachable) c = cost[at(j - 1, 0)], m = skip_a;
        continue;
      }
      if (cost[at(j - 1, k - 1)] < kUnreachable) {
        const float v = cost[at(j - 1, k - 1)] + std::fabs(a[j - 1] - b[k - 1]);
        // An infinite or NaN sum fails this comparison, so the cell stays unreachable unless a
        // skip below fills it.
        c = v < kUnreachable ? v : kUnreachable;
        m = v < kUnreachable ? match : none;
      }
      if (skip_as && cost[at(j - 1, k)] < c) c = cost[at(j - 1, k)], m = skip_a;
      if (!skip_as && cost[at(j, k - 1)] < c) c = cost[at(j, k - 1)], m = skip_b;
    }
  }
  std::size_t j = rows, k = cols;
  while (j > 0 || k > 0) {
    const std::uint8_t m = move[at(j, k)];
    if (m == match) {
      out[j - 1] = static_cast<std::int64_t>(k - 1);
      --j, --k;
    } else if (m == skip_a) {
      --j;
    } else if (m == skip_b) {
      --k;
    } else {
      // A cell without a move ends the walk; items of a not yet visited keep -1.
      break;
    }
  }
  return out;
}

}  // namespace kyv::step10
