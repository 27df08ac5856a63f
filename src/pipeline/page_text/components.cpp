/*
 * Labels the connected foreground regions of a byte mask and measures a box, area and coordinate
 * sums for each. A first row-major scan joins touching pixels in a union-find over flat pixel
 * indices; a second looks up each pixel's root and adds the pixel to that root's record. Roots are
 * arbitrary pixels, so a map turns them into record numbers in order of first meeting.
 */
#include "pipeline/page_text/components.hpp"

#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace kyv::pipeline::page_text {
namespace {

// A forest over flat pixel indices in which a root is its own parent. Background pixels keep their
// own one-entry sets and are never looked up.
struct UnionFind {
  std::vector<std::int32_t> parent;
  std::vector<std::uint8_t> rank;

  explicit UnionFind(std::size_t n) : parent(n), rank(n, 0) {
    for (std::size_t i = 0; i < n; ++i) parent[i] = static_cast<std::int32_t>(i);
  }

  // Path halving: each visited entry points at its grandparent.
  std::int32_t find(std::int32_t x) {
    while (parent[x] != x) {
      parent[x] = parent[parent[x]];
      x = parent[x];
    }
    return x;
  }

  // On equal ranks the neighbour's root goes under the pixel's own.
  void unite(std::int32_t pixel, std::int32_t neighbour) {
    const std::int32_t a = find(pixel), b = find(neighbour);
    if (a == b) return;
    if (rank[a] < rank[b]) {
      parent[a] = b;
    } else if (rank[b] < rank[a]) {
      parent[b] = a;
    } else {
      parent[b] = a;
      // Only a tie raises the rank, since hanging a lower tree under a higher one adds no height.
      if (rank[a] < std::numeric_limits<std::uint8_t>::max()) ++rank[a];
    }
  }
};

}  // namespace

std::vector<MaskComponent> connected_components(std::span<const std::uint8_t> pixels, std::size_t rows,
                                                std::size_t cols, Connectivity connectivity,
                                                std::vector<std::int32_t>* labels) {
  std::vector<MaskComponent> out;
  if (labels != nullptr) labels->clear();
  if (rows == 0 || cols == 0) return out;
  // Dividing instead of multiplying keeps the test itself from overflowing. Past it, any flat
  // index fits the 32-bit parent entries.
  if (rows > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / cols)
    throw std::length_error("A mask of " + std::to_string(rows) + " x " + std::to_string(cols) +
                            " pixels is too large to label its components.");
  if (pixels.size() < rows * cols)
    throw std::invalid_argument("A mask of " + std::to_string(rows) + " x " + std::to_string(cols) +
                                " pixels was given only " + std::to_string(pixels.size()) + " of them.");
  const bool corners = connectivity == Connectivity::eight;
  const auto at = [&](std::size_t r, std::size_t c) { return pixels[r * cols + c] != 0; };
  const auto index = [&](std::size_t r, std::size_t c) { return static_cast<std::int32_t>(r * cols + c); };

  UnionFind uf(rows * cols);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      if (!at(r, c)) continue;
      const std::int32_t p = index(r, c);
      // Looking up and left is enough: a touching pair is joined when the scan reaches its later
      // pixel. The column tests keep a corner neighbour from wrapping round to another row.
      if (r > 0) {
        if (at(r - 1, c)) uf.unite(p, index(r - 1, c));
        if (corners && c + 1 < cols && at(r - 1, c + 1)) uf.unite(p, index(r - 1, c + 1));
        if (corners && c > 0 && at(r - 1, c - 1)) uf.unite(p, index(r - 1, c - 1));
      }
      if (c > 0 && at(r, c - 1)) uf.unite(p, index(r, c - 1));
    }

  // Background pixels keep -1; foreground pixels get the index of their record in the returned
  // list.
  if (labels != nullptr) labels->assign(rows * cols, -1);
  std::unordered_map<std::int32_t, std::size_t> record_of;
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c) {
      if (!at(r, c)) continue;
      const std::int32_t root = uf.find(index(r, c));
      const auto x = static_cast<std::int32_t>(c), y = static_cast<std::int32_t>(r);
      auto [it, added] = record_of.try_emplace(root, out.size());
      // Area and sums start at 0 because the code below counts this first pixel like the others.
      if (added) out.push_back({x, y, 1, 1, 0, 0, 0});
      if (labels != nullptr) (*labels)[r * cols + c] = static_cast<std::int32_t>(it->second);
      MaskComponent& m = out[it->second];
      // The left edge moves while the right one stays: a box at x 5 of width 1 that meets column 3
      // becomes x 3, width 3, still ending at column 5.
      if (x < m.x) {
        m.width += m.x - x;
        m.x = x;
      } else if (x >= m.x + m.width) {
        m.width = x - m.x + 1;
      }
      if (y < m.y) {
        m.height += m.y - y;
        m.y = y;
      } else if (y >= m.y + m.height) {
        m.height = y - m.y + 1;
      }
      ++m.area;
      m.sum_x += x;
      m.sum_y += y;
    }
  return out;
}

std::vector<MaskComponent> connected_components(const Array2<std::uint8_t>& mask, Connectivity connectivity) {
  return connected_components(mask.data, mask.rows, mask.cols, connectivity);
}

}  // namespace kyv::pipeline::page_text
