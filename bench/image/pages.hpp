#pragma once
// The benchmark pages, drawn once per process: an A4 page of staves at
// 300 dpi and a photograph of it lying on a table.
#include <cstddef>
#include <cstdint>

#include "image/convert.hpp"

namespace kyv::bench_pages {

using kyv::image::Color;

inline void set(Color& c, std::size_t y, std::size_t x, std::uint8_t v) {
  std::uint8_t* p = &c.at(y, x, 0);
  p[0] = p[1] = p[2] = v;
}

// An A4 page at 300 dpi: white paper, grey staves of five lines, note heads
// and stems, a title line.
inline const Color& a4_page() {
  static const Color page = [] {
    const std::size_t rows = 3508, cols = 2480;
    Color c(rows, cols, 3, 255);
    for (std::size_t staff = 0; staff < 12; ++staff) {
      const std::size_t top = 400 + staff * 250;
      for (std::size_t line = 0; line < 5; ++line)
        for (std::size_t t = 0; t < 3; ++t)
          for (std::size_t x = 200; x < cols - 200; ++x) set(c, top + line * 24 + t, x, 70);
      for (std::size_t note = 0; note < 40; ++note) {
        const std::size_t cx = 300 + note * 48, cy = top + (note * 7) % 96;
        for (std::size_t y = cy; y < cy + 18; ++y)
          for (std::size_t x = cx; x < cx + 24; ++x) set(c, y, x, 40);
        for (std::size_t y = cy - 70; y < cy; ++y) set(c, y, cx + 22, 40);
      }
    }
    for (std::size_t y = 150; y < 230; ++y)
      for (std::size_t x = 800; x < 1700; ++x)
        if ((x / 9 + y / 13) % 3 == 0) set(c, y, x, 30);
    return c;
  }();
  return page;
}

// A 4000 x 3000 photograph: a dark, textured table, and the page under
// uneven light, its corner from 30% across and 25% down.
inline const Color& photo_page() {
  static const Color page = [] {
    const std::size_t rows = 3000, cols = 4000;
    Color c(rows, cols, 3);
    const Color& a4 = a4_page();
    for (std::size_t y = 0; y < rows; ++y)
      for (std::size_t x = 0; x < cols; ++x) {
        std::uint8_t* p = &c.at(y, x, 0);
        const std::size_t py = y >= 750 ? (y - 750) * 3 / 2 : rows, px = x >= 1200 ? (x - 1200) * 3 / 2 : cols;
        if (py < a4.rows && px < a4.cols) {
          const int light = 200 + static_cast<int>((x + y) % 2000) / 40;  // 200..249 across the sheet
          const int v = a4.at(py, px, 0) * light / 255;
          p[0] = static_cast<std::uint8_t>(v * 9 / 10);
          p[1] = static_cast<std::uint8_t>(v);
          p[2] = static_cast<std::uint8_t>(v);
        } else {
          p[0] = static_cast<std::uint8_t>(40 + (x * 7 + y * 13) % 60);
          p[1] = static_cast<std::uint8_t>(30 + (x * 5 + y * 3) % 50);
          p[2] = static_cast<std::uint8_t>(20 + (x * 3 + y * 11) % 40);
        }
      }
    return c;
  }();
  return page;
}

}  // namespace kyv::bench_pages
