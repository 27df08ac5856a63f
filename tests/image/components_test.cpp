// Connected components: 8- and 4-connectivity, the order of the records,
// their boxes, sums and labels, and a page-sized mask that a recursive fill
// would not survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "image/components.hpp"

namespace kyv::image {
namespace {

// Rows of '#' (ink) and '.' (paper).
Array2<std::uint8_t> mask_of(const std::vector<std::string>& rows) {
  Array2<std::uint8_t> m(rows.size(), rows.empty() ? 0 : rows[0].size(), 0);
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c) m.at(r, c) = rows[r][c] == '#' ? 255 : 0;
  return m;
}

TEST(ConnectedComponents, CornerTouchesJoinAndRecordsComeInScanOrder) {
  EXPECT_TRUE(connected_components(Array2<std::uint8_t>()).empty());
  EXPECT_TRUE(connected_components(Array2<std::uint8_t>(0, 5)).empty());
  EXPECT_TRUE(connected_components(mask_of({"....", "...."})).empty());

  EXPECT_EQ(connected_components(mask_of({"....", "..#.", "...."})),
            (std::vector<MaskComponent>{{2, 1, 1, 1, 1, 2, 1}}));

  // Both diagonals: one component each, 2 by 2 boxes.
  EXPECT_EQ(connected_components(mask_of({"#.", ".#"})), (std::vector<MaskComponent>{{0, 0, 2, 2, 2, 1, 1}}));
  EXPECT_EQ(connected_components(mask_of({".#", "#."})), (std::vector<MaskComponent>{{0, 0, 2, 2, 2, 1, 1}}));

  // A "U" whose arms meet only at the bottom, and a second blob whose first
  // pixel lies on the same row right of the U's.
  const auto u = connected_components(mask_of({
      "#..#..##",
      "#..#..##",
      "####....",
  }));
  ASSERT_EQ(u.size(), 2u);
  EXPECT_EQ(u[0], (MaskComponent{0, 0, 4, 3, 8, 0 + 3 + 0 + 3 + 0 + 1 + 2 + 3, 0 + 0 + 1 + 1 + 2 + 2 + 2 + 2}));
  EXPECT_EQ(u[1], (MaskComponent{6, 0, 2, 2, 4, 6 + 7 + 6 + 7, 0 + 0 + 1 + 1}));

  // A left blob met first although it is smaller; a right arm that grows
  // leftwards widens its box from the left.
  const auto grown = connected_components(mask_of({
      "#...#",
      "...#.",
      ".###.",
  }));
  ASSERT_EQ(grown.size(), 2u);
  EXPECT_EQ(grown[0], (MaskComponent{0, 0, 1, 1, 1, 0, 0}));
  EXPECT_EQ(grown[1], (MaskComponent{1, 0, 4, 3, 5, 4 + 3 + 1 + 2 + 3, 0 + 1 + 2 + 2 + 2}));
}

TEST(ConnectedComponents, FourConnectivityKeepsCornerTouchesApartAndLabelsNameTheRecords) {
  // The "X" is one blob with corners, five without; the bar on the right is
  // one either way.
  const Array2<std::uint8_t> m = mask_of({
      "#.#.#",
      ".#..#",
      "#.#.#",
  });
  std::vector<std::int32_t> eight_labels, four_labels;
  const auto eight = connected_components(m.data, m.rows, m.cols, Connectivity::eight, &eight_labels);
  EXPECT_EQ(eight, (std::vector<MaskComponent>{{0, 0, 3, 3, 5, 0 + 2 + 1 + 0 + 2, 0 + 0 + 1 + 2 + 2},
                                               {4, 0, 1, 3, 3, 12, 3}}));
  EXPECT_EQ(eight_labels, (std::vector<std::int32_t>{0, -1, 0, -1, 1, -1, 0, -1, -1, 1, 0, -1, 0, -1, 1}));

  const auto four = connected_components(m.data, m.rows, m.cols, Connectivity::four, &four_labels);
  EXPECT_EQ(four, (std::vector<MaskComponent>{{0, 0, 1, 1, 1, 0, 0},
                                              {2, 0, 1, 1, 1, 2, 0},
                                              {4, 0, 1, 3, 3, 12, 3},
                                              {1, 1, 1, 1, 1, 1, 1},
                                              {0, 2, 1, 1, 1, 0, 2},
                                              {2, 2, 1, 1, 1, 2, 2}}));
  EXPECT_EQ(four_labels, (std::vector<std::int32_t>{0, -1, 1, -1, 2, -1, 3, -1, -1, 2, 4, -1, 5, -1, 2}));
  EXPECT_EQ(connected_components(m, Connectivity::four), four);

  const std::vector<std::uint8_t> short_of_pixels(14, 1);
  EXPECT_THROW(connected_components(short_of_pixels, 3, 5, Connectivity::four), std::invalid_argument);
}

TEST(ConnectedComponents, APageSizedSnakeIsOneComponent) {
  // One path through every row of a 2000 x 2000 mask: four million pixels
  // deep for a recursive fill.
  const std::size_t n = 2000;
  Array2<std::uint8_t> m(n, n, 0);
  for (std::size_t r = 0; r < n; r += 2) {
    for (std::size_t c = 0; c < n; ++c) m.at(r, c) = 1;
    if (r + 2 < n) m.at(r + 1, (r / 2) % 2 == 0 ? n - 1 : 0) = 1;
  }
  const auto parts = connected_components(m);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].area, static_cast<std::int32_t>(n * n / 2 + n / 2 - 1));
  EXPECT_EQ(parts[0].width, static_cast<std::int32_t>(n));
  EXPECT_EQ(parts[0].height, static_cast<std::int32_t>(n - 1));
}

