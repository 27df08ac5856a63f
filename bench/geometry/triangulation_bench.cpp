// Triangulation of 10,000 points, uniform and on a grid (many cocircular
// points), and the warp of a staff crop through a fitted mesh.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "geometry/staff_dewarping.hpp"
#include "geometry/triangulation.hpp"

namespace {

using kyv::geometry::delaunator::DPoint;

void BM_TriangulateUniform(benchmark::State& state) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<double> u(0, 3000);
  std::vector<DPoint> p(static_cast<std::size_t>(state.range(0)));
  for (DPoint& q : p) q = {u(rng), u(rng)};
  for (auto _ : state) benchmark::DoNotOptimize(kyv::geometry::delaunator::triangulate(p));
}

void BM_TriangulateGrid(benchmark::State& state) {
  std::vector<DPoint> p;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 100; ++x) p.push_back({x * 10.0, y * 10.0});
  for (auto _ : state) benchmark::DoNotOptimize(kyv::geometry::delaunator::triangulate(p));
}

// A 1280 x 256 colour crop straightened through 2 x 33 points along a bowed staff.
void BM_DewarpStaffCrop(benchmark::State& state) {
  std::vector<kyv::Point> src, dst;
  for (int i = 0; i <= 32; ++i) {
    const float x = i * 40.0f;
    const float bow = 12.0f * std::sin(x / 1280.0f * 3.1415927f);
    for (float y : {40.0f, 216.0f}) {
      src.push_back({x, y + bow});
      dst.push_back({x, y});
    }
  }
  const auto warp = *kyv::geometry::StaffDewarping::from_points(src, dst);
  kyv::Array3<std::uint8_t> crop(256, 1280, 3, 255);
  for (std::size_t i = 0; i < crop.data.size(); i += 7) crop.data[i] = 0;
  for (auto _ : state) benchmark::DoNotOptimize(warp.dewarp_image_bgr(crop, 255));
}

}  // namespace

BENCHMARK(BM_TriangulateUniform)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DewarpStaffCrop)->Unit(benchmark::kMillisecond);
