/*
 * Turns a region of the page into boxes of connected ink, then joins boxes that stand side by side
 * into one line of text. The two steps share no state: a caller may filter the blobs by size
 * before growing a run from one of them. Boxes are in page pixels throughout.
 */
#include "pipeline/page_text/reading/ink_runs.hpp"

#include <algorithm>
#include <cmath>

#include "image/components.hpp"

namespace kyv::pipeline::page_text {

std::vector<InkBlob> ink_blobs(const Array3<std::uint8_t>& page, double x0, double y0, double x1, double y1,
                               int level) {
  const auto clamp_to = [](double v, std::size_t n) {
    return static_cast<std::size_t>(std::clamp(std::floor(v), 0.0, static_cast<double>(n)));
  };
  // Both ends are floored, so a fractional right or bottom end drops its partial pixel: columns
  // 10.6 to 20.9 become 10 to 19. A region wholly off the page collapses to nothing and gives no
  // blobs.
  const std::size_t c0 = clamp_to(x0, page.cols), c1 = clamp_to(x1, page.cols);
  const std::size_t r0 = clamp_to(y0, page.rows), r1 = clamp_to(y1, page.rows);
  if (c1 <= c0 || r1 <= r0 || page.channels == 0) return {};
  const std::size_t rows = r1 - r0, cols = c1 - c0;
  std::vector<std::uint8_t> ink(rows * cols, 0);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      int sum = 0;
      for (std::size_t k = 0; k < page.channels; ++k) sum += page.at(r0 + r, c0 + c, k);
      // Comparing the sum with level times channels tests the mean without a division; a mean of
      // exactly `level` is paper.
      ink[r * cols + c] = sum < level * static_cast<int>(page.channels) ? 1 : 0;
    }
  std::vector<InkBlob> out;
  for (const image::MaskComponent& m : image::connected_components(ink, rows, cols, image::Connectivity::eight)) {
    const double x = static_cast<double>(c0) + m.x, y = static_cast<double>(r0) + m.y;
    const bool at_edge = m.x == 0 || m.y == 0 ||
                         static_cast<std::size_t>(m.x) + static_cast<std::size_t>(m.width) >= cols ||
                         static_cast<std::size_t>(m.y) + static_cast<std::size_t>(m.height) >= rows;
    out.push_back({{x, y, x + m.width, y + m.height}, at_edge});
  }
  return out;
}

BoxRect grow_run(const std::vector<BoxRect>& glyphs, std::size_t seed, double gap, std::vector<bool>& taken) {
  taken.assign(glyphs.size(), false);
  BoxRect run = glyphs[seed];
  taken[seed] = true;
  // Passes repeat until one adds nothing, because a grown run can reach a glyph that an earlier
  // pass refused. `seed` must be a valid index.
  for (bool grew = true; grew;) {
    grew = false;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      if (taken[i]) continue;
      const BoxRect& g = glyphs[i];
      const double shared = std::min(run.y1, g.y1) - std::max(run.y0, g.y0);
      // Negative when the two overlap in x, which passes for any gap of zero or more. A run over
      // 10 to 20 and a glyph over 24 to 30 are 4 apart.
      const double apart = std::max(g.x0 - run.x1, run.x0 - g.x1);
      if (shared < 0.5 * std::min(run.y1 - run.y0, g.y1 - g.y0) || apart > gap) continue;
      run = {std::min(run.x0, g.x0), std::min(run.y0, g.y0), std::max(run.x1, g.x1), std::max(run.y1, g.y1)};
      taken[i] = grew = true;
    }
  }
  return run;
}

}  // namespace kyv::pipeline::page_text
