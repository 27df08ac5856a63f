// Step 7 on a drawn page of choral music: an A4 page at 300 dpi with four
// systems of four staves (unit 20, lines 3 px), a clef at each staff's start,
// bar lines every 300 px and forty note heads per staff that break the staff
// mask's lines; at one and at eight lanes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/array.hpp"
#include "staff/base/contours.hpp"
#include "staff/step7.hpp"

namespace {

using kyv::Array2;
using kyv::Array3;
using Mask = Array2<std::uint8_t>;
namespace staff = kyv::staff;

constexpr int kRows = 3508, kCols = 2480, kUnit = 20, kX0 = 180, kX1 = 2300;

void fill(Mask& m, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) m.at(y, x) = 255;
}

struct ChoralPage {
  Mask staff{kRows, kCols}, heads{kRows, kCols}, layer5{kRows, kCols}, clefs{kRows, kCols}, stems{kRows, kCols};
  Array3<std::uint8_t> page{kRows, kCols, 3, 255};

  ChoralPage() {
    for (int system = 0; system < 4; ++system)
      for (int part = 0; part < 4; ++part) {
        const int top = 260 + system * 820 + part * 190;
        for (int line = 0; line < 5; ++line) fill(staff, kX0, top + line * kUnit - 1, kX1, top + line * kUnit + 2);
        fill(clefs, kX0 + 12, top - 30, kX0 + 52, top + 4 * kUnit + 30);
        for (int n = 0; n < 40; ++n) {
          const int cx = kX0 + 120 + n * 50, line = (n * 3) % 5;
          const int cy = top + line * kUnit;
          fill(heads, cx - 11, cy - 8, cx + 12, cy + 9);
          for (int y = cy - 2; y <= cy + 2; ++y)
            for (int x = cx - 11; x <= cx + 11; ++x) staff.at(y, x) = 0;  // the head covers its line
          fill(stems, cx + 10, cy - 70, cx + 13, cy);
        }
        for (int x = kX0 + 300; x <= kX1; x += 300) fill(stems, x - 2, top - 1, x + 2, top + 4 * kUnit + 2);
      }
    for (std::size_t i = 0; i < staff.data.size(); ++i)
      if (staff.data[i] || heads.data[i] || clefs.data[i] || stems.data[i])
        for (std::size_t k = 0; k < 3; ++k) page.data[i * 3 + k] = 0;
  }

  staff::ContourLists contours() const {
    return staff::contours_from_masks(
        {{&staff, &heads, &layer5, &clefs, &stems}, {8, 28}, staff::ContourFilterNumbers::product()});
  }
};

const ChoralPage& page() {
  static const ChoralPage p;
  return p;
}

void set_lanes(benchmark::State& state) { setenv("KYV_THREADS", std::to_string(state.range(0)).c_str(), 1); }

// Step 7 as the pipeline runs it: the entry over Step 6's box lists, the core inside.
void BM_Step7(benchmark::State& state) {
  set_lanes(state);
  staff::StaffDetectionFact fact;
  fact.contours = page().contours();
  fact.staff_mask = &page().staff;
  fact.page = &page().page;
  fact.numbers = staff::StaffDetectionNumbers::product();
  std::size_t found = 0;
  for (auto _ : state) found = staff::physical_staffs_from_contours(fact).staffs.size();
  state.counters["staves"] = static_cast<double>(found);
}
BENCHMARK(BM_Step7)->ArgName("lanes")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
