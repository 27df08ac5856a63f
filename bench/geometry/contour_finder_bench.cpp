// The contour finder on a page-sized mask (3500 x 2500) with thousands of
// small blobs: tracing, boxing and the pairwise merge of overlapping boxes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "geometry/contour_finder.hpp"

namespace {

using kyv::Array2;
using kyv::geometry::ContourFinder;

// Note-head sized ellipses and short bars scattered over the page, every
// fourth one placed next to its predecessor so that their boxes overlap.
Array2<std::uint8_t> page_with_blobs(std::size_t blobs) {
  Array2<std::uint8_t> m(3500, 2500, 0);
  std::mt19937 rng(42);
  std::uniform_int_distribution<int> ux(20, 2480), uy(20, 3480), kind(0, 3);
  int px = 0, py = 0;
  for (std::size_t i = 0; i < blobs; ++i) {
    int cx = ux(rng), cy = uy(rng);
    if (i % 4 == 3) cx = px + 9, cy = py + 3;
    px = cx, py = cy;
    if (kind(rng) == 0) {
      for (int y = cy - 1; y <= cy + 1; ++y)
        for (int x = cx - 12; x <= cx + 12; ++x)
          if (x >= 0 && y >= 0 && x < 2500 && y < 3500) m.at(y, x) = 255;
      continue;
    }
    for (int y = cy - 5; y <= cy + 5; ++y)
      for (int x = cx - 7; x <= cx + 7; ++x) {
        const float dx = (x - cx) / 7.0f, dy = (y - cy) / 5.0f;
        if (dx * dx + dy * dy <= 1.0f && x >= 0 && y >= 0 && x < 2500 && y < 3500) m.at(y, x) = 255;
      }
  }
  return m;
}

void BM_TraceContours(benchmark::State& state) {
  const auto mask = page_with_blobs(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ContourFinder{}.find_contours(mask));
}

void BM_RotatedBoxes(benchmark::State& state) {
  const auto mask = page_with_blobs(static_cast<std::size_t>(state.range(0)));
  ContourFinder f;
  f.skip_merging = state.range(1) == 0;
  std::size_t boxes = 0;
  for (auto _ : state) {
    auto out = f.create_rotated_bounding_boxes(mask);
    boxes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.counters["boxes"] = static_cast<double>(boxes);
}

void BM_BoundingEllipses(benchmark::State& state) {
  const auto mask = page_with_blobs(static_cast<std::size_t>(state.range(0)));
  ContourFinder f;
  f.skip_merging = state.range(1) == 0;
  for (auto _ : state) benchmark::DoNotOptimize(f.create_bounding_ellipses(mask));
}

}  // namespace

BENCHMARK(BM_TraceContours)->Arg(1000)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RotatedBoxes)
    ->ArgsProduct({{1000, 3000, 6000}, {0, 1}})
    ->ArgNames({"blobs", "merge"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoundingEllipses)
    ->ArgsProduct({{3000}, {0, 1}})
    ->ArgNames({"blobs", "merge"})
    ->Unit(benchmark::kMillisecond);

namespace {

// The grouping alone, on boxes of note-head size spread over a page.
void BM_OverlapGroups(benchmark::State& state) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> ux(0, 2500), uy(0, 3500), side(4, 30), turn(-45, 45);
  std::vector<kyv::geometry::RotatedBoundingBox> boxes;
  for (int i = 0; i < state.range(0); ++i)
    boxes.push_back(
        kyv::geometry::RotatedBoundingBox::create({ux(rng), uy(rng)}, {side(rng), side(rng) / 3}, turn(rng)));
  for (auto _ : state) benchmark::DoNotOptimize(kyv::geometry::overlap_groups(boxes));
}

}  // namespace

BENCHMARK(BM_OverlapGroups)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
