// The tracer against a plain border following kept here as the reference:
// one int per cell holding its border's number, every cell visited in turn,
// nothing skipped and nothing lent. Whatever the tracer does to go faster
// (narrow cells, labels lent per row, vector scans, rows written ahead), its
// contours, links and order must be the reference's on every mask.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "geometry/contour_tracing.hpp"

namespace kyv::geometry {
namespace {

using Mask = Array2<std::uint8_t>;

// A border's number is its index in the list. Borders that the mode does not keep are still
// entered, because later borders look up their kind and parent here.
struct PlainBorder {
  bool hole;
  int parent;  // border number
  int node;    // index into the nodes, -1 when not kept
};

// Node 0 stands for the frame: it is the root from which the listing starts and is never listed
// itself.
struct PlainNode {
  Contour points;
  int parent = -1;
  std::vector<int> children;  // in the order they were found
};

// Lists a node before its children, and the children with the last found first: a root with
// children 1, 2, 3 comes out as 3, 2, 1, each followed by its own descendants. The recursion goes
// as deep as the borders nest.
void plain_emit(const std::vector<PlainNode>& nodes, int n, std::vector<int>& order) {
  if (n != 0) order.push_back(n);
  const std::vector<int>& kids = nodes[static_cast<std::size_t>(n)].children;
  for (auto it = kids.rbegin(); it != kids.rend(); ++it) plain_emit(nodes, *it, order);
}

// Keeps the pixels where the direction of walking changes, treating the contour as a closed loop.
// A line of four pixels is walked out and back as x = 0, 1, 2, 3, 2, 1; only 0 and 3 reverse the
// direction, so two points remain. One or two pixels have nothing to drop and are returned as they
// are.
Contour plain_turns(const Contour& all) {
  const std::size_t n = all.size();
  if (n < 3) return all;
  auto step = [](const Point& a, const Point& b) {
    auto sgn = [](float v) { return (v > 0) - (v < 0); };
    return std::pair{sgn(b.x - a.x), sgn(b.y - a.y)};
  };
  Contour kept;
  for (std::size_t k = 0; k < n; ++k)
    if (step(all[(k + n - 1) % n], all[k]) != step(all[k], all[(k + 1) % n])) kept.push_back(all[k]);
  if (kept.empty()) kept.push_back(all[0]);
  return kept;
}

// Scans the mask row by row, follows each border as soon as its first pixel is met, and leaves the
// border's number in the cells it passes. Those numbers tell later pixels of the row which border
// they lie in, and from that comes the parent. Only after the scan are the nodes put in listing
// order and their links turned into positions in that list.
TracedContours plain_trace(const Mask& image, RetrievalMode mode, ApproxMethod method) {
  TracedContours out;
  if (image.rows == 0 || image.cols == 0) return out;
  // A margin of one paper cell surrounds the image, so looking at the eight neighbours of an ink
  // cell never leaves the grid. Pixel (r, c) sits in cell (r + 1, c + 1), and the points subtract
  // the 1 again.
  const int W = static_cast<int>(image.cols) + 2, H = static_cast<int>(image.rows) + 2;
  std::vector<int> f(static_cast<std::size_t>(W * H), 0);
  for (std::size_t r = 0; r < image.rows; ++r)
    for (std::size_t c = 0; c < image.cols; ++c)
      f[(r + 1) * static_cast<std::size_t>(W) + c + 1] = image.at(r, c) != 0 ? 1 : 0;
  // A cell holds 0 for paper, 1 for ink no border has passed yet, and a border's number once one
  // has. The number is negative when the border saw paper directly to the right of the cell.
  auto cell = [&](int y, int x) -> int& { return f[static_cast<std::size_t>(y * W + x)]; };
  // Directions run anticlockwise on the screen from 0, east, through 2, north, and 4, west, to 7,
  // south-east. Adding 4 modulo 8 gives the opposite direction.
  const int dx[8] = {1, 1, 0, -1, -1, -1, 0, 1}, dy[8] = {0, -1, -1, -1, 0, 1, 1, 1};
  const int m = static_cast<int>(mode);

  // Entry 0 only fills the place, so that numbers and indices agree. The frame counts as a hole
  // and owns node 0; traced borders start at 2 and cannot be confused with the 1 of untouched ink.
  std::vector<PlainBorder> borders = {{true, 0, -1}, {true, 0, 0}};  // 1 is the frame
  std::vector<PlainNode> nodes(1);
  for (int i = 1; i < H - 1; ++i) {
    // lnbd is the number of the border met last on this row. Each row starts from the frame again,
    // since nothing lies to its left.
    int lnbd = 1;
    for (int j = 1; j < W - 1; ++j) {
      const int v = cell(i, j);
      bool hole;
      int from;
      // Untouched ink with paper on its left starts an outer border; ink with paper on its right
      // starts a hole. A negative cell passes neither test, so a hole that has been followed is
      // not started a second time from another of its cells.
      if (v == 1 && cell(i, j - 1) == 0) {
        hole = false;
        from = 4;
      } else if (v >= 1 && cell(i, j + 1) == 0) {
        hole = true;
        from = 0;
        // A labelled cell already belongs to a border, and that border, not the one met before it,
        // encloses or adjoins the new hole.
        if (v > 1) lnbd = v;
      } else {
        if (v != 0 && v != 1) lnbd = std::abs(v);
        continue;
      }
      const PlainBorder& near = borders[static_cast<std::size_t>(lnbd)];
      // Two borders of the same kind are siblings and share a parent; otherwise the nearer one is
      // the parent. In a ring with a dot, the ring's outer border is 2, its hole 3 and the dot 4:
      // dot and hole differ in kind, so the dot's parent is 3. near must not be used after the
      // push_back below, which may move the list.
      const int parent = hole == near.hole ? near.parent : lnbd;
      const int nbd = static_cast<int>(borders.size());
      borders.push_back({hole, parent, -1});
      Contour pixels;

      int d1 = -1;  // clockwise from the 0 the border starts against
      for (int k = 0; k < 8 && d1 < 0; ++k) {
        const int d = (from + 8 - k) % 8;
        if (cell(i + dy[d], j + dx[d]) != 0) d1 = d;
      }
      // No neighbour holds ink, so the border is a single pixel. Paper lies to its right, hence
      // the negative number.
      if (d1 < 0) {
        cell(i, j) = -nbd;
        pixels.push_back({static_cast<float>(j - 1), static_cast<float>(i - 1)});
      } else {
        const int y1 = i + dy[d1], x1 = j + dx[d1];
        int y3 = i, x3 = j, back = d1;
        // Each turn searches anticlockwise from the pixel just left, and the eighth try looks at
        // that pixel itself, so a next pixel is always found. At the right end of a line the
        // search passes the paper in the east and then turns back the way it came.
        for (;;) {
          int d4 = -1;
          bool east_seen_zero = false;
          for (int k = 1; k <= 8 && d4 < 0; ++k) {
            const int d = (back + k) % 8;
            if (cell(y3 + dy[d], x3 + dx[d]) != 0)
              d4 = d;
            else if (d == 0)
              east_seen_zero = true;
          }
          // Paper seen to the east replaces even an older label, while a plain pass writes only
          // over untouched ink. Where borders share a cell, the earlier number therefore stays
          // unless this border ran along the cell's right side.
          if (east_seen_zero)
            cell(y3, x3) = -nbd;
          else if (cell(y3, x3) == 1)
            cell(y3, x3) = nbd;
          pixels.push_back({static_cast<float>(x3 - 1), static_cast<float>(y3 - 1)});
          const int y4 = y3 + dy[d4], x4 = x3 + dx[d4];
          // Being back at the first pixel is not enough, because a shape pinched to one pixel
          // there passes it several times. The walk ends only when it is about to repeat its first
          // step, coming from the neighbour found at the start.
          if (y4 == i && x4 == j && y3 == y1 && x3 == x1) break;
          back = (d4 + 4) % 8;
          y3 = y4;
          x3 = x4;
        }
      }

      // Mode 0 keeps only outer borders that lie directly in the frame. The others have been
      // followed and labelled all the same, or the scan would start them again and find wrong
      // parents.
      const bool kept = m != 0 || (!hole && parent == 1);
      if (kept) {
        // Modes 2 and 3 hang a node under its real parent; in those modes all borders are kept, so
        // the parent has a node. Modes 0 and 1 put the nodes side by side under the root.
        const int parent_node = m >= 2 ? borders[static_cast<std::size_t>(parent)].node : 0;
        PlainNode node;
        node.points = method == ApproxMethod::kAllPixels ? pixels : plain_turns(pixels);
        node.parent = parent_node;
        borders[static_cast<std::size_t>(nbd)].node = static_cast<int>(nodes.size());
        // The size of nodes before the push is the index the new node is about to get, so both
        // lines that record it have to come before the push_back.
        nodes[static_cast<std::size_t>(parent_node)].children.push_back(static_cast<int>(nodes.size()));
        nodes.push_back(std::move(node));
      }
      // The start cell now bears a label, and the scan goes on with that border as the one met
      // last.
      if (cell(i, j) != 1) lnbd = std::abs(cell(i, j));
    }
  }

  std::vector<int> order;
  plain_emit(nodes, 0, order);
  std::vector<int> position(nodes.size(), -1);
  for (std::size_t k = 0; k < order.size(); ++k) position[static_cast<std::size_t>(order[k])] = static_cast<int>(k);
  // Turns a node index into its place in the listing. Both -1, for no such node, and 0, the root,
  // give -1, so a border lying directly in the frame shows no parent.
  auto at = [&](int n) { return n > 0 ? position[static_cast<std::size_t>(n)] : -1; };
  for (const int n : order) {
    const PlainNode& node = nodes[static_cast<std::size_t>(n)];
    const std::vector<int>& sibs = nodes[static_cast<std::size_t>(node.parent)].children;
    std::size_t k = 0;
    while (sibs[k] != n) ++k;
    // next names the sibling found after this one, which the listing puts before it. The first
    // child is the one found last, so its next is -1 and the other siblings are reached through
    // previous.
    const int next = k + 1 < sibs.size() ? sibs[k + 1] : -1;
    const int previous = k > 0 ? sibs[k - 1] : -1;
    const int first = node.children.empty() ? -1 : node.children.back();
    out.contours.push_back(node.points);
    out.hierarchy.push_back({at(next), at(previous), at(first), at(node.parent)});
  }
  return out;
}

// A linear congruential generator modulo 2^32, so the masks are the same in each run and on each
// platform. The lowest bits of such a generator repeat after a few steps, and the shift drops
// eight of them.
std::uint32_t next_random(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// The seed is a copy that advances only within this call, so equal arguments give equal masks.
// Four random bits are compared with ink_in_16: a value of 3 makes about 3 in 16 pixels ink, 0
// none and 16 all.
Mask noise(std::size_t rows, std::size_t cols, std::uint32_t seed, std::uint32_t ink_in_16) {
  Mask m(rows, cols, 0);
  for (auto& v : m.data) v = (next_random(seed) & 15u) < ink_in_16 ? 255 : 0;
  return m;
}

// Square rings one pixel wide with one-pixel gaps, each inside the last; a
// dot in the middle when asked.
Mask nested_squares(std::size_t rings, std::size_t wall, bool dot) {
  // Ring k lies k * step in from the edge, and the walls are wall pixels thick. With 30 rings and
  // wall 1 the step is 2 and the side 121; the innermost ring runs from 58 to 62 and leaves room
  // for the dot at 60.
  const std::size_t step = wall + 1, side = 2 * rings * step + 1;
  Mask m(side, side, 0);
  for (std::size_t k = 0; k < rings; ++k) {
    const std::size_t lo = k * step, hi = side - 1 - k * step;
    for (std::size_t w = 0; w < wall; ++w)
      for (std::size_t t = lo; t <= hi; ++t) {
        m.at(lo + w, t) = m.at(hi - w, t) = 255;
        m.at(t, lo + w) = m.at(t, hi - w) = 255;
      }
  }
  if (dot) m.at(side / 2, side / 2) = 255;
  return m;
}

// Only '#' writes; other characters leave the mask as it was, so pictures can be laid over earlier
// ink and their rows may differ in length. The picture must fit inside the mask. Positions are
// given row first, unlike points.
void paint(Mask& m, std::size_t r0, std::size_t c0, const std::vector<std::string>& rows) {
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t c = 0; c < rows[r].size(); ++c)
      if (rows[r][c] == '#') m.at(r0 + r, c0 + c) = 255;
}

// Holds three borders, each inside the one before: outer edge, hole and dot.
const std::vector<std::string> kRingWithDot = {"#####", "#...#", "#.#.#", "#...#", "#####"};

// masks is a function, so the images are built when the test runs and not when the suite is
// registered. PrintTo makes gtest show the name in place of the raw bytes.
struct ReferenceCase {
  const char* name;
  std::function<std::vector<Mask>()> masks;
  friend void PrintTo(const ReferenceCase& c, std::ostream* os) { *os << c.name; }
};

class AgainstThePlainTracer : public ::testing::TestWithParam<ReferenceCase> {};

TEST_P(AgainstThePlainTracer, GivesTheSameContoursLinksAndOrderInEveryMode) {
  const std::vector<Mask> masks = GetParam().masks();
  for (std::size_t k = 0; k < masks.size(); ++k)
    for (const int mode : {0, 1, 2, 3})
      for (const ApproxMethod method : {ApproxMethod::kAllPixels, ApproxMethod::kTurnsOnly}) {
        const TracedContours want = plain_trace(masks[k], RetrievalMode{mode}, method);
        const TracedContours got = find_contours_with_hierarchy(masks[k], RetrievalMode{mode}, method);
        SCOPED_TRACE("mask " + std::to_string(k) + " (" + std::to_string(masks[k].rows) + " x " +
                     std::to_string(masks[k].cols) + "), mode " + std::to_string(mode) + ", method " +
                     std::to_string(static_cast<int>(method)));
        ASSERT_EQ(got.contours.size(), want.contours.size());
        // The lists are compared inside EXPECT_TRUE so that a mismatch does not print thousands of
        // points; the trace above names the mask, mode and method instead.
        EXPECT_TRUE(got.contours == want.contours);
        EXPECT_TRUE(got.hierarchy == want.hierarchy);
      }
}

// The name of each case becomes part of the test's name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Masks, AgainstThePlainTracer,
    ::testing::Values(ReferenceCase{"noise_at_four_densities",
                                    [] {
                                      std::vector<Mask> v;
                                      for (const std::uint32_t ink : {3u, 6u, 8u, 12u})
                                        for (const std::uint32_t seed : {1u, 2u})
                                          v.push_back(noise(70, 93, seed * 31 + ink, ink));
                                      return v;
                                    }},
                      ReferenceCase{"narrow_and_odd_widths",  // rows shorter than, equal to and just over a vector
                                    [] {
                                      std::vector<Mask> v;
                                      for (std::size_t cols = 1; cols <= 40; ++cols)
                                        v.push_back(noise(23, cols, 7u * cols, 7));
                                      v.push_back(noise(1, 37, 5, 9));
                                      v.push_back(noise(37, 1, 6, 9));
                                      return v;
                                    }},
                      ReferenceCase{"holes_nested_many_levels",
                                    [] {
                                      // The last of these has a single ring with side 5 and is the
                                      // same picture as kRingWithDot, the smallest mask with three
                                      // levels.
                                      return std::vector<Mask>{nested_squares(30, 1, true),
                                                               nested_squares(12, 2, false),
                                                               nested_squares(1, 1, true)};
                                    }},
                      ReferenceCase{"touching_borders",
                                    [] {
                                      Mask checker(41, 301, 0);  // 8-connected ink, a one-pixel hole per white cell
                                      for (std::size_t r = 0; r < checker.rows; ++r)
                                        for (std::size_t c = 0; c < checker.cols; ++c)
                                          checker.at(r, c) = (r + c) % 2 ? 0 : 255;
                                      Mask rings(12, 20, 0);  // rings sharing walls and corners
                                      paint(rings, 0, 0,
                                            {"#####.....", "#...#.....", "#...######", "#####....#", "....#....#",
                                             "....######", ".....#####", ".....#...#", ".....#####"});
                                      paint(rings, 2, 12, {"###", "#.#", "###", "...#", "....#", "....#"});
                                      return std::vector<Mask>{checker, rings};
                                    }},
                      ReferenceCase{"one_pixel_wide_shapes",
                                    [] {
                                      Mask m(40, 60, 0);
                                      for (std::size_t c = 2; c < 58; ++c) m.at(3, c) = 255;           // a line
                                      for (std::size_t r = 5; r < 38; ++r) m.at(r, 2) = 255;           // a column
                                      for (std::size_t k = 0; k < 20; ++k) m.at(8 + k, 10 + k) = 255;  // a diagonal
                                      // A zigzag in which flat and diagonal steps alternate:
                                      // columns 30 to 37 take rows 11, 10, 10, 11, 11, 10, 10, 11.
                                      // The direction changes at each pixel, so there are no
                                      // straight runs for the turns-only method to shorten.
                                      for (std::size_t c = 30; c < 58; ++c)
                                        m.at(10 + (c % 4 < 2 ? c % 2 : 1 - c % 2), c) = 255;
                                      paint(m, 20, 30,
                                            {"#########", "#.......#", "#.#####.#", "#.#...#.#", "#.#.#.#.#",
                                             "#.#.#...#", "#.#.#####", "#.#......", "#.########"});  // a spiral
                                      for (std::size_t r = 30; r < 38; r += 2)
                                        for (std::size_t c = 12; c < 26; c += 2) m.at(r, c) = 255;  // lone pixels
                                      return std::vector<Mask>{m};
                                    }},
                      ReferenceCase{"shapes_on_the_image_edge",
                                    [] {
                                      Mask frame(17, 33, 0);  // ink along all four edges around inner shapes
                                      for (std::size_t r = 0; r < frame.rows; ++r)
                                        for (std::size_t c = 0; c < frame.cols; ++c)
                                          if (r == 0 || c == 0 || r + 1 == frame.rows || c + 1 == frame.cols)
                                            frame.at(r, c) = 255;
                                      paint(frame, 6, 4, kRingWithDot);
                                      // This ring fills columns 28 to 31 from row 1 down, so it
                                      // touches the frame's ink in row 0 and column 32 and becomes
                                      // part of the same shape.
                                      paint(frame, 1, 28, {"####", "#..#", "####"});
                                      Mask corners(9, 18, 0);
                                      paint(corners, 0, 0, {"##", "#"});
                                      paint(corners, 0, 16, {"##", ".#"});
                                      paint(corners, 7, 0, {"#.", "##"});
                                      paint(corners, 4, 13, {".####", ".#..#", "#####"});
                                      return std::vector<Mask>{frame, corners, Mask(6, 19, 255), Mask(1, 1, 255)};
                                    }},
                      ReferenceCase{"long_runs_of_paper_and_ink",
                                    [] {
                                      // Blobs hundreds of pixels wide with holes and dots whose edges
                                      // fall on, just before and just after multiples of 64 columns,
                                      // and lone pixels far out on paper.
                                      Mask blobs(48, 700, 0);
                                      for (std::size_t r = 2; r < 40; ++r)
                                        for (std::size_t c = 60; c < 600; ++c) blobs.at(r, c) = 255;
                                      for (const std::size_t c : {62u, 127u, 128u, 129u, 191u, 255u, 320u, 447u}) {
                                        // The start row depends on the column, which staggers the
                                        // holes. Those at 127, 128 and 129 start at rows 9, 13 and
                                        // 17, so they meet in rows 13 and 17 and form one stepped
                                        // hole holding three dots.
                                        const std::size_t r0 = 5 + c % 7 * 4;  // a hole with a dot in it
                                        for (std::size_t r = r0; r < r0 + 5; ++r)
                                          for (std::size_t k = c; k < c + 5; ++k) blobs.at(r, k) = 0;
                                        blobs.at(r0 + 2, c + 2) = 255;
                                      }
                                      // Columns 63, 64 and 65 touch and make one run across the
                                      // boundary at 64; the other three pixels stand alone.
                                      for (const std::size_t c : {63u, 64u, 65u, 636u, 640u, 698u})
                                        blobs.at(44, c) = 255;
                                      for (std::size_t r = 10; r < 14; ++r)
                                        blobs.at(r, 599) = 0;   // a notch on the edge
                                      Mask band(20, 260, 255);  // ink to the image's edges, with holes
                                      for (const std::size_t c : {1u, 63u, 64u, 190u, 255u})
                                        for (std::size_t r = 4 + c % 5; r < 9 + c % 5; ++r) band.at(r, c) = 0;
                                      return std::vector<Mask>{blobs, band, noise(30, 640, 3, 1)};
                                    }},
                      ReferenceCase{"more_borders_in_a_row_than_a_narrow_cell_labels",
                                    [] {
                                      // 300 bars three rows tall, each with a ring and its dot below:
                                      // every row crosses hundreds of borders at once.
                                      Mask bars(12, 1205, 0);
                                      // 240 bars stand in the even columns up to 478. The rings
                                      // are five wide and five apart, so neighbours join into one
                                      // strip with 240 holes and a dot in each.
                                      for (std::size_t k = 0; k < 240; ++k) {
                                        for (std::size_t r = 0; r < 3; ++r) bars.at(r, 2 * k) = 255;
                                        paint(bars, 4, 5 * k, kRingWithDot);
                                      }
                                      // Rows of small rings one after another: thousands of borders,
                                      // few at a time, so labels come back and are lent again.
                                      Mask many(300, 70, 0);
                                      // The rings stand 6, 7 or 8 columns apart in turn, which
                                      // puts 11, 10 or 9 of them in a row and shifts their edges
                                      // against the rows above.
                                      for (std::size_t r = 0; r + 5 <= many.rows; r += 6)
                                        for (std::size_t c = 0; c + 5 <= many.cols; c += 6 + (r / 6) % 3)
                                          paint(many, r, c, kRingWithDot);
                                      return std::vector<Mask>{bars, many, noise(60, 700, 11, 6)};
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ContourTracingLabels, NestsAfterMoreBordersInOneRowThanTwoBytesLabel) {
  // 33,000 lone dots on one row, all crossed by that row's scan at once, then
  // a ring with a dot in its hole to their right.
  Mask m(5, 66010, 0);
  for (std::size_t c = 0; c < 66000; c += 2) m.at(2, c) = 255;
  paint(m, 0, 66004, kRingWithDot);
  const TracedContours traced = find_contours_with_hierarchy(m, RetrievalMode::kNested, ApproxMethod::kTurnsOnly);
  // The 33,000 dots plus the ring's outer border, its hole and the inner dot.
  ASSERT_EQ(traced.contours.size(), 33003u);
  // The ring's top row comes first, so its outer border is the first child
  // of the frame and is listed after the dots, which were found after it.
  EXPECT_EQ(traced.contours[0], (Contour{{65998, 2}}));
  EXPECT_EQ(traced.contours[32999], (Contour{{0, 2}}));
  EXPECT_EQ(traced.contours[33000], (Contour{{66004, 0}, {66004, 4}, {66008, 4}, {66008, 0}}));
  // The hole's border runs over the ring's ink and cuts each corner with a diagonal step, so the
  // four corner pixels are missing and eight points remain.
  EXPECT_EQ(traced.contours[33001],
            (Contour{{66004, 1}, {66005, 0}, {66007, 0}, {66008, 1}, {66008, 3}, {66007, 4}, {66005, 4}, {66004, 3}}));
  EXPECT_EQ(traced.contours[33002], (Contour{{66006, 2}}));
  // The ring was found first, so its next is the dot found right after it, the one at x = 0,
  // listed at 32999.
  EXPECT_EQ(traced.hierarchy[33000], (ContourLinks{32999, -1, 33001, -1}));
  EXPECT_EQ(traced.hierarchy[33001], (ContourLinks{-1, -1, 33002, 33000}));
  EXPECT_EQ(traced.hierarchy[33002], (ContourLinks{-1, -1, -1, 33001}));
  EXPECT_TRUE(traced.hierarchy == plain_trace(m, RetrievalMode::kNested, ApproxMethod::kTurnsOnly).hierarchy);
}

TEST(ContourTracingLabels, ThirtyRingsDeepNestSixtyOneLevels) {
  // 30 rings, each with its hole, and a dot in the innermost: every border
  // is the only child of the one before.
  const TracedContours traced =
      find_contours_with_hierarchy(nested_squares(30, 1, true), RetrievalMode::kNested, ApproxMethod::kTurnsOnly);
  ASSERT_EQ(traced.contours.size(), 61u);
  // Each ring gives an outer border and a hole, so 30 * 2 borders plus the dot make 61. Since each
  // has one child at most, position and depth agree: the parent of k is k - 1, and -1 for the
  // outermost.
  for (int k = 0; k < 61; ++k) {
    const ContourLinks& l = traced.hierarchy[static_cast<std::size_t>(k)];
    EXPECT_EQ(l.parent, k - 1) << k;
    EXPECT_EQ(l.first_child, k < 60 ? k + 1 : -1) << k;
    EXPECT_EQ(l.next, -1) << k;
  }
  EXPECT_EQ(traced.contours[0], (Contour{{0, 0}, {0, 120}, {120, 120}, {120, 0}}));
  EXPECT_EQ(traced.contours[60], (Contour{{60, 60}}));
}

}  // namespace
}  // namespace kyv::geometry
