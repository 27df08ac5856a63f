#include "geometry/contour_tracing.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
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

// The first cell from j on (before end) that starts or ends a run or carries
// a label: a 0 or a 1 between two set cells changes nothing. Sixteen bytes of
// cells at a time while they are all 0 or all interior 1s.
template <class Cell>
std::ptrdiff_t next_event(const Cell* line, std::ptrdiff_t j, std::ptrdiff_t end) {
  constexpr std::ptrdiff_t kWord = 8 / sizeof(Cell);
  std::uint64_t ones = 0;
  for (std::ptrdiff_t k = 0; k < kWord; ++k) ones = (ones << (8 * sizeof(Cell))) | 1u;
  for (;;) {
    while (j + 2 * kWord <= end) {
      std::uint64_t a, b;
      std::memcpy(&a, line + j, 8);
      std::memcpy(&b, line + j + kWord, 8);
      if ((a | b) == 0 || (a == ones && b == ones && line[j - 1] != 0 && line[j + 2 * kWord] != 0))
        j += 2 * kWord;
      else
        break;
    }
    while (j + kWord <= end) {
      std::uint64_t word;
      std::memcpy(&word, line + j, 8);
      if (word == 0 || (word == ones && line[j - 1] != 0 && line[j + kWord] != 0))
        j += kWord;
      else
        break;
    }
    if (j >= end) return j;
    if (!(line[j] == 0 || (line[j] == 1 && line[j - 1] != 0 && line[j + 1] != 0))) return j;
    ++j;
  }
}

// One-byte cells of a row, eight at a time: 1 for each non-zero byte. Adding
// 0x7f to the low seven bits of a byte carries into its top bit unless they
// are 0; or-ing the byte's own top bit makes that bit "non-zero". Returns the
// bytes done.
template <class Cell>
std::size_t set_cells(const std::uint8_t* src, std::size_t n, Cell* dst) {
  constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL;
  std::size_t c = 0;
  for (; c + 8 <= n; c += 8) {
    std::uint64_t v;
    std::memcpy(&v, src + c, 8);
    const std::uint64_t set = ((((v & kLow) + kLow) | v) >> 7) & 0x0101010101010101ULL;
    std::memcpy(dst + c, &set, 8);
  }
  return c;
}

// Where the nesting is not kept (modes 0 and 1), a border's label need not be
// its number: what the scan reads back from a label is only whether that
// border is a hole and whether its parent is the frame. One code for each
// such kind lets one-byte cells hold every mask.
constexpr std::int32_t kHoleCode = 2;         // a hole border (never the frame)
constexpr std::int32_t kFramedOuterCode = 3;  // an outer border whose parent is the frame
constexpr std::int32_t kNestedOuterCode = 4;  // an outer border inside some hole

