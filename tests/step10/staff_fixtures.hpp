#pragma once
// Straight staves and pages drawn for the staff crop tests.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/timeline.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10::fixtures {

// A staff with a sample every `step` px from x0 to x1, all with the same line ys.
inline staff::Staff straight_staff(float x0, float x1, const std::vector<float>& ys, float step = 10.0f) {
  std::vector<staff::StaffPoint> points;
  for (float x = x0; x <= x1; x += step) points.push_back(*staff::StaffPoint::create(x, ys, 0.0f));
  return staff::Staff(std::move(points));
}

// n lines from `first`, `gap` apart.
inline std::vector<float> lines(float first, float gap, int n = 5) {
  std::vector<float> ys;
  for (int i = 0; i < n; ++i) ys.push_back(first + static_cast<float>(i) * gap);
  return ys;
}

inline std::vector<staff::MultiStaff> systems_of(std::vector<std::vector<staff::Staff>> groups) {
  std::vector<staff::MultiStaff> systems;
  for (auto& g : groups) systems.emplace_back(std::move(g), std::vector<geometry::RotatedBoundingBox>{});
  return systems;
}

// A white page with the staff's lines drawn black, two rows thick, from its
// first to its last sample.
inline void draw_lines(Array3<std::uint8_t>& page, const staff::Staff& s) {
  for (const staff::StaffPoint& p : s.samples)
    for (float y : p.ys)
      for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 10; ++dx) {
          const auto r = static_cast<std::size_t>(y) + static_cast<std::size_t>(dy);
          const auto c = static_cast<std::size_t>(p.x) + static_cast<std::size_t>(dx);
          if (r < page.rows && c < page.cols && p.x + static_cast<float>(dx) <= s.max_x)
            for (std::size_t k = 0; k < page.channels; ++k) page.at(r, c, k) = 0;
        }
}

inline void fill_box(Array3<std::uint8_t>& image, std::size_t x0, std::size_t y0, std::size_t x1, std::size_t y1,
                     std::uint8_t v) {
  for (std::size_t y = y0; y <= y1; ++y)
    for (std::size_t x = x0; x <= x1; ++x)
      for (std::size_t k = 0; k < image.channels; ++k) image.at(y, x, k) = v;
}

// A note head of 10 x 8 px centred at (x, y) at a staff position.
inline staff::Note head_note(float x, float y, std::int32_t position) {
  staff::Note n;
  n.head = geometry::RotatedBoundingBox::create(Point{x, y}, {10.0f, 8.0f}, 0.0f);
  n.staff_position = position;
  return n;
}

// A five-line staff of unit `gap` from x 0 to 400, top line at `top`, holding
// the given heads (x, y from the staff position, position).
inline staff::Staff staff_with_heads(const std::vector<std::pair<float, std::int32_t>>& heads, float top = 100.0f,
                                     float gap = 10.0f) {
  staff::Staff s = straight_staff(0, 400, lines(top, gap));
  s.unit = gap;
  const float bottom = top + 4.0f * gap;
  for (const auto& [x, position] : heads)
    s.symbols.push_back(head_note(x, bottom - static_cast<float>(position - 1) * gap / 2.0f, position));
  return s;
}

// A white page of three channels with a stroke of one colour from (x0, y0)
// to (x1, y1), the bytes given in the page's own order.
inline Array3<std::uint8_t> stroke_page(std::size_t rows, std::size_t cols, std::size_t x0, std::size_t y0,
                                        std::size_t x1, std::size_t y1, std::uint8_t b0, std::uint8_t b1,
                                        std::uint8_t b2) {
  Array3<std::uint8_t> page(rows, cols, 3, 255);
  for (std::size_t y = y0; y <= y1 && y < rows; ++y)
    for (std::size_t x = x0; x <= x1 && x < cols; ++x) {
      page.at(y, x, 0) = b0;
      page.at(y, x, 1) = b1;
      page.at(y, x, 2) = b2;
    }
  return page;
}

// The raster kit of the ink re-reads: white pages and strokes, in page pixels.
inline Array3<std::uint8_t> white_page(std::size_t rows, std::size_t cols) {
  return Array3<std::uint8_t>(rows, cols, 3, 255);
}

// Black from column x0 to x1 and row y0 to y1, both ends included, clipped to the page.
inline void ink_box(Array3<std::uint8_t>& page, int x0, int y0, int x1, int y1) {
  for (int y = std::max(y0, 0); y <= y1 && y < static_cast<int>(page.rows); ++y)
    for (int x = std::max(x0, 0); x <= x1 && x < static_cast<int>(page.cols); ++x)
      for (std::size_t k = 0; k < page.channels; ++k)
        page.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x), k) = 0;
}

// A sharp for a unit of 10 px centred at (cx, cy): two strokes 2 px wide and
// 21 tall, two bars `bar` px tall (2 unless given) and 11 wide, 5 px apart
// inside; its pixels' mean is the centre.
inline void draw_sharp(Array3<std::uint8_t>& page, int cx, int cy, int bar = 2) {
  ink_box(page, cx - 3, cy - 10, cx - 2, cy + 10);
  ink_box(page, cx + 2, cy - 10, cx + 3, cy + 10);
  ink_box(page, cx - 5, cy - 2 - bar, cx + 5, cy - 3);
  ink_box(page, cx - 5, cy + 3, cx + 5, cy + 2 + bar);
}

// Sets KYV_THREADS for one scope.
class ThreadCount {
 public:
  explicit ThreadCount(const char* n) {
    if (const char* old = std::getenv("KYV_THREADS")) {
      had_ = true;
      old_ = old;
    }
    setenv("KYV_THREADS", n, 1);
  }
  ~ThreadCount() {
    if (had_)
      setenv("KYV_THREADS", old_.c_str(), 1);
    else
      unsetenv("KYV_THREADS");
  }
  ThreadCount(const ThreadCount&) = delete;
  ThreadCount& operator=(const ThreadCount&) = delete;

 private:
  bool had_ = false;
  std::string old_;
};

// The length of each bar of a stream, as the ear hears it.
inline std::vector<music::Fraction> bar_lengths(const music::SymbolStream& s) {
  std::vector<music::Fraction> out;
  for (const music::TimedSymbol& t : music::timed_symbols(s)) out.push_back(t.time);
  return out;
}

}  // namespace kyv::step10::fixtures
