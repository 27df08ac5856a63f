// The role ladder over a full page: its crop-pair tests are quadratic in the
// crops, so a dense page of 500 crops (twelve staves in three systems, two
// verses under each sung staff, labels, dynamics and a tempo mark) and one
// of 2000 show how the time grows.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pipeline/page_text/roles/role_ladder.hpp"
#include "pipeline/page_text/roles/sung_slots.hpp"

namespace {

using namespace kyv::pipeline::page_text;

PageShape page_shape() {
  std::vector<StaffGeom> staffs;
  for (int k = 0; k < 12; ++k) {
    const double top = 300.0 + 260.0 * k;
    staffs.push_back({top, top + 40, 200, 2300, 10});
  }
  PageShape shape(std::move(staffs));
  shape.staffs_per_system = {4, 4, 4};
  return shape;
}

PageTextResult page_of(std::size_t crops) {
  static const char* const kWords[] = {"Glo-", "ri-", "a",  "in",     "ex-",   "cel-", "sis",
                                       "De-",  "o",   "mf", "cresc.", "Alle-", "luia"};
  PageTextResult page;
  for (std::size_t i = 0; i < crops; ++i) {
    StaffToken t;
    t.staff = i % 12;
    const std::size_t along = i / 12;
    t.x = 260.0 + 40.0 * static_cast<double>(along % 50);
    t.y = 300.0 + 260.0 * static_cast<double>(t.staff) + 60.0 + 16.0 * static_cast<double>(along / 50 % 2);
    t.text = kWords[i % std::size(kWords)];
    t.conf = 0.9;
    t.w = 30;
    t.h = 14;
    page.staffs.push_back(std::move(t));
  }
  const char* const labels[] = {"S.", "A.", "T.", "B."};
  for (int k = 0; k < 12; ++k) {
    OtherLine l;
    l.text = labels[k % 4];
    l.x0 = 150;
    l.x1 = 190;
    l.x = 170;
    l.y = 320.0 + 260.0 * k;
    l.y0 = l.y - 10;
    l.y1 = l.y + 10;
    l.conf = 0.9;
    page.other.push_back(std::move(l));
  }
  OtherLine tempo;
  tempo.text = "Andante (\u2669 = 72)";
  tempo.x0 = 200;
  tempo.x1 = 500;
  tempo.x = 350;
  tempo.y = 260;
  tempo.conf = 0.9;
  page.other.push_back(tempo);
  return page;
}

void BM_RunRoleLadder(benchmark::State& state) {
  const PageTextResult page = page_of(static_cast<std::size_t>(state.range(0)));
  PageShape shape = page_shape();
  shape.sung = sung_staff_flags(page, shape);
  const kyv::config::PageTextOptions options;
  for (auto _ : state) {
    PageTextResult text = page;
    run_role_ladder(options, text, shape, 2480);
    benchmark::DoNotOptimize(text.staffs.data());
  }
}
BENCHMARK(BM_RunRoleLadder)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
