/*
 * Checks border tracing on small drawn masks with point lists worked out by hand, then on large
 * and noisy masks where the modes must agree with each other. Points are (x, y) while masks are
 * addressed as (row, column), so the two read in opposite order. The scan runs from the top left,
 * but siblings are listed last found first. Expected lists fix the starting pixel, the walking
 * direction and the order of borders, and the hierarchy tests also follow the index links between
 * them.
 */
#include "geometry/contour_tracing.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "test_support.hpp"

namespace kyv::geometry {
namespace {

using testing::mask_from_rows;
using testing::pts;

// Made from its number rather than from a named enumerator. In the tests below it yields the full
// tree: holes under their outer border, regions inside a hole under that hole.
constexpr RetrievalMode kStaffMode{3};

const Array2<std::uint8_t> kRing = mask_from_rows({
    ".......",
    ".#####.",
    ".#...#.",
    ".#...#.",
    ".#...#.",
    ".#####.",
    ".......",
});

// The walk starts at (1, 1), the first ink pixel the scan meets, and goes down the left side
// first. Points are compared in order, so the same square walked the other way would fail.
const Contour kRingOuter = pts({{1, 1}, {1, 5}, {5, 5}, {5, 1}});
// A hole's border consists of the ink pixels around it, not of the empty ones. It cuts the ring's
// corners diagonally, going from (1, 2) straight to (2, 1) without touching (1, 1), hence eight
// turns instead of four.
const Contour kRingHole = pts({{1, 2}, {2, 1}, {4, 1}, {5, 2}, {5, 4}, {4, 5}, {2, 5}, {1, 4}});

struct TraceCase {
  const char* name;
  Array2<std::uint8_t> mask;
  RetrievalMode mode;
  ApproxMethod method;
  Contours expected;
  friend void PrintTo(const TraceCase& c, std::ostream* os) { *os << c.name; }
};

class TraceTable : public ::testing::TestWithParam<TraceCase> {};

TEST_P(TraceTable, GivesTheBordersInTreeOrder) {
  const TraceCase& c = GetParam();
  EXPECT_EQ(find_contours(c.mask, c.mode, c.method), c.expected);
}

const Array2<std::uint8_t> kSquare = mask_from_rows({".....", ".###.", ".###.", ".###.", "....."});

// The lambda at the end turns each name into a test name, so names must be unique and hold just
// letters, digits and underscores. A border one pixel thick is walked out and back: with all
// pixels kept, four in a row give x = 0, 1, 2, 3, 2, 1, and with turns alone just the two ends.
// Pixels touching diagonally count as one region.
INSTANTIATE_TEST_SUITE_P(
    Contours, TraceTable,
    ::testing::Values(
        TraceCase{
            "lone_pixel", mask_from_rows({"...", ".#.", "..."}), kStaffMode, ApproxMethod::kTurnsOnly, {pts({{1, 1}})}},
        TraceCase{
            "square_turns", kSquare, kStaffMode, ApproxMethod::kTurnsOnly, {pts({{1, 1}, {1, 3}, {3, 3}, {3, 1}})}},
        TraceCase{"square_all_pixels",
                  kSquare,
                  kStaffMode,
                  ApproxMethod::kAllPixels,
                  {pts({{1, 1}, {1, 2}, {1, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 1}, {2, 1}})}},
        TraceCase{"ring_nested", kRing, kStaffMode, ApproxMethod::kTurnsOnly, {kRingOuter, kRingHole}},
        TraceCase{"ring_flat", kRing, RetrievalMode::kFlat, ApproxMethod::kTurnsOnly, {kRingHole, kRingOuter}},
        TraceCase{"ring_outermost", kRing, RetrievalMode::kOutermost, ApproxMethod::kTurnsOnly, {kRingOuter}},
        TraceCase{"two_regions_nested",
                  mask_from_rows({"##..#"}),
                  kStaffMode,
                  ApproxMethod::kTurnsOnly,
                  {pts({{4, 0}}), pts({{0, 0}, {1, 0}})}},
        TraceCase{"two_regions_flat",
                  mask_from_rows({"##..#"}),
                  RetrievalMode::kFlat,
                  ApproxMethod::kTurnsOnly,
                  {pts({{4, 0}}), pts({{0, 0}, {1, 0}})}},
        TraceCase{"one_row", mask_from_rows({"####"}), kStaffMode, ApproxMethod::kTurnsOnly, {pts({{0, 0}, {3, 0}})}},
        TraceCase{"one_row_all_pixels",
                  mask_from_rows({"####"}),
                  kStaffMode,
                  ApproxMethod::kAllPixels,
                  {pts({{0, 0}, {1, 0}, {2, 0}, {3, 0}, {2, 0}, {1, 0}})}},
        TraceCase{"touching_every_edge",
                  mask_from_rows({"##", "##"}),
                  kStaffMode,
                  ApproxMethod::kTurnsOnly,
                  {pts({{0, 0}, {0, 1}, {1, 1}, {1, 0}})}},
        TraceCase{"diagonal_is_connected",
                  mask_from_rows({"#..", ".#.", "..#"}),
                  kStaffMode,
                  ApproxMethod::kTurnsOnly,
                  {pts({{0, 0}, {2, 2}})}},
        TraceCase{"empty_image", Array2<std::uint8_t>(), kStaffMode, ApproxMethod::kTurnsOnly, {}},
        TraceCase{"no_ink", Array2<std::uint8_t>(4, 6, 0), kStaffMode, ApproxMethod::kTurnsOnly, {}},
        TraceCase{"no_rows", Array2<std::uint8_t>(0, 6), RetrievalMode::kOutermost, ApproxMethod::kAllPixels, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContourHierarchy, NestsARingWithADotInItsHole) {
  const auto m = mask_from_rows({
      ".......",
      ".#####.",
      ".#...#.",
      ".#.#.#.",
      ".#...#.",
      ".#####.",
      ".......",
  });
  const auto traced = find_contours_with_hierarchy(m, kStaffMode, ApproxMethod::kTurnsOnly);
  ASSERT_EQ(traced.contours.size(), 3u);
  EXPECT_EQ(traced.contours[0], kRingOuter);
  EXPECT_EQ(traced.contours[1], kRingHole);
  EXPECT_EQ(traced.contours[2], pts({{3, 3}}));
  // The fields are next sibling, previous sibling, first child and parent, given as positions in
  // the output list, with -1 for none. The chain here is ring 0, hole 1, dot 2.
  EXPECT_EQ(traced.hierarchy[0], (ContourLinks{-1, -1, 1, -1}));
  EXPECT_EQ(traced.hierarchy[1], (ContourLinks{-1, -1, 2, 0}));
  EXPECT_EQ(traced.hierarchy[2], (ContourLinks{-1, -1, -1, 1}));

  // Flat mode keeps all three as siblings of the root, the last found first.
  const auto flat = find_contours_with_hierarchy(m, RetrievalMode::kFlat, ApproxMethod::kTurnsOnly);
  ASSERT_EQ(flat.contours.size(), 3u);
  EXPECT_EQ(flat.contours[2], kRingOuter);
  for (const auto& links : flat.hierarchy) EXPECT_EQ(links.parent, -1);
  // Next means found later, which is nearer the front of the list. The ring's outer border, found
  // first, sits at 2 and has 1 as its next; entry 0 has no next.
  EXPECT_EQ(flat.hierarchy[0], (ContourLinks{-1, 1, -1, -1}));
  EXPECT_EQ(flat.hierarchy[2], (ContourLinks{1, -1, -1, -1}));
}

TEST(ContourHierarchy, SiblingLinksFollowTheOrderOfDiscovery) {
  // Left region found first, so it links to the right one as its next sibling,
  // while the output lists the right one first.
  const auto traced = find_contours_with_hierarchy(mask_from_rows({"#.#.#"}), kStaffMode, ApproxMethod::kTurnsOnly);
  ASSERT_EQ(traced.contours.size(), 3u);
  EXPECT_EQ(traced.contours[0], pts({{4, 0}}));
  EXPECT_EQ(traced.contours[2], pts({{0, 0}}));
  EXPECT_EQ(traced.hierarchy[0], (ContourLinks{-1, 1, -1, -1}));
  EXPECT_EQ(traced.hierarchy[1], (ContourLinks{0, 2, -1, -1}));
  EXPECT_EQ(traced.hierarchy[2], (ContourLinks{1, -1, -1, -1}));
}

TEST(ContourHierarchy, OutermostModeSkipsRegionsInsideHoles) {
  // A region inside a hole is not outermost; its border is still followed so
  // that the scan does not mistake it for a new start.
  const auto m = mask_from_rows({
      "#######.",
      "#.....#.",
      "#.###.#.",
      "#.###.#.",
      "#.....#.",
      "#######.",
      "........",
      "......##",
  });
  const auto outer = find_contours(m, RetrievalMode::kOutermost, ApproxMethod::kTurnsOnly);
  ASSERT_EQ(outer.size(), 2u);
  // The pair at the bottom right is found last, so it precedes the ring. The block at (2, 2) is
  // left out because its parent is a hole.
  EXPECT_EQ(outer[0], pts({{6, 7}, {7, 7}}));
  EXPECT_EQ(outer[1].front(), (Point{0, 0}));
  const auto nested = find_contours(m, kStaffMode, ApproxMethod::kTurnsOnly);
  ASSERT_EQ(nested.size(), 4u);  // the lone pair, the ring, its hole and the block inside
  EXPECT_EQ(nested[3], pts({{2, 2}, {2, 3}, {4, 3}, {4, 2}}));
}

TEST(ContourHierarchy, NumbersMoreBordersThanSixteenBitsHold) {
  // 40,000 single dots, then a ring with a dot in its hole: the ring is
  // traced after border number 32,767 and must still nest.
  Array2<std::uint8_t> m(407, 400, 0);
  // An empty pixel between neighbouring dots keeps them from touching even diagonally, so 200 by
  // 200 dots give 40,000 separate borders.
  for (std::size_t r = 0; r < 400; r += 2)
    for (std::size_t c = 0; c < 400; c += 2) m.at(r, c) = 255;
  for (std::size_t r = 402; r < 407; ++r)
    for (std::size_t c = 0; c < 5; ++c) m.at(r, c) = (r == 402 || r == 406 || c == 0 || c == 4) ? 255 : 0;
  m.at(404, 2) = 255;

  const auto flat = find_contours(m, RetrievalMode::kFlat, ApproxMethod::kAllPixels);
  // The three extra borders are the ring's outer side, its hole and the dot inside.
  ASSERT_EQ(flat.size(), 40003u);
  EXPECT_EQ(flat.back(), pts({{0, 0}}));

  const auto traced = find_contours_with_hierarchy(m, kStaffMode, ApproxMethod::kTurnsOnly);
  ASSERT_EQ(traced.contours.size(), 40003u);
  const Contour outer = pts({{0, 402}, {0, 406}, {4, 406}, {4, 402}});
  const auto it = std::find(traced.contours.begin(), traced.contours.end(), outer);
  ASSERT_NE(it, traced.contours.end());
  const auto ring = static_cast<std::size_t>(it - traced.contours.begin());
  // Links are signed because -1 means none, so each one is checked before the cast; a cast -1
  // would become a huge index.
  const int hole = traced.hierarchy[ring].first_child;
  ASSERT_GE(hole, 0);
  EXPECT_EQ(traced.hierarchy[ring].parent, -1);
  const int dot = traced.hierarchy[static_cast<std::size_t>(hole)].first_child;
  ASSERT_GE(dot, 0);
  EXPECT_EQ(traced.contours[static_cast<std::size_t>(dot)], pts({{2, 404}}));
  EXPECT_EQ(traced.hierarchy[static_cast<std::size_t>(dot)].parent, hole);
}

TEST(ContourHierarchy, FlatAndOutermostModesAgreeWithTheTree) {
  // Busy masks with hundreds of nested borders: the flat mode gives the
  // tree's borders, and the outermost mode exactly the tree's top-level
  // ones in the tree's order, whatever the modes keep in their labels.
  for (const std::uint32_t seed : {1u, 2u, 3u}) {
    Array2<std::uint8_t> m(120, 150, 0);
    std::uint32_t state = seed;
    for (auto& v : m.data) {
      // Unsigned arithmetic wraps modulo 2^32, so a seed always gives the same mask. The top four
      // bits hold 0 to 15, and values below 7 become ink, about 44 % of the pixels.
      state = state * 1664525u + 1013904223u;
      v = (state >> 28) < 7 ? 255 : 0;
    }
    for (std::size_t r = 10; r < 60; ++r)  // a ring holding part of the noise
      for (std::size_t c = 10; c < 80; ++c)
        if (r == 10 || r == 59 || c == 10 || c == 79) m.at(r, c) = 255;
    const auto tree = find_contours_with_hierarchy(m, kStaffMode, ApproxMethod::kAllPixels);
    ASSERT_GT(tree.contours.size(), 300u);
    Contours top;
    for (std::size_t i = 0; i < tree.contours.size(); ++i)
      if (tree.hierarchy[i].parent == -1) top.push_back(tree.contours[i]);
    EXPECT_EQ(find_contours(m, RetrievalMode::kOutermost, ApproxMethod::kAllPixels), top) << seed;

    // The modes list borders in different orders, so whole borders are sorted by their points, row
    // first. Points within a border keep their order, so both modes must still start and walk each
    // border alike.
    auto sorted = [](Contours c) {
      std::sort(c.begin(), c.end(), [](const Contour& a, const Contour& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](const Point& p, const Point& q) {
          return p.y != q.y ? p.y < q.y : p.x < q.x;
        });
      });
      return c;
    };
    const auto flat = find_contours_with_hierarchy(m, RetrievalMode::kFlat, ApproxMethod::kAllPixels);
    EXPECT_EQ(sorted(flat.contours), sorted(tree.contours)) << seed;
    for (const ContourLinks& l : flat.hierarchy) EXPECT_EQ(l.parent, -1);
  }
}

}  // namespace
}  // namespace kyv::geometry
