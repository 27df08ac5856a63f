// The canonical-part continuation of one page at the merge entry's page
// limit (kMaxStavesPerPage staves against as many canonical parts): one run
// of unnamed staves settled by the order-keeping table; the worst case, in
// which every settling refuses one staff and the run is settled again for
// each; and the anchors of two printed groups of that size, whose longest
// agreeing run is cubic in their member counts.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "musicxml/merge/merge.hpp"
#include "musicxml/merge/merge_continuation.hpp"

namespace {

using kyv::musicxml::merge::ClefInfo;
using kyv::musicxml::merge::StaffSummary;

constexpr std::size_t kStaves = kyv::musicxml::merge::kMaxStavesPerPage;

std::vector<StaffSummary> staves(const char* sign, const char* line, const std::string& name, std::int64_t shift) {
  std::vector<StaffSummary> out(kStaves);
  for (std::size_t k = 0; k < kStaves; ++k) {
    out[k].clef = ClefInfo{true, sign, line, 0};
    out[k].pitches = {40 + static_cast<std::int64_t>(k % 40) + shift, 60};
    out[k].name = name;
    out[k].name_source = name.empty() ? "" : "label";
  }
  return out;
}

void BM_OneRunOfUnnamedStaves(benchmark::State& state) {
  const auto page = staves("G", "2", "", 1), parts = staves("G", "2", "", 0);
  for (auto _ : state) benchmark::DoNotOptimize(kyv::musicxml::merge::continue_canonical_part(page, parts));
}
BENCHMARK(BM_OneRunOfUnnamedStaves)->Unit(benchmark::kMillisecond);

void BM_EverySettlingRefusesAStaff(benchmark::State& state) {
  const auto page = staves("F", "4", "Bass", 0), parts = staves("G", "2", "Alto", 0);
  for (auto _ : state) benchmark::DoNotOptimize(kyv::musicxml::merge::continue_canonical_part(page, parts));
}
BENCHMARK(BM_EverySettlingRefusesAStaff)->Unit(benchmark::kMillisecond);

void BM_AnchorsOfTwoLargeGroups(benchmark::State& state) {
  auto page = staves("G", "2", "Alto", 0), parts = staves("G", "2", "Alto", 0);
  std::vector<ClefInfo> clefs;
  for (const StaffSummary& s : page) clefs.push_back(s.clef);
  std::vector<ClefInfo> other = clefs;
  other.back() = ClefInfo{true, "F", "4", 0};  // not identical: the longest run is searched
  for (std::size_t k = 0; k < kStaves; ++k) {
    page[k].group = {2, clefs, std::vector<std::string>(kStaves, "Alto"), static_cast<std::int64_t>(k)};
    parts[k].group = {2, other, std::vector<std::string>(kStaves, "Alto"), static_cast<std::int64_t>(k)};
  }
  for (auto _ : state) benchmark::DoNotOptimize(kyv::musicxml::merge::anchor_staves(page, parts));
}
BENCHMARK(BM_AnchorsOfTwoLargeGroups)->Unit(benchmark::kMillisecond);

}  // namespace
