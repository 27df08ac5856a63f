#pragma once
// Straightforward forms of the crop clean-up's two costly filters, written
// from their definitions: the tests hold the engine's filters against them
// and the benchmark times them beside the engine's.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/array.hpp"

namespace kyv::step10::reference {

// Non-local means: every patch pair summed out pixel by pixel, patches and
// the search window clipped to the image; template radius t, search radius s.
inline Array2<std::uint8_t> nlmeans(const Array2<std::uint8_t>& in, float h, int t, int s) {
  const int rows = static_cast<int>(in.rows), cols = static_cast<int>(in.cols);
  auto inside = [&](int y, int x) { return y >= 0 && y < rows && x >= 0 && x < cols; };
  Array2<std::uint8_t> out(in.rows, in.cols);
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      float sum_w = 0.0f, sum_v = 0.0f;
      for (int dy = -s; dy <= s; ++dy)
        for (int dx = -s; dx <= s; ++dx) {
          const int qy = y + dy, qx = x + dx;
          if (!inside(qy, qx)) continue;
          std::int32_t ssd = 0;
          int count = 0;
          for (int oy = -t; oy <= t; ++oy)
            for (int ox = -t; ox <= t; ++ox) {
              if (!inside(y + oy, x + ox) || !inside(qy + oy, qx + ox)) continue;
              const int d = in.at(y + oy, x + ox) - in.at(qy + oy, qx + ox);
              ssd += d * d;
              ++count;
            }
          const float w = std::exp(-(static_cast<float>(ssd) / static_cast<float>(count)) / (h * h));
          sum_w += w;
          sum_v += w * static_cast<float>(in.at(qy, qx));
        }
      out.at(y, x) = static_cast<std::uint8_t>(std::clamp(std::round(sum_v / sum_w), 0.0f, 255.0f));
    }
  return out;
}

// The median of every k x k window, edges repeated, by partial sorting.
inline Array2<std::uint8_t> median(const Array2<std::uint8_t>& in, int k) {
  const int r = k / 2, rows = static_cast<int>(in.rows), cols = static_cast<int>(in.cols);
  Array2<std::uint8_t> out(in.rows, in.cols);
  std::vector<std::uint8_t> window(static_cast<std::size_t>(k * k));
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < cols; ++x) {
      std::size_t n = 0;
      for (int i = -r; i <= r; ++i)
        for (int j = -r; j <= r; ++j)
          window[n++] = in.at(static_cast<std::size_t>(std::clamp(y + i, 0, rows - 1)),
                              static_cast<std::size_t>(std::clamp(x + j, 0, cols - 1)));
      std::nth_element(window.begin(), window.begin() + k * k / 2, window.end());
      out.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x)) = window[static_cast<std::size_t>(k * k / 2)];
    }
  return out;
}

}  // namespace kyv::step10::reference
