/*
 * Labels a mask in three passes over runs, the unbroken stretches of non-zero pixels in a row. The
 * first pass lists the runs in row-major order, the second unites runs that touch between
 * neighbouring rows, and the third folds each run into the record of its root. Roots are final
 * only once every row has been united, so no record or label is written before the third pass.
 */
#include "image/components.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

namespace kyv::image {
namespace {

// A forest over run indices in which a root is its own parent. Rank bounds a tree's height and is
// meaningful at roots only.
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
      // Rank rises only when equals meet, so a root of rank r has at least 2^r entries, and 32-bit
      // indices keep it far below the cap.
      if (rank[a] < std::numeric_limits<std::uint8_t>::max()) ++rank[a];
    }
  }
};

}  // namespace

std::vector<MaskComponent> connected_components(std::span<const std::uint8_t> pixels, std::size_t rows,
                                                std::size_t cols, Connectivity connectivity,
                                                std::vector<std::int32_t>* labels) {
  std::vector<MaskComponent> out;
  // Cleared ahead of the checks, so an empty mask or a throw leaves no stale labels.
  if (labels != nullptr) labels->clear();
  if (rows == 0 || cols == 0) return out;
  // Dividing avoids overflow in rows * cols, and the return above keeps cols from being zero here.
  if (rows > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()) / cols)
    throw std::length_error("A mask of " + std::to_string(rows) + " x " + std::to_string(cols) +
                            " pixels is too large to label its components.");
  if (pixels.size() < rows * cols)
    throw std::invalid_argument("A mask of " + std::to_string(rows) + " x " + std::to_string(cols) +
                                " pixels was given only " + std::to_string(pixels.size()) + " of them.");
  // Union-find over the rows' runs of foreground rather than over pixels: a
  // page's mask holds a few thousand runs against millions of pixels, so the
  // page text's several passes over it no longer fill a table per pixel.
  const std::int32_t reach = connectivity == Connectivity::eight ? 1 : 0;
  struct Run {
    std::int32_t row, begin, end;  // columns [begin, end)
  };
  std::vector<Run> runs;
  // The extra last entry lets row r's runs be read as row_start[r] up to row_start[r + 1], even
  // for the last row.
  std::vector<std::size_t> row_start(rows + 1, 0);
  for (std::size_t r = 0; r < rows; ++r) {
    row_start[r] = runs.size();
    const std::uint8_t* line = pixels.data() + r * cols;
    std::size_t c = 0;
    while (c < cols) {
      while (c < cols && line[c] == 0) ++c;
      if (c == cols) break;
      const std::size_t b = c;
      while (c < cols && line[c] != 0) ++c;
      runs.push_back({static_cast<std::int32_t>(r), static_cast<std::int32_t>(b), static_cast<std::int32_t>(c)});
    }
  }
  row_start[rows] = runs.size();

  UnionFind uf(runs.size());
  for (std::size_t r = 1; r < rows; ++r) {
    std::size_t above = row_start[r - 1];
    const std::size_t above_end = row_start[r];
    for (std::size_t i = row_start[r]; i < row_start[r + 1]; ++i) {
      // Runs above that end before this one's reach begins touch no later run either.
      while (above < above_end && runs[above].end + reach <= runs[i].begin) ++above;
      // Scans with j and leaves `above` in place, since one long run above may also touch this
      // row's next run. With [2, 5) above [5, 7), eight unites them as 5 < 5 + 1, while four skips
      // the pair.
      for (std::size_t j = above; j < above_end && runs[j].begin < runs[i].end + reach; ++j)
        uf.unite(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
    }
  }

  if (labels != nullptr) labels->assign(rows * cols, -1);
  std::vector<std::int32_t> record_of(runs.size(), -1);  // by root run
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    const std::int32_t root = uf.find(static_cast<std::int32_t>(i));
    if (record_of[root] < 0) {
      record_of[root] = static_cast<std::int32_t>(out.size());
      // Starts as one pixel with no area; the code below then adds this same run. Row-major order
      // makes its row the topmost, so y never changes.
      out.push_back({run.begin, run.row, 1, 1, 0, 0, 0});
    }
    const std::int32_t record = record_of[root];
    MaskComponent& m = out[static_cast<std::size_t>(record)];
    const std::int32_t last = run.end - 1;
    if (run.begin < m.x) {
      // Widen before moving x, so the right edge stays put: x 4, width 5 and a run from 1 give
      // width 8, x 1.
      m.width += m.x - run.begin;
      m.x = run.begin;
    }
    if (last >= m.x + m.width) m.width = last - m.x + 1;
    if (run.row >= m.y + m.height) m.height = run.row - m.y + 1;
    const std::int64_t length = run.end - run.begin;
    m.area += static_cast<std::int32_t>(length);
    // The halving is exact, as an odd length makes begin + last even: [4, 9) gives 5 * 12 / 2 =
    // 30.
    m.sum_x += length * (run.begin + last) / 2;
    m.sum_y += length * run.row;
    if (labels != nullptr)
      std::fill(labels->begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(run.row) * cols + run.begin),
                labels->begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(run.row) * cols + run.end),
                record);
  }
  return out;
}

std::vector<MaskComponent> connected_components(const Array2<std::uint8_t>& mask, Connectivity connectivity) {
  return connected_components(mask.data, mask.rows, mask.cols, connectivity);
}

}  // namespace kyv::image