// The border following over a label grid of cells of type Cell. Labels are
// border numbers, so a narrow cell holds fewer borders: false when the mask
// has more than the cell can number, and the caller traces again with wider
// cells. The grid comes from the kept page-sized blocks, whose pages are
// mapped already, and is written whole (frame included) so it is never
// cleared first.
template <class Cell, bool kCoded>
bool trace(const kyv::Array2<std::uint8_t>& image, RetrievalMode mode, ApproxMethod method,
           std::vector<Record>& records) {
  const std::ptrdiff_t W = static_cast<std::ptrdiff_t>(image.cols) + 2;
  const std::ptrdiff_t H = static_cast<std::ptrdiff_t>(image.rows) + 2;
  kyv::PixelVector<Cell> grid_buffer(static_cast<std::size_t>(W * H));
  Cell* const grid = grid_buffer.data();
  std::fill(grid, grid + W, Cell{0});
  std::fill(grid + (H - 1) * W, grid + H * W, Cell{0});
  for (std::size_t r = 0; r < image.rows; ++r) {
    const std::uint8_t* src = image.row(r);
    Cell* dst = grid + (static_cast<std::ptrdiff_t>(r) + 1) * W;
    dst[0] = 0;
    dst[W - 1] = 0;
    std::size_t c = 0;
    if constexpr (sizeof(Cell) == 1) c = set_cells(src, image.cols, dst + 1);
    for (; c < image.cols; ++c) dst[c + 1] = src[c] != 0 ? 1 : 0;
  }

  // Directions 0..7: east, north-east, north, north-west, west, south-west, south, south-east.
  const std::ptrdiff_t off[8] = {1, -W + 1, -W, -W - 1, -1, W - 1, W, W + 1};
  static constexpr int kColumnStep[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr int kRowStep[8] = {0, -1, -1, -1, 0, 1, 1, 1};

  const int imode = static_cast<int>(mode);
  const bool keep_all = static_cast<int>(method) == 0;

  std::vector<BorderInfo> borders = {{true, 0, 0}, {true, 0, 0}};
  if constexpr (kCoded) borders.insert(borders.end(), {{true, 0, 0}, {false, 1, 0}, {false, kHoleCode, 0}});
  records.assign(1, Record{});  // record 0 is the frame
  std::int32_t nbd = 1;

  for (std::ptrdiff_t i = 1; i < H - 1; ++i) {
    std::int32_t lnbd = 1;
    const Cell* const line = grid + i * W;
    for (std::ptrdiff_t j = 1; j < W - 1; ++j) {
      // Inside a run of 1s with both neighbours set nothing happens: skip to
      // the next cell that starts or ends a run or carries a label.
      j = next_event(line, j, W - 1);
      if (j >= W - 1) break;
      const std::ptrdiff_t at = i * W + j;
      const std::int32_t v = grid[at];

      bool hole;
      int start_dir;
      int parent;
      if (v == 1 && grid[at - 1] == 0) {
        hole = false;
        start_dir = 4;
        const std::int32_t near = kCoded ? lnbd : std::min(lnbd, nbd);
        const BorderInfo& b = borders[near];
        parent = b.hole ? near : b.parent;
      } else if (v >= 1 && grid[at + 1] == 0) {
        hole = true;
        start_dir = 0;
        if (v > 1) lnbd = v;
        const std::int32_t near = kCoded ? lnbd : std::min(lnbd, nbd);
        const BorderInfo& b = borders[near];
        parent = b.hole ? b.parent : near;
      } else {
        if (v != 1) lnbd = std::abs(v);
        continue;
      }

      Cell label;
      if constexpr (kCoded) {
        label = static_cast<Cell>(hole ? kHoleCode : (parent == 1 ? kFramedOuterCode : kNestedOuterCode));
      } else {
        if (nbd == std::numeric_limits<Cell>::max()) {
          if constexpr (sizeof(Cell) < sizeof(std::int32_t)) return false;
          throw std::runtime_error("The mask has more borders than contour tracing can number.");
        }
        ++nbd;
        label = static_cast<Cell>(nbd);
        borders.push_back({hole, parent, 0});
      }
      const bool recorded = imode != 0 || (!hole && parent == 1);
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
        grid[at] = static_cast<Cell>(-label);
        if (recorded) pts.push_back({static_cast<int>(j - 1), static_cast<int>(i - 1)});
      } else {
        const std::ptrdiff_t first = at + off[first_dir];
        std::ptrdiff_t cur = at;
        int x = static_cast<int>(j - 1), y = static_cast<int>(i - 1);  // cur as an image pixel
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
            grid[cur] = static_cast<Cell>(-label);
          else if (grid[cur] == 1)
            grid[cur] = label;
          if (recorded) pts.push_back({x, y});
          const std::ptrdiff_t next = cur + off[found];
          if (next == at && cur == first) break;
          x += kColumnStep[found];
          y += kRowStep[found];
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
        if constexpr (!kCoded) borders.back().record = index;
      }

      if (grid[at] != 1) lnbd = std::abs(grid[at]);
    }
  }

  return true;
}

}  // namespace

TracedContours find_contours_with_hierarchy(const kyv::Array2<std::uint8_t>& image, RetrievalMode mode,
                                            ApproxMethod method) {
  TracedContours out;
  if (image.rows == 0 || image.cols == 0) return out;
  std::vector<Record> records;
  if (static_cast<int>(mode) < 2)
    trace<std::int8_t, true>(image, mode, method, records);
  else if (!trace<std::int16_t, false>(image, mode, method, records))
    trace<std::int32_t, false>(image, mode, method, records);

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