// An independent reference: a breadth-first fill from each unvisited ink
// pixel in scan order, which is what the records' order means.
std::vector<MaskComponent> filled(const Array2<std::uint8_t>& m, bool corners, std::vector<std::int32_t>& labels) {
  const auto rows = static_cast<std::int32_t>(m.rows), cols = static_cast<std::int32_t>(m.cols);
  labels.assign(m.rows * m.cols, -1);
  std::vector<MaskComponent> out;
  std::vector<std::pair<std::int32_t, std::int32_t>> queue;
  for (std::int32_t r = 0; r < rows; ++r)
    for (std::int32_t c = 0; c < cols; ++c) {
      if (m.at(r, c) == 0 || labels[r * cols + c] >= 0) continue;
      const auto id = static_cast<std::int32_t>(out.size());
      std::int32_t x0 = c, x1 = c, y0 = r, y1 = r, area = 0;
      std::int64_t sx = 0, sy = 0;
      queue.assign(1, {r, c});
      labels[r * cols + c] = id;
      for (std::size_t q = 0; q < queue.size(); ++q) {
        const auto [y, x] = queue[q];
        ++area;
        sx += x;
        sy += y;
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
        for (std::int32_t dy = -1; dy <= 1; ++dy)
          for (std::int32_t dx = -1; dx <= 1; ++dx) {
            if ((dy == 0 && dx == 0) || (!corners && dy != 0 && dx != 0)) continue;
            const std::int32_t ny = y + dy, nx = x + dx;
            if (ny < 0 || ny >= rows || nx < 0 || nx >= cols || m.at(ny, nx) == 0 || labels[ny * cols + nx] >= 0)
              continue;
            labels[ny * cols + nx] = id;
            queue.push_back({ny, nx});
          }
      }
      out.push_back({x0, y0, x1 - x0 + 1, y1 - y0 + 1, area, sx, sy});
    }
  return out;
}

// Random masks from sparse specks to nearly solid ink, both connectivities:
// records and labels as the fill finds them.
TEST(ConnectedComponents, RandomMasksMatchAFloodFill) {
  struct Case {
    std::size_t rows, cols;
    double ink;
  };
  const std::vector<Case> cases = {{1, 1, 1.0},   {1, 40, 0.5},   {40, 1, 0.5},   {9, 13, 0.3},
                                   {64, 64, 0.1}, {64, 64, 0.45}, {50, 120, 0.6}, {33, 17, 0.9}};
  std::mt19937 random(107);
  for (const Case& k : cases)
    for (const bool corners : {true, false}) {
      Array2<std::uint8_t> m(k.rows, k.cols, 0);
      std::bernoulli_distribution ink(k.ink);
      for (std::size_t r = 0; r < k.rows; ++r)
        for (std::size_t c = 0; c < k.cols; ++c) m.at(r, c) = ink(random) ? static_cast<std::uint8_t>(1 + r % 200) : 0;
      std::vector<std::int32_t> want_labels, got_labels;
      const auto want = filled(m, corners, want_labels);
      const auto got =
          connected_components(m.data, m.rows, m.cols, corners ? Connectivity::eight : Connectivity::four, &got_labels);
      EXPECT_EQ(got, want) << k.rows << " x " << k.cols << " ink " << k.ink << (corners ? " eight" : " four");
      EXPECT_EQ(got_labels, want_labels) << k.rows << " x " << k.cols << " ink " << k.ink;
    }
}

}  // namespace
}  // namespace kyv::image
