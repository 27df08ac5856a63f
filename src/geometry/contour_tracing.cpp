#include "geometry/contour_tracing.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kyv::geometry {
namespace {

struct IPoint {
  int x;
  int y;
};

struct Record {
  Contour points;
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

// The traced pixels as a contour, all of them or only those where the border
// turns. Drops the straight pixels in place, keeping the neighbours each test
// needs.
Contour to_contour(IPoint* pts, std::size_t n, bool keep_all) {
  std::size_t kept = n;
  if (!keep_all && n >= 3) {
    const IPoint first = pts[0];
    IPoint p = pts[n - 1];
    kept = 0;
    for (std::size_t k = 0; k < n; ++k) {
      const IPoint c = pts[k];
      const IPoint& q = k + 1 < n ? pts[k + 1] : first;
      const bool straight = sign(c.x - p.x) == sign(q.x - c.x) && sign(c.y - p.y) == sign(q.y - c.y);
      if (!straight) pts[kept++] = c;
      p = c;
    }
    if (kept == 0) {
      pts[0] = first;
      kept = 1;
    }
  }
  Contour out;
  out.reserve(kept);
  for (std::size_t k = 0; k < kept; ++k) out.push_back({static_cast<float>(pts[k].x), static_cast<float>(pts[k].y)});
  return out;
}

// The first cell from j on (before end) where a border starts: a 1 after a 0,
// or a set cell not yet marked before a 0. On the way `last` takes the last
// label passed (a cell neither 0 nor 1), as the scan reads it. One-byte
// cells skip plain blocks of 64, then go sixteen at a time, each with its two
// neighbours; wider ones skip
// words of 0s and of interior 1s and look at the rest one by one.
template <class Cell>
[[gnu::always_inline]] inline std::ptrdiff_t next_start(const Cell* line, std::ptrdiff_t j, std::ptrdiff_t end,
                                                        std::int32_t& last) {
  auto starts = [&](std::ptrdiff_t k) {
    // The cells are small signed labels, not characters.
    const std::int32_t v = line[k];  // NOLINT(bugprone-signed-char-misuse)
    return (v == 1 && line[k - 1] == 0) || (v >= 1 && line[k + 1] == 0);
  };
#if defined(__SSE2__)
  if constexpr (sizeof(Cell) == 1) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i one = _mm_set1_epi8(1);
    // Whole blocks of 64 cells that hold only 0s and 1s inside runs, so
    // neither a start nor a label (most of a page's rows are paper or the
    // inside of a blob), with one test each; the rest sixteen at a time.
    for (;;) {
      while (j + 64 <= end) {
        __m128i busy = zero;
        for (int q = 0; q < 64; q += 16) {
          const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j + q));
          const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j + q - 1));
          const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j + q + 1));
          // set, and a label or at a run's end
          const __m128i edge = _mm_or_si128(_mm_cmpeq_epi8(l, zero), _mm_cmpeq_epi8(r, zero));
          const __m128i odd = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(c, one), _mm_cmpeq_epi8(c, c)), edge);
          busy = _mm_or_si128(busy, _mm_andnot_si128(_mm_cmpeq_epi8(c, zero), odd));
        }
        if (_mm_movemask_epi8(busy) != 0) break;
        j += 64;
      }
      if (j + 16 > end) break;
      const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j));
      const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j - 1));
      const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line + j + 1));
      const __m128i is_one = _mm_cmpeq_epi8(c, one);
      const __m128i start = _mm_or_si128(_mm_and_si128(is_one, _mm_cmpeq_epi8(l, zero)),
                                         _mm_and_si128(_mm_cmpgt_epi8(c, zero), _mm_cmpeq_epi8(r, zero)));
      const unsigned starts_here = static_cast<unsigned>(_mm_movemask_epi8(start));
      unsigned labels =
          ~static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(c, zero), is_one))) & 0xffffu;
      if (starts_here != 0) labels &= (1u << __builtin_ctz(starts_here)) - 1;
      if (labels != 0) last = std::abs(static_cast<std::int32_t>(line[j + 31 - __builtin_clz(labels)]));
      if (starts_here != 0) return j + __builtin_ctz(starts_here);
      j += 16;
    }
  }
