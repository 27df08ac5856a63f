// Cost of the options install and of the copies every run request takes.
#include <benchmark/benchmark.h>

#include <string>

#include "config/default_document.hpp"
#include "config/installed_options.hpp"
#include "config/option_reader.hpp"

namespace {

// An empty object sets no option, so this is the base cost to hold the full document's time
// against.
void BM_InstallEmptyDocument(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kyv_run_options_from_text("{}"));
}
BENCHMARK(BM_InstallEmptyDocument);

// The text is copied into a string once, before the loop, so the timing covers the call alone and
// c_str() gives it a terminated text.
void BM_InstallFullDefaultDocument(benchmark::State& state) {
  const std::string doc(kyv::config::default_options_text());
  for (auto _ : state) benchmark::DoNotOptimize(kyv_run_options_from_text(doc.c_str()));
}
BENCHMARK(BM_InstallFullDefaultDocument);

void BM_ReadDefaults(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kyv::config::run_options_defaults());
}
BENCHMARK(BM_ReadDefaults);

void BM_CopyInstalledOptions(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kyv::abi::current_run_options());
}
BENCHMARK(BM_CopyInstalledOptions);

}  // namespace
