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
#include "pages.hpp"

namespace {

using kyv::image::Color;
using kyv::image::Gray;

using kyv::bench_pages::a4_page;
using kyv::bench_pages::photo_page;

// Converted on the first call and kept, so the kernels that take a gray page do not time the
// conversion.
const Gray& a4_gray() {
  static const Gray g = kyv::image::rgb_to_gray(a4_page());
  return g;
}

// The lane count travels through the environment variable KYV_THREADS; the last argument replaces
// a value that is already set.
void use_lanes(benchmark::State& state) { ::setenv("KYV_THREADS", std::to_string(state.range(0)).c_str(), 1); }

// The common frame of all the benchmarks here: draw the shared pages, set the lanes, time `f`,
// then remove the variable so that the setting does not reach beyond this run.
template <class F>
void run(benchmark::State& state, F&& f) {
  // The pages are drawn once, outside any timing.
  benchmark::DoNotOptimize(&a4_page());
  benchmark::DoNotOptimize(&photo_page());
  // Comes before use_lanes(), so making the gray page does not depend on the benchmark's argument.
  benchmark::DoNotOptimize(&a4_gray());
  use_lanes(state);
  // Passing the result on keeps the compiler from dropping the work. Freeing the returned image
  // falls within the timing as well.
  for (auto _ : state) benchmark::DoNotOptimize(f());
  ::unsetenv("KYV_THREADS");
}

void BM_preprocess_a4(benchmark::State& s) {
  run(s, [] { return kyv::image::preprocess(a4_page(), 100); });
}
void BM_preprocess_photo(benchmark::State& s) {
  run(s, [] { return kyv::image::preprocess(photo_page(), 100); });
}
void BM_page_crop(benchmark::State& s) {
  run(s, [] { return kyv::image::find_page_crop(a4_page()); });
}
void BM_page_crop_photo(benchmark::State& s) {
  run(s, [] { return kyv::image::find_page_crop(photo_page()); });
}
void BM_bgr_to_gray(benchmark::State& s) {
  run(s, [] { return kyv::image::bgr_to_gray(a4_page()); });
}
void BM_rgb_to_gray(benchmark::State& s) {
  run(s, [] { return kyv::image::rgb_to_gray(a4_page()); });
}
void BM_gray_to_rgb(benchmark::State& s) {
  run(s, [] { return kyv::image::gray_to_rgb(a4_gray()); });
}
void BM_calc_hist(benchmark::State& s) {
  run(s, [] { return kyv::image::calc_hist(a4_gray()); });
}
void BM_threshold(benchmark::State& s) {
  run(s, [] { return kyv::image::threshold(a4_gray(), 225, 255, 0); });
}
void BM_close_7x7(benchmark::State& s) {
  run(s, [] { return kyv::image::morphology_ex(a4_gray(), 3, 7, 7); });
}
void BM_erode_9x9(benchmark::State& s) {
  run(s, [] { return kyv::image::morphology_ex(a4_gray(), 0, 9, 9); });
}
void BM_background(benchmark::State& s) {
  run(s, [] { return kyv::image::remove_background_from_channel(a4_gray(), 100); });
}
// The small grid is made once, before the timing starts. What is timed is the enlargement from 36
// x 25 to 3508 x 2480, about 97 times one way and 99 times the other.
void BM_linear_resize(benchmark::State& s) {
  static const Gray grid = kyv::image::resize_u8_linear_scalar(a4_gray(), 36, 25);
  run(s, [] { return kyv::image::resize_u8_linear_scalar(grid, 3508, 2480); });
}
void BM_divide(benchmark::State& s) {
  // A flat background of the full page size, static so that filling it is not timed.
  static const Gray bg(3508, 2480, 250);
  run(s, [] { return kyv::image::divide_u8_scalar(a4_gray(), bg, 255.0); });
}
void BM_clahe(benchmark::State& s) {
  run(s, [] { return kyv::image::apply_clahe(a4_gray()); });
}
void BM_bicubic_fit(benchmark::State& s) {
  run(s, [] { return kyv::image::resize_image_with_scale(a4_page()); });
}
void BM_flatten(benchmark::State& s) {
  // Static, so the resize is not timed and the lambda given to run() can use `page` and `guides`
  // without capturing them.
  static const Color page = kyv::image::resize_image(a4_page());
  static const std::vector<kyv::image::flatten::Guide> guides = [] {
    std::vector<kyv::image::flatten::Guide> g(12);
    for (std::size_t i = 0; i < g.size(); ++i)
      for (double x = 0; x < static_cast<double>(page.cols); x += 40) {
        // Each guide has a point every 40 columns. Guide 0 lies around y = 200 and guide 11 around
        // 200 + 160 * 11 = 1960, and each swings 6 pixels up and down, one full wave taking about
        // 1885 columns.
        g[i].xs.push_back(x);
        g[i].ys.push_back(200.0 + 160.0 * i + 6.0 * std::sin(x / 300.0));
      }
    return g;
  }();
  run(s, [] { return kyv::image::flatten::flatten(page, guides); });
}
// A tilted page is turned back at the prepared page's full size.
void BM_level(benchmark::State& s) {
  run(s, [] { return kyv::image::flatten::level(a4_page(), 0.05); });
}

// hardware_concurrency() may return 0 when the count is not known, and the maximum turns that into
// one lane. It must stand above the registrations, which read it during the same static
// initialisation, in the order of the file.
const int kAll = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

// Registers a benchmark at one lane and at all of them. Real time is reported because the CPU time
// of the calling thread would leave out work done on other threads.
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
KYV_LANES(BM_level);

}  // namespace
