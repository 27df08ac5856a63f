// Step 6 and the Step 7 entry's preparation on a drawn page: an A4 page at
// 300 dpi with ten staves, each carrying forty stemmed heads and bar lines.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/array.hpp"
#include "staff/base/contours.hpp"
#include "staff/notes/heads.hpp"
#include "staff/step7.hpp"

namespace {

using kyv::Array2;
using Mask = Array2<std::uint8_t>;

constexpr int kRows = 3508, kCols = 2480, kStaves = 10, kUnit = 20;

// Paints the half-open rectangle [x0, x1) by [y0, y1), so a caller's width is x1 - x0.
void fill(Mask& m, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) m.at(y, x) = 255;
}

struct Page {
  Mask staff{kRows, kCols}, heads{kRows, kCols}, layer5{kRows, kCols}, clefs{kRows, kCols}, stems{kRows, kCols};

  Page() {
    for (int s = 0; s < kStaves; ++s) {
      const int top = 200 + s * 320;
      for (int line = 0; line < 5; ++line)
        for (int x = 150; x < 2330; x += 240) fill(staff, x, top + line * kUnit, x + 230, top + line * kUnit + 3);
      fill(clefs, 160, top - 20, 200, top + 110);
      for (int n = 0; n < 40; ++n) {
        // Multiplication comes first, so heads step down by half a unit: n = 3 gives top + 30,
        // midway between two lines, and n = 8 gives top + 80, the fifth line.
        const int cx = 260 + n * 50, cy = top + (n % 9) * kUnit / 2;
        // Ellipse with half-axes 11 and 8, its equation multiplied through by 64 * 121 to stay in
        // integers.
        for (int y = cy - 8; y <= cy + 8; ++y)
          for (int x = cx - 11; x <= cx + 11; ++x)
            if ((x - cx) * (x - cx) * 64 + (y - cy) * (y - cy) * 121 <= 64 * 121) heads.at(y, x) = 255;
        fill(stems, cx + 10, cy - 70, cx + 13, cy);
      }
      // Bar lines share the stems mask and end at the fifth line's lower edge, top + 83.
      for (int x = 500; x < 2330; x += 450) fill(stems, x, top, x + 4, top + 4 * kUnit + 3);
    }
  }

  // The fact points into this page's masks, so the page must outlive it; layer5 is passed with
  // nothing drawn on it.
  kyv::staff::ContoursFact fact() const {
    return {{&staff, &heads, &layer5, &clefs, &stems}, {8, 28}, kyv::staff::ContourFilterNumbers::product()};
  }
};

const Page& page() {
  static const Page p;
  return p;
}

void BM_Step6Contours(benchmark::State& state) {
  // The first call to page() draws the masks here, outside the timed loop.
  const auto fact = page().fact();
  for (auto _ : state) benchmark::DoNotOptimize(kyv::staff::contours_from_masks(fact));
}
BENCHMARK(BM_Step6Contours)->Unit(benchmark::kMillisecond);

void BM_Step7EntryPreparation(benchmark::State& state) {
  kyv::staff::StaffDetectionFact fact;
  fact.contours = kyv::staff::contours_from_masks(page().fact());
  fact.staff_mask = &page().staff;
  fact.numbers = kyv::staff::StaffDetectionNumbers::product();
  // Stands in for the core and returns no staffs whatever its arguments, leaving the entry's own
  // work to be timed.
  const kyv::staff::StaffCore no_core = [](auto&&...) { return kyv::staff::DetectedStaffs{}; };
  for (auto _ : state) benchmark::DoNotOptimize(kyv::staff::physical_staffs_from_contours(fact, no_core));
}
BENCHMARK(BM_Step7EntryPreparation)->Unit(benchmark::kMillisecond);

}  // namespace