#endif
  constexpr std::ptrdiff_t kWord = 8 / sizeof(Cell);
  std::uint64_t ones = 0;
  for (std::ptrdiff_t k = 0; k < kWord; ++k) ones = (ones << (8 * sizeof(Cell))) | 1u;
  for (;; ++j) {
    while (j + kWord <= end) {
      std::uint64_t word;
      std::memcpy(&word, line + j, 8);
      if (word == 0 || (word == ones && line[j - 1] != 0 && line[j + kWord] != 0))
        j += kWord;
      else
        break;
    }
    if (j >= end) return end;
    if (starts(j)) return j;
    if (line[j] != 0 && line[j] != 1) last = std::abs(static_cast<std::int32_t>(line[j]));
  }
}

// One-byte cells of a row: 1 for each non-zero byte. Sixteen at a time where
// the vector unit is known, else eight: adding 0x7f to the low seven bits of
// a byte carries into its top bit unless they are 0; or-ing the byte's own
// top bit makes that bit "non-zero". Returns the bytes done.
template <class Cell>
std::size_t set_cells(const std::uint8_t* src, std::size_t n, Cell* dst) {
  std::size_t c = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i one = _mm_set1_epi8(1);
  for (; c + 16 <= n; c += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), _mm_andnot_si128(_mm_cmpeq_epi8(v, zero), one));
  }
#endif
  constexpr std::uint64_t kLow = 0x7f7f7f7f7f7f7f7fULL;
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

// Where the nesting is kept, the scan needs the number of the border behind
// each label it reads, but it reads a cell only after reaching it, so a
// border's label is needed only until the scan passes the border's last row.
// Labels are lent to borders and taken back on the row after their last:
// a narrow cell then holds as many borders as cross any one row, not as the
// whole mask has.
class Labels {
 public:
  Labels(std::int32_t most, std::size_t rows) : most_(most), number_{0, 1}, ending_(rows, -1) {}

  // A free label for border `number`, or 0 when every label is lent.
  std::int32_t lend(std::int32_t number) {
    std::int32_t label;
    if (!free_.empty()) {
      label = free_.back();
      free_.pop_back();
    } else if (static_cast<std::int32_t>(number_.size()) <= most_) {
      label = static_cast<std::int32_t>(number_.size());
      number_.push_back(0);
      next_.push_back(-1);
    } else {
      return 0;
    }
    number_[static_cast<std::size_t>(label)] = number;
    return label;
  }

  // The label comes back when the scan leaves `last_row`.
  void hold_until(std::int32_t label, std::ptrdiff_t last_row) {
    std::int32_t& head = ending_[static_cast<std::size_t>(last_row)];
    next_[static_cast<std::size_t>(label) - 2] = head;
    head = label;
  }

  // Takes back the labels of the borders that end on `row`.
  void leave_row(std::ptrdiff_t row) {
    for (std::int32_t l = ending_[static_cast<std::size_t>(row)]; l >= 0; l = next_[static_cast<std::size_t>(l) - 2])
      free_.push_back(l);
  }

  std::int32_t number(std::int32_t label) const { return number_[static_cast<std::size_t>(label)]; }

 private:
  std::int32_t most_;
  std::vector<std::int32_t> number_;  // by label; 1 stands for the frame
  std::vector<std::int32_t> next_;    // by label - 2: the next label ending on the same row
  std::vector<std::int32_t> ending_;  // by row: the first label whose border ends there
  std::vector<std::int32_t> free_;
};

// The parent of a border met beside `near`, the border behind the scan's last
// label: an outer border lies in a hole and beside an outer border; a hole
// lies in an outer border and beside a hole.
int parent_border(const std::vector<BorderInfo>& borders, std::int32_t near, bool hole) {
  const BorderInfo& b = borders[static_cast<std::size_t>(near)];
  if (hole) return b.hole ? b.parent : near;
  return b.hole ? near : b.parent;
}

// The direction of the first set neighbour of `at`, clockwise from
// `start_dir`; -1 for none.
template <class Cell>
int first_neighbour(const Cell* grid, std::ptrdiff_t at, const std::ptrdiff_t* off, int start_dir) {
  for (int k = 0; k < 8; ++k) {
    const int d = (start_dir - k + 8) % 8;
    if (grid[at + off[d]] != 0) return d;
  }
  return -1;
}

