#include "geometry/contour_tracing.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>

namespace kyv::geometry {
namespace {

struct IPoint {
  int x;
  int y;
};

struct Record {
  std::vector<IPoint> points;
  int parent = -1;
  int last_child = -1;
  int next = -1;      // linked after this one
  int previous = -1;  // linked before this one
};

struct BorderInfo {
  bool hole;
  int parent;
  int record;
};

int sign(int v) { return (v > 0) - (v < 0); }

// Drops the pixels where the border goes on in the same direction.
std::vector<IPoint> keep_turns(const std::vector<IPoint>& pts) {
  const std::size_t n = pts.size();
  if (n < 3) return pts;
  std::vector<IPoint> kept;
  for (std::size_t k = 0; k < n; ++k) {
    const IPoint& p = pts[(k + n - 1) % n];
    const IPoint& c = pts[k];
    const IPoint& q = pts[(k + 1) % n];
    const bool straight = sign(c.x - p.x) == sign(q.x - c.x) && sign(c.y - p.y) == sign(q.y - c.y);
    if (!straight) kept.push_back(c);
  }
  if (kept.empty()) kept.push_back(pts[0]);
  return kept;
}

}  // namespace

TracedContours find_contours_with_hierarchy(const kyv::Array2<std::uint8_t>& image, RetrievalMode mode,
                                            ApproxMethod method) {
  TracedContours out;
  if (image.rows == 0 || image.cols == 0) return out;

  const std::ptrdiff_t W = static_cast<std::ptrdiff_t>(image.cols) + 2;
  const std::ptrdiff_t H = static_cast<std::ptrdiff_t>(image.rows) + 2;
  // Written once, frame included, so the large buffer is not cleared first.
  std::unique_ptr<std::int32_t[]> grid_buffer(new std::int32_t[static_cast<std::size_t>(W * H)]);
  std::int32_t* const grid = grid_buffer.get();
  std::fill(grid, grid + W, 0);
  std::fill(grid + (H - 1) * W, grid + H * W, 0);
  for (std::size_t r = 0; r < image.rows; ++r) {
    const std::uint8_t* src = image.row(r);
    std::int32_t* dst = grid + (static_cast<std::ptrdiff_t>(r) + 1) * W;
    dst[0] = 0;
    dst[W - 1] = 0;
    for (std::size_t c = 0; c < image.cols; ++c) dst[c + 1] = src[c] != 0 ? 1 : 0;
  }

  // Directions 0..7: east, north-east, north, north-west, west, south-west, south, south-east.
  const std::ptrdiff_t off[8] = {1, -W + 1, -W, -W - 1, -1, W - 1, W, W + 1};

  const int imode = static_cast<int>(mode);
  const bool keep_all = static_cast<int>(method) == 0;

  std::vector<BorderInfo> borders = {{true, 0, 0}, {true, 0, 0}};
  std::vector<Record> records(1);  // record 0 is the frame
  std::int32_t nbd = 1;

  for (std::ptrdiff_t i = 1; i < H - 1; ++i) {
    std::int32_t lnbd = 1;
    for (std::ptrdiff_t j = 1; j < W - 1; ++j) {
      const std::ptrdiff_t at = i * W + j;
      const std::int32_t v = grid[at];
      if (v == 0) continue;

      bool hole;
      int start_dir;
      int parent;
      if (v == 1 && grid[at - 1] == 0) {
        hole = false;
        start_dir = 4;
        const BorderInfo& b = borders[std::min(lnbd, nbd)];
        parent = b.hole ? std::min(lnbd, nbd) : b.parent;
      } else if (v >= 1 && grid[at + 1] == 0) {
        hole = true;
        start_dir = 0;
        if (v > 1) lnbd = v;
        const BorderInfo& b = borders[std::min(lnbd, nbd)];
        parent = b.hole ? b.parent : std::min(lnbd, nbd);
      } else {
        if (v != 1) lnbd = std::abs(v);
        continue;
      }

      if (nbd == std::numeric_limits<std::int32_t>::max())
        throw std::runtime_error("The mask has more borders than contour tracing can number.");
      ++nbd;
      const bool recorded = imode != 0 || (!hole && parent == 1);
      borders.push_back({hole, parent, 0});
      std::vector<IPoint> pts;

      // First neighbour, clockwise from the start direction.
      int first_dir = -1;
      for (int k = 0; k < 8; ++k) {
        const int d = (start_dir - k + 8) % 8;
        if (grid[at + off[d]] != 0) {
          first_dir = d;
          break;
        }
      }

      if (first_dir < 0) {
        grid[at] = -nbd;
        if (recorded) pts.push_back({static_cast<int>(j - 1), static_cast<int>(i - 1)});
      } else {
        const std::ptrdiff_t first = at + off[first_dir];
        std::ptrdiff_t cur = at;
        int back = first_dir;  // direction of the previous pixel seen from the current one
        for (;;) {
          int found = -1;
          bool east_zero = false;
          for (int k = 1; k <= 8; ++k) {
            const int d = (back + k) % 8;
            if (grid[cur + off[d]] != 0) {
              found = d;
              break;
            }
            if (d == 0) east_zero = true;
          }
          if (east_zero)
            grid[cur] = -nbd;
          else if (grid[cur] == 1)
            grid[cur] = nbd;
          if (recorded) pts.push_back({static_cast<int>(cur % W - 1), static_cast<int>(cur / W - 1)});
          const std::ptrdiff_t next = cur + off[found];
          if (next == at && cur == first) break;
          back = (found + 4) % 8;
          cur = next;
        }
      }

      if (recorded) {
        const int parent_record = imode >= 2 ? borders[parent].record : 0;
        const int index = static_cast<int>(records.size());
        Record rec;
        rec.points = keep_all ? std::move(pts) : keep_turns(pts);
        rec.parent = parent_record;
        rec.previous = records[parent_record].last_child;
        if (rec.previous >= 0) records[rec.previous].next = index;
        records[parent_record].last_child = index;
        records.push_back(std::move(rec));
        borders.back().record = index;
      }

      if (grid[at] != 1) lnbd = std::abs(grid[at]);
    }
  }

  if (records.size() == 1) return out;

  // Depth-first pre-order; children pushed first-linked to last-linked, so the last linked comes out first.
  std::vector<int> position(records.size(), -1);
  std::vector<int> order;
  order.reserve(records.size() - 1);
  std::vector<int> stack = {0};
  std::vector<int> children;
  while (!stack.empty()) {
    const int r = stack.back();
    stack.pop_back();
    if (r != 0) {
      position[r] = static_cast<int>(order.size());
      order.push_back(r);
    }
    children.clear();
    for (int c = records[r].last_child; c >= 0; c = records[c].previous) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }

  auto pos = [&](int r) { return r > 0 ? position[r] : -1; };
  out.contours.reserve(order.size());
  out.hierarchy.reserve(order.size());
  for (int r : order) {
    Record& rec = records[r];
    kyv::geometry::Contour c;
    c.reserve(rec.points.size());
    for (const IPoint& p : rec.points) c.push_back({static_cast<float>(p.x), static_cast<float>(p.y)});
    out.contours.push_back(std::move(c));
    out.hierarchy.push_back({pos(rec.next), pos(rec.previous), pos(rec.last_child), pos(rec.parent)});
  }
  return out;
}

kyv::geometry::Contours find_contours(const kyv::Array2<std::uint8_t>& image, RetrievalMode mode, ApproxMethod method) {
  return find_contours_with_hierarchy(image, mode, method).contours;
}

}  // namespace kyv::geometry
