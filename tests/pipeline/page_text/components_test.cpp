// Connected components: 8- and 4-connectivity, the order of the records,
// their boxes, sums and labels, and a page-sized mask that a recursive fill
// would not survive.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "pipeline/page_text/components.hpp"

namespace kyv::pipeline::page_text {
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

}  // namespace
}  // namespace kyv::pipeline::page_text
