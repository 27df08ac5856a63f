// Page preparation and each of its kernels on page-sized images, at one lane
// and at all lanes (the benchmark argument is the lane count).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>

#include "image/background.hpp"
#include "image/bicubic.hpp"
#include "image/clahe.hpp"
#include "image/flatten.hpp"
#include "image/linear.hpp"
#include "image/morphology.hpp"
#include "image/page_crop.hpp"
#include "image/preprocess.hpp"
#include "image/threshold.hpp"

namespace {

using kyv::image::Color;
using kyv::image::Gray;

void set(Color& c, std::size_t y, std::size_t x, std::uint8_t v) {
  std::uint8_t* p = &c.at(y, x, 0);
  p[0] = p[1] = p[2] = v;
}

// An A4 page at 300 dpi: white paper, grey staves of five lines, note heads
// and stems, a title line.
const Color& a4_page() {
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
const Color& photo_page() {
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

const Gray& a4_gray() {
  static const Gray g = kyv::image::rgb_to_gray(a4_page());
  return g;
}

void use_lanes(benchmark::State& state) {
  ::setenv("KYV_THREADS", std::to_string(state.range(0)).c_str(), 1);
}

template <class F>
void run(benchmark::State& state, F&& f) {
  // The pages are drawn once, outside any timing.
  benchmark::DoNotOptimize(&a4_page());
  benchmark::DoNotOptimize(&photo_page());
  benchmark::DoNotOptimize(&a4_gray());
  use_lanes(state);
  for (auto _ : state) benchmark::DoNotOptimize(f());
  ::unsetenv("KYV_THREADS");
}

void BM_preprocess_a4(benchmark::State& s) { run(s, [] { return kyv::image::preprocess(a4_page(), 100); }); }
void BM_preprocess_photo(benchmark::State& s) { run(s, [] { return kyv::image::preprocess(photo_page(), 100); }); }
void BM_page_crop(benchmark::State& s) { run(s, [] { return kyv::image::find_page_crop(a4_page()); }); }
void BM_page_crop_photo(benchmark::State& s) { run(s, [] { return kyv::image::find_page_crop(photo_page()); }); }
void BM_bgr_to_gray(benchmark::State& s) { run(s, [] { return kyv::image::bgr_to_gray(a4_page()); }); }
void BM_rgb_to_gray(benchmark::State& s) { run(s, [] { return kyv::image::rgb_to_gray(a4_page()); }); }
void BM_gray_to_rgb(benchmark::State& s) { run(s, [] { return kyv::image::gray_to_rgb(a4_gray()); }); }
void BM_calc_hist(benchmark::State& s) { run(s, [] { return kyv::image::calc_hist(a4_gray()); }); }
void BM_threshold(benchmark::State& s) { run(s, [] { return kyv::image::threshold(a4_gray(), 225, 255, 0); }); }
void BM_close_7x7(benchmark::State& s) { run(s, [] { return kyv::image::morphology_ex(a4_gray(), 3, 7, 7); }); }
void BM_erode_9x9(benchmark::State& s) { run(s, [] { return kyv::image::morphology_ex(a4_gray(), 0, 9, 9); }); }
void BM_background(benchmark::State& s) {
  run(s, [] { return kyv::image::remove_background_from_channel(a4_gray(), 100); });
}
void BM_linear_resize(benchmark::State& s) {
  static const Gray grid = kyv::image::resize_u8_linear_scalar(a4_gray(), 36, 25);
  run(s, [] { return kyv::image::resize_u8_linear_scalar(grid, 3508, 2480); });
}
void BM_divide(benchmark::State& s) {
  static const Gray bg(3508, 2480, 250);
  run(s, [] { return kyv::image::divide_u8_scalar(a4_gray(), bg, 255.0); });
}
void BM_clahe(benchmark::State& s) { run(s, [] { return kyv::image::apply_clahe(a4_gray()); }); }
void BM_bicubic_fit(benchmark::State& s) {
  run(s, [] { return kyv::image::resize_image_with_scale(a4_page()); });
}
void BM_flatten(benchmark::State& s) {
  static const Color page = kyv::image::resize_image(a4_page());
  static const std::vector<kyv::image::flatten::Guide> guides = [] {
    std::vector<kyv::image::flatten::Guide> g(12);
    for (std::size_t i = 0; i < g.size(); ++i)
      for (double x = 0; x < static_cast<double>(page.cols); x += 40) {
        g[i].xs.push_back(x);
        g[i].ys.push_back(200.0 + 160.0 * i + 6.0 * std::sin(x / 300.0));
      }
    return g;
  }();
  run(s, [] { return kyv::image::flatten::flatten(page, guides); });
}

const int kAll = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

#define KYV_LANES(bm) BENCHMARK(bm)->Arg(1)->Arg(kAll)->Unit(benchmark::kMillisecond)->UseRealTime()
KYV_LANES(BM_preprocess_a4);
KYV_LANES(BM_preprocess_photo);
KYV_LANES(BM_page_crop);
KYV_LANES(BM_page_crop_photo);
KYV_LANES(BM_bgr_to_gray);
KYV_LANES(BM_rgb_to_gray);
KYV_LANES(BM_gray_to_rgb);
KYV_LANES(BM_calc_hist);
KYV_LANES(BM_threshold);
KYV_LANES(BM_close_7x7);
KYV_LANES(BM_erode_9x9);
KYV_LANES(BM_background);
KYV_LANES(BM_linear_resize);
KYV_LANES(BM_divide);
KYV_LANES(BM_clahe);
KYV_LANES(BM_bicubic_fit);
KYV_LANES(BM_flatten);

}  // namespace
