// The pool's two loops on a row-parallel kernel over an A4 page at 300 dpi,
// at 1, 2, 4 and 8 lanes, so later changes can show how the rows scale.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "core/array.hpp"
#include "par/pool.hpp"

namespace {

constexpr std::size_t kRows = 3508;
constexpr std::size_t kCols = 2480;

kyv::Array2<std::uint8_t> page() {
  kyv::Array2<std::uint8_t> image(kRows, kCols);
  std::uint32_t state = 12345;
  for (auto& px : image.data) {
    state = state * 1664525u + 1013904223u;
    px = static_cast<std::uint8_t>(state >> 24);
  }
  return image;
}

// A 3x3 box filter of one row, the shape of the engine's image kernels.
void box_row(const kyv::Array2<std::uint8_t>& in, kyv::Array2<std::uint8_t>& out, std::size_t r) {
  const std::size_t r0 = r == 0 ? 0 : r - 1;
  const std::size_t r1 = r + 1 == in.rows ? r : r + 1;
  std::uint8_t* dst = out.row(r);
  for (std::size_t c = 0; c < in.cols; ++c) {
    const std::size_t c0 = c == 0 ? 0 : c - 1;
    const std::size_t c1 = c + 1 == in.cols ? c : c + 1;
    unsigned sum = 0;
    for (std::size_t y = r0; y <= r1; ++y)
      for (std::size_t x = c0; x <= c1; ++x) sum += in.at(y, x);
    dst[c] = static_cast<std::uint8_t>(sum / ((r1 - r0 + 1) * (c1 - c0 + 1)));
  }
}

// Lets the loops use as many lanes as the benchmark asks for, whatever the
// machine's default.
void allow_lanes() { setenv("KYV_THREADS", "8", 1); }

void BM_ForEachIndexBoxRows(benchmark::State& state) {
  allow_lanes();
  const auto in = page();
  kyv::Array2<std::uint8_t> out(kRows, kCols);
  const auto lanes = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    kyv::par::for_each_index_limited(kRows, lanes, [&](std::size_t r) { box_row(in, out, r); });
    benchmark::DoNotOptimize(out.data.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRows * kCols));
}

void BM_MapOrderedRowSums(benchmark::State& state) {
  allow_lanes();
  const auto in = page();
  const auto lanes = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    auto sums = kyv::par::map_ordered_limited(kRows, lanes, [&](std::size_t r) {
      std::uint64_t s = 0;
      const std::uint8_t* row = in.row(r);
      for (std::size_t c = 0; c < kCols; ++c) s += row[c] * row[c];
      return s;
    });
    benchmark::DoNotOptimize(sums.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kRows * kCols));
}

BENCHMARK(BM_ForEachIndexBoxRows)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapOrderedRowSums)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