// Appends a record as the last child of `parent_record`; answers its index.
int add_record(std::vector<Record>& records, int parent_record, Contour points) {
  const int index = static_cast<int>(records.size());
  Record rec;
  rec.points = std::move(points);
  rec.parent = parent_record;
  rec.previous = records[parent_record].last_child;
  if (rec.previous >= 0) records[rec.previous].next = index;
  records[parent_record].last_child = index;
  records.push_back(std::move(rec));
  return index;
}

// The border following over a label grid of cells of type Cell. In the tree
// modes labels are lent from Labels, so a narrow cell holds fewer borders
// crossing one row: false when the mask has more than the cell can label,
// and the caller traces again with wider cells. The grid comes from the kept
// page-sized blocks and is written whole (frame included), so it is never
// cleared first; its rows are written just ahead of the scan and of the
// lowest border pixel followed, so the scan reads them while they are still
// in the cache.
template <class Cell, bool kCoded>
bool trace(const kyv::Array2<std::uint8_t>& image, RetrievalMode mode, ApproxMethod method,
           std::vector<Record>& records) {
  const std::ptrdiff_t W = static_cast<std::ptrdiff_t>(image.cols) + 2;
  const std::ptrdiff_t H = static_cast<std::ptrdiff_t>(image.rows) + 2;
  kyv::PixelVector<Cell> grid_buffer(static_cast<std::size_t>(W * H));
  Cell* const grid = grid_buffer.data();
  std::fill(grid, grid + W, Cell{0});
  std::fill(grid + (H - 1) * W, grid + H * W, Cell{0});
  std::ptrdiff_t filled = 1;  // grid rows written
  // Writes the grid rows up to `row` (at most the last image row).
  auto fill_to = [&](std::ptrdiff_t row) {
    for (row = std::min(row, H - 2); filled <= row; ++filled) {
      const std::uint8_t* src = image.row(static_cast<std::size_t>(filled - 1));
      Cell* dst = grid + filled * W;
      dst[0] = 0;
      dst[W - 1] = 0;
      std::size_t c = 0;
      if constexpr (sizeof(Cell) == 1) c = set_cells(src, image.cols, dst + 1);
      for (; c < image.cols; ++c) dst[c + 1] = src[c] != 0 ? 1 : 0;
    }
  };

  // Directions 0..7: east, north-east, north, north-west, west, south-west, south, south-east.
  // Written twice over, so a turn counted on from any direction needs no wrap.
  const std::ptrdiff_t off[16] = {1, -W + 1, -W, -W - 1, -1, W - 1, W, W + 1,
                                  1, -W + 1, -W, -W - 1, -1, W - 1, W, W + 1};
  static constexpr int kColumnStep[8] = {1, 1, 0, -1, -1, -1, 0, 1};
  static constexpr int kRowStep[8] = {0, -1, -1, -1, 0, 1, 1, 1};

  const int imode = static_cast<int>(mode);
  const bool keep_all = static_cast<int>(method) == 0;

  std::vector<BorderInfo> borders = {{true, 0, 0}, {true, 0, 0}};
  if constexpr (kCoded) borders.insert(borders.end(), {{true, 0, 0}, {false, 1, 0}, {false, kHoleCode, 0}});
  Labels labels(kCoded ? 0 : std::numeric_limits<Cell>::max(), kCoded ? 0 : static_cast<std::size_t>(H));
  // The border behind the last label the scan met (1 for the frame): its
  // number, or its code. The label stays lent while the scan is on its row.
  auto border_of = [&](std::int32_t label) {
    if constexpr (kCoded)
      return label;
    else
      return labels.number(label);
  };
  records.assign(1, Record{});  // record 0 is the frame
  std::int32_t nbd = 1;
  kyv::PixelVector<IPoint> trail(4096);  // the border being followed, reused from one to the next

  for (std::ptrdiff_t i = 1; i < H - 1; ++i) {
    if constexpr (!kCoded) labels.leave_row(i - 1);
    fill_to(i + 1);
    std::int32_t lnbd = 1;
    const Cell* const line = grid + i * W;
    for (std::ptrdiff_t j = 1;; ++j) {
      j = next_start(line, j, W - 1, lnbd);
      if (j >= W - 1) break;
      const std::ptrdiff_t at = i * W + j;
      const std::int32_t v = grid[at];  // NOLINT(bugprone-signed-char-misuse): signed labels, not characters

      // An outer border starts where a set pixel follows an unset one; else a hole's.
      const bool hole = !(v == 1 && grid[at - 1] == 0);
      const int start_dir = hole ? 0 : 4;
      if (hole && v > 1) lnbd = v;
      const int parent = parent_border(borders, border_of(lnbd), hole);

      Cell label;
      if constexpr (kCoded) {
        label = static_cast<Cell>(hole ? kHoleCode : (parent == 1 ? kFramedOuterCode : kNestedOuterCode));
      } else {
        if (nbd == std::numeric_limits<std::int32_t>::max())
          throw std::runtime_error("The mask has more borders than contour tracing can number.");
        ++nbd;
        const std::int32_t lent = labels.lend(nbd);
        if (lent == 0) return false;
        label = static_cast<Cell>(lent);
        borders.push_back({hole, parent, 0});
      }
      const bool recorded = imode != 0 || (!hole && parent == 1);
      IPoint* pts = trail.data();
      IPoint* pts_end = pts;
      auto keep_pixel = [&](int x, int y) {
        if (pts_end == trail.data() + trail.size()) {
          const std::size_t used = trail.size();
          trail.resize(2 * used);
          pts = trail.data();
          pts_end = pts + used;
        }
        pts_end->x = x;
        pts_end->y = y;
        ++pts_end;
      };
      std::ptrdiff_t last_row = i;

      const int first_dir = first_neighbour(grid, at, off, start_dir);

      if (first_dir < 0) {
        grid[at] = static_cast<Cell>(-label);
        if (recorded) keep_pixel(static_cast<int>(j - 1), static_cast<int>(i - 1));
      } else {
        const std::ptrdiff_t first = at + off[first_dir];
        std::ptrdiff_t cur = at;
        int x = static_cast<int>(j - 1), y = static_cast<int>(i - 1);  // cur as an image pixel
        int back = first_dir;  // direction of the previous pixel seen from the current one
        int lowest = y;
        for (;;) {
          // Counter-clockwise from the previous pixel, which is set, so the
          // search ends by the eighth turn. It starts at or before direction
          // 8 (east again), so east was seen to be 0 exactly when the set
          // pixel found lies beyond it.
          int d = back + 1;
          while (grid[cur + off[d]] == 0) ++d;
          const int found = d & 7;
          if (d > 8)
            grid[cur] = static_cast<Cell>(-label);
          else if (grid[cur] == 1)
            grid[cur] = label;
          if (recorded) keep_pixel(x, y);
          const std::ptrdiff_t next = cur + off[found];
          if (next == at && cur == first) break;
          x += kColumnStep[found];
          y += kRowStep[found];
          if (y > lowest) {
            lowest = y;
            if (lowest + 2 >= filled) fill_to(lowest + 2);  // the neighbours of grid row y + 1
          }
          back = (found + 4) & 7;
          cur = next;
        }
        last_row = lowest + 1;
      }
      if constexpr (!kCoded) labels.hold_until(static_cast<std::int32_t>(label), last_row);

      if (recorded) {
        const int index = add_record(records, imode >= 2 ? borders[parent].record : 0,
                                     to_contour(pts, static_cast<std::size_t>(pts_end - pts), keep_all));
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
  else if (!trace<std::int8_t, false>(image, mode, method, records) &&
           !trace<std::int16_t, false>(image, mode, method, records))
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
    out.contours.push_back(std::move(rec.points));
    out.hierarchy.push_back({pos(rec.next), pos(rec.previous), pos(rec.last_child), pos(rec.parent)});
  }
  return out;
}

kyv::geometry::Contours find_contours(const kyv::Array2<std::uint8_t>& image, RetrievalMode mode, ApproxMethod method) {
  return find_contours_with_hierarchy(image, mode, method).contours;
}

}  // namespace kyv::geometry
