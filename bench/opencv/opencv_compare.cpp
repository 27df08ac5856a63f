// Each page-preparation kernel against OpenCV's nearest equivalent on the
// same input, in one process: best of 9 runs each, the two sides of a pair
// alternating, at one lane and at the machine's lanes, with the ratio engine / OpenCV, the minor page faults of
// one call, and whether both gave the same result.
//
//   bench_opencv_compare [runs] [lanes]
#include <sys/resource.h>
#include <time.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/large_blocks.hpp"
#include "geometry/contour_tracing.hpp"
#include "image/background.hpp"
#include "image/bicubic.hpp"
#include "image/clahe.hpp"
#include "image/linear.hpp"
#include "image/morphology.hpp"
#include "image/page_crop.hpp"
#include "image/preprocess.hpp"
#include "image/threshold.hpp"
#include "pages.hpp"

namespace {

using kyv::image::Color;
using kyv::image::Gray;

// The two times are the lowest seen over the runs, taken separately, so they may come from
// different runs. The faults are a mean: one fault in nine runs gives 0.11, which the table prints
// as 0.
struct Timing {
  double best_ms = 0.0;      // wall time
  double best_cpu_ms = 0.0;  // the calling thread's processor time, kernel included
  double faults = 0.0;       // minor faults per call
};

// The clock counts the calling thread alone, so work handed to other threads is not in it. That is
// why main prints the ratio of these times at one lane and a dash otherwise.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// The count covers the whole process, worker threads included, and grows from its start, so a
// caller must take the difference of two readings.
long minor_faults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

// Both sides of a pair alternate run by run, so a change of the machine's
// load falls on both alike.
std::pair<Timing, Timing> time_pair(int runs, const std::function<void()>& ours, const std::function<void()>& theirs) {
  // Two calls outside the timing, as a caller that has run before: each
  // result is kept until the next call's is made, so the engine's side takes
  // turns between two page-sized blocks, and both are mapped before the
  // timed calls.
  for (int i = 0; i < 2; ++i) {
    ours();
    theirs();
  }
  // Index 0 is the engine and 1 is OpenCV, here, in faults and in the returned pair.
  Timing t[2];
  long faults[2] = {0, 0};
  // The huge start value lets the first run replace it. With runs at 0 it would stay and the mean
  // below would divide by zero; main passes at least 1.
  for (Timing& x : t) x.best_ms = x.best_cpu_ms = 1e300;
  for (int i = 0; i < runs; ++i) {
    for (int side = 0; side < 2; ++side) {
      const std::function<void()>& f = side == 0 ? ours : theirs;
      // The probes nest: faults outside, processor time next, wall clock innermost. The wall time
      // therefore holds the call to f and not the system calls of the other two probes.
      const long before = minor_faults();
      const double c = thread_cpu_ms();
      const auto a = std::chrono::steady_clock::now();
      f();
      const auto b = std::chrono::steady_clock::now();
      t[side].best_cpu_ms = std::min(t[side].best_cpu_ms, thread_cpu_ms() - c);
      t[side].best_ms = std::min(t[side].best_ms, std::chrono::duration<double, std::milli>(b - a).count());
      faults[side] += minor_faults() - before;
    }
  }
  for (int side = 0; side < 2; ++side) t[side].faults = static_cast<double>(faults[side]) / runs;
  return {t[0], t[1]};
}

// Wraps the pixels without copying or owning them, so g must outlive the returned Mat. OpenCV's
// constructor takes a non-const pointer, hence the cast; use the view as an input and never as a
// destination. No row step is given, so rows must lie back to back.
cv::Mat view(const Gray& g) {
  return cv::Mat(static_cast<int>(g.rows), static_cast<int>(g.cols), CV_8UC1, const_cast<std::uint8_t*>(g.data.data()));
}
cv::Mat view(const Color& c) {
  return cv::Mat(static_cast<int>(c.rows), static_cast<int>(c.cols), CV_8UC3, const_cast<std::uint8_t*>(c.data.data()));
}

// Sizes are tested before bytes, so memcmp never reads past either buffer. The byte count also
// tells channel counts apart: a three-channel image has three times the bytes of a grey one of the
// same size.
template <class Image>
bool same(const Image& ours, const cv::Mat& theirs) {
  // A Mat may have padding between its rows; clone packs them into one block, which the single
  // memcmp needs.
  const cv::Mat t = theirs.isContinuous() ? theirs : theirs.clone();
  const std::size_t n = t.total() * t.elemSize();
  return static_cast<std::size_t>(t.rows) == ours.rows && static_cast<std::size_t>(t.cols) == ours.cols &&
         n == ours.data.size() && std::memcmp(t.data, ours.data.data(), n) == 0;
}

// The functions hold references to main's locals, and many rows write the same result variables. A
// row's check must therefore run before the next row is timed, and the rows must not outlive those
// locals.
struct Row {
  std::string kernel;
  std::function<void()> ours;
  std::function<void()> theirs;
  std::function<std::string()> check;  // after one call of each
};

void set_lanes(int n) {
  ::setenv("KYV_THREADS", std::to_string(n).c_str(), 1);
  cv::setNumThreads(n);
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, so such an argument means one run.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  // hardware_concurrency may return 0 when the count is unknown; that becomes one lane.
  const int all =
      argc > 2 ? std::max(1, std::atoi(argv[2])) : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  const Color& page = kyv::bench_pages::a4_page();
  const Color& photo = kyv::bench_pages::photo_page();
  const Gray grey = kyv::image::rgb_to_gray(page);
  // The engine's resize takes rows before columns, so this is 36 rows by 25 columns, the same
  // shape as the {25, 36} width and height in the OpenCV chain.
  const Gray grid = kyv::image::resize_u8_linear_scalar(grey, 36, 25);
  const auto [fit_w, fit_h] =
      kyv::image::calc_target_image_size(static_cast<std::uint32_t>(page.cols), static_cast<std::uint32_t>(page.rows));
  const std::uint8_t otsu = kyv::image::otsu_threshold(grey);
  const Gray ink = kyv::image::threshold(grey, otsu, 255, 1);
  const Gray photo_mask = [&] {
    Gray g = kyv::image::bgr_to_gray(photo);
    const std::uint8_t d = kyv::image::find_dominant_intensity(g);
    // The level lies 30 below the dominant intensity and stops at 0: 200 gives 170, 20 gives 0.
    // Without the test, 20 - 30 would wrap to 246 in eight bits.
    g = kyv::image::threshold(g, static_cast<std::uint8_t>(d > 29 ? d - 30 : 0), 255, 0);
    return kyv::image::morphology_ex(kyv::image::morphology_ex(g, 3, 7, 7), 0, 9, 9);
  }();

  // The results of the last call of each side, for the check.
  Gray og;
  Color oc;
  cv::Mat cg, cc;
  kyv::geometry::TracedContours ot;
  std::vector<std::vector<cv::Point>> ct;
  std::vector<cv::Vec4i> ch;
  kyv::image::PreparedPage op;
  std::uint8_t o_level = 0;
  double c_level = 0;

  const cv::Mat k5 = cv::getStructuringElement(cv::MORPH_RECT, {5, 5});
  const cv::Mat k7 = cv::getStructuringElement(cv::MORPH_RECT, {7, 7});
  const cv::Mat k9 = cv::getStructuringElement(cv::MORPH_RECT, {9, 9});
  const cv::Ptr<cv::CLAHE> clahe = cv::createCLAHE(2.0, {8, 8});

  auto grey_check = [&] { return same(og, cg) ? std::string("same") : std::string("DIFFERENT"); };
  auto colour_check = [&] { return same(oc, cc) ? std::string("same") : std::string("DIFFERENT"); };
  // Compares the number of contours and the total of their points, not the coordinates, the order
  // or the hierarchy, so "same" says less here than in the image rows.
  auto contour_check = [&](const std::vector<std::vector<cv::Point>>& theirs) {
    std::size_t ours_points = 0, their_points = 0;
    for (const auto& c : ot.contours) ours_points += c.size();
    for (const auto& c : theirs) their_points += c.size();
    const bool ok = ot.contours.size() == theirs.size() && ours_points == their_points;
    return std::string(ok ? "same" : "DIFFERENT") + " (" + std::to_string(ot.contours.size()) + " contours, " +
           std::to_string(ours_points) + " points)";
  };

  // Page crop, grey, background division, CLAHE, three channels, fit. The
  // steps' images are kept from call to call, as the engine keeps its
  // page-sized blocks: made afresh, they go back to the system at the end
  // of each call (the C library trims the top of its heap) and every call
  // would pay for mapping some 25,000 pages again.
  cv::Mat g, mask, closed, cropped, small, background, divided, equalised, three;
  const std::function<void()> opencv_chain = [&] {
    cv::cvtColor(view(page), g, cv::COLOR_BGR2GRAY);
    cv::threshold(g, mask, 200, 255, cv::THRESH_BINARY);
    cv::morphologyEx(mask, closed, cv::MORPH_CLOSE, k7);
    cv::erode(closed, mask, k9);
    cv::findContours(mask, ct, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    // This copies the full page whatever contours were found, so the steps below work at the
    // page's size.
    view(page).copyTo(cropped);
    cv::cvtColor(cropped, g, cv::COLOR_RGB2GRAY);
    // Averaging down to 25 x 36 and stretching back linearly leaves a smooth estimate of the
    // paper's brightness.
    cv::resize(g, small, {25, 36}, 0, 0, cv::INTER_AREA);
    cv::resize(small, background, g.size(), 0, 0, cv::INTER_LINEAR);
    // Each pixel becomes grey * 255 / background, which evens out the lighting: 120 on a
    // background of 200 gives 153.
    cv::divide(g, background, divided, 255.0);
    clahe->apply(divided, equalised);
    cv::cvtColor(equalised, three, cv::COLOR_GRAY2RGB);
    cv::resize(three, cc, {static_cast<int>(fit_w), static_cast<int>(fit_h)}, 0, 0, cv::INTER_CUBIC);
  };

  std::vector<Row> rows = {
      {"CLAHE 8x8, clip 2", [&] { og = kyv::image::apply_clahe(grey); }, [&] { clahe->apply(view(grey), cg); },
       grey_check},
      {"bicubic resize of the colour page", [&] { oc = kyv::image::resize_bicubic(page, fit_w, fit_h); },
       [&] {
         cv::resize(view(page), cc, {static_cast<int>(fit_w), static_cast<int>(fit_h)}, 0, 0, cv::INTER_CUBIC);
       },
       [&] { return same(oc, cc) ? std::string("same") : std::string("differs (a widened filter)"); }},
      {"linear resize of the grey page", [&] { og = kyv::image::resize_u8_linear_scalar(grey, fit_h, fit_w); },
       [&] {
         cv::resize(view(grey), cg, {static_cast<int>(fit_w), static_cast<int>(fit_h)}, 0, 0, cv::INTER_LINEAR);
       },
       grey_check},
      {"linear resize of the background grid",
       [&] { og = kyv::image::resize_u8_linear_scalar(grid, grey.rows, grey.cols); },
       [&] {
         cv::resize(view(grid), cg, {static_cast<int>(grey.cols), static_cast<int>(grey.rows)}, 0, 0, cv::INTER_LINEAR);
       },
       grey_check},
      {"erosion 5 x 5", [&] { og = kyv::image::erode(grey, 5, 5); }, [&] { cv::erode(view(grey), cg, k5); },
       grey_check},
      {"dilation 5 x 5", [&] { og = kyv::image::dilate(grey, 5, 5); }, [&] { cv::dilate(view(grey), cg, k5); },
       grey_check},
      {"close 7 x 7 then erode 9 x 9",
       [&] {
         // Operation 3 is a close and 0 an erosion, as the OpenCV side shows. The engine gets both
         // steps in one call, while OpenCV makes two.
         og = kyv::image::detail::morphology_sequence(grey, {{3, 7, 7}, {0, 9, 9}});
       },
       [&] {
         // This local hides the outer closed, so its buffer is allocated anew in each call and
         // that cost counts on OpenCV's side.
         cv::Mat closed;
         cv::morphologyEx(view(grey), closed, cv::MORPH_CLOSE, k7);
         cv::erode(closed, cg, k9);
       },
       grey_check},
      {"RGB to grey (float rule)", [&] { og = kyv::image::rgb_to_gray(page); },
       [&] { cv::cvtColor(view(page), cg, cv::COLOR_RGB2GRAY); }, grey_check},
      {"BGR to grey (16-bit rule)", [&] { og = kyv::image::bgr_to_gray(page); },
       [&] { cv::cvtColor(view(page), cg, cv::COLOR_BGR2GRAY); }, grey_check},
      {"grey to three channels", [&] { oc = kyv::image::gray_to_rgb(grey); },
       [&] { cv::cvtColor(view(grey), cc, cv::COLOR_GRAY2RGB); }, colour_check},
      {"Otsu level and threshold",
       [&] {
         o_level = kyv::image::otsu_threshold(grey);
         og = kyv::image::threshold(grey, o_level, 255, 0);
       },
       [&] { c_level = cv::threshold(view(grey), cg, 0, 255, cv::THRESH_BINARY | cv::THRESH_OTSU); },
       [&] {
         // The levels are shown beside the image result because different levels can give equal
         // images: 120 and 121 do when no pixel is 121.
         return grey_check() + " (levels " + std::to_string(o_level) + ", " +
                std::to_string(static_cast<int>(c_level)) + ")";
       }},
      {"contour tracing with hierarchy (A4 ink)",
       [&] {
         ot = kyv::geometry::find_contours_with_hierarchy(ink, kyv::geometry::RetrievalMode::kNested,
                                                          kyv::geometry::ApproxMethod::kAllPixels);
       },
       [&] { cv::findContours(view(ink), ct, ch, cv::RETR_TREE, cv::CHAIN_APPROX_NONE); },
       [&] { return contour_check(ct); }},
      {"contour tracing, outer borders (photo)",
       [&] {
         ot = kyv::geometry::find_contours_with_hierarchy(photo_mask, kyv::geometry::RetrievalMode::kOutermost,
                                                          kyv::geometry::ApproxMethod::kTurnsOnly);
       },
       [&] { cv::findContours(view(photo_mask), ct, ch, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE); },
       [&] { return contour_check(ct); }},
      {"page preparation (A4), the same chain",
       [&] { op = kyv::image::preprocess(page, kyv::image::kBackgroundBlock); }, opencv_chain,
       [&] { return std::string("chain of the same kernels"); }},
      {"page preparation (A4), buffers not kept",
       [&] {
         // With the limit left at 0, the rows timed later, at the second lane count too, would
         // also run without kept blocks. Both limit changes fall inside the timed call.
         kyv::core::LargeBlocks::instance().set_limit(0);
         op = kyv::image::preprocess(page, kyv::image::kBackgroundBlock);
         kyv::core::LargeBlocks::instance().set_limit(kyv::core::kMaxKeptBytes);
       },
       opencv_chain, [&] { return std::string("as before page-sized buffers were kept"); }},
  };

  std::printf(
      "best of %d runs; engine / OpenCV; faults are minor page faults per call; at one lane the processor\n"
      "time of the calling thread is shown too (both sides run there), which a loaded machine disturbs less\n",
      runs);
  // When all is 1 the one-lane table is printed twice.
  for (const int lanes : {1, all}) {
    set_lanes(lanes);
    std::printf("\n%d lane%s\n", lanes, lanes == 1 ? "" : "s");
    std::printf("| %-42s | %9s | %9s | %6s | %9s | %8s | %8s | %s |\n", "kernel", "engine ms", "OpenCV ms", "ratio",
                "cpu ratio", "faults", "cv flts", "result");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Row& r : rows) {
      const auto [a, b] = time_pair(runs, r.ours, r.theirs);
      char cpu[32] = "-";
      if (lanes == 1) std::snprintf(cpu, sizeof cpu, "%.2f", a.best_cpu_ms / b.best_cpu_ms);
      // A ratio below 1 means the engine was faster: 5 ms against 10 ms prints 0.50. The check
      // runs here, on the results that the last timed calls left behind.
      std::printf("| %-42s | %9.2f | %9.2f | %6.2f | %9s | %8.0f | %8.0f | %s |\n", r.kernel.c_str(), a.best_ms,
                  b.best_ms, a.best_ms / b.best_ms, cpu, a.faults, b.faults, r.check().c_str());
      std::fflush(stdout);
    }
  }
  // The exit status is 0 even if a row says DIFFERENT, so a script has to read the result column.
  return 0;
}
