// The page merge of twenty recognised pages: the three-page chorale's pages
// as the driver writes them (bench/musicxml/pages, recognised from
// samples/three-pages-*.png). Page 1 twenty times: the pages agree and the
// part matching stops at once. Pages 1, 2 and 3 in turn: every third page
// prints three staves, so the part matching reconciles the pages. Reports
// the time per page beside the time per merge, and the process's peak
// resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "musicxml/merge/merge_files.hpp"

namespace {

namespace merge = kyv::musicxml::merge;

std::string page(int n) {
  const std::string path = std::string(KYV_BENCH_PAGES) + "/three-pages-" + std::to_string(n) + ".musicxml";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().empty()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

double peak_resident_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

void run(benchmark::State& state, const std::vector<std::string>& pages) {
  std::size_t bytes = 0;
  for (const std::string& p : pages) bytes += p.size();
  for (auto _ : state) {
    merge::MergeReport report;
    benchmark::DoNotOptimize(merge::merge_pages(pages, report));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["pages"] = static_cast<double>(pages.size());
  // Seconds of wall time per page merged.
  state.counters["per_page"] = benchmark::Counter(static_cast<double>(pages.size() * state.iterations()),
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["peak_rss_mib"] = peak_resident_mib();
}

void BM_TwentyAgreeingPages(benchmark::State& state) { run(state, std::vector<std::string>(20, page(1))); }

void BM_TwentyPagesMatched(benchmark::State& state) {
  std::vector<std::string> pages;
  for (int k = 0; k < 20; ++k) pages.push_back(page(k % 3 + 1));
  run(state, pages);
}

}  // namespace

BENCHMARK(BM_TwentyAgreeingPages)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwentyPagesMatched)->Unit(benchmark::kMillisecond);
