// Bar fitting over a long voice: the search keeps one state per distinct
// change within a whole of the gap, which grows with the events of a bar and
// the variety of their lengths.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "music/bar_fit.hpp"
#include "music/timeline.hpp"

namespace {

using kyv::music::EncodedSymbol;
using kyv::music::Fraction;
using kyv::music::SymbolStream;

void add(SymbolStream& s, const std::string& rhythm, const std::string& position = "upper") {
  s.emplace_back(rhythm, "C4", "_", "_", position);
}

// Bars of 4/4 as a decoder misreads them: a dot lost or gained, a chord read
// as a line, an eighth too many, a triplet, with clean bars between.
SymbolStream long_voice(int bars) {
  SymbolStream s;
  s.emplace_back("clef_G2");
  s.emplace_back("timeSignature/4");
  for (int b = 0; b < bars; ++b) {
    switch (b % 6) {
      case 0:
        for (const char* r : {"note_4", "note_4", "note_8", "note_4"}) add(s, r);
        break;
      case 1:
        for (const char* r : {"note_4.", "note_8", "note_4", "note_4."}) add(s, r);
        break;
      case 2:
        add(s, "note_2");
        s.emplace_back("chord");
        add(s, "note_2");
        break;
      case 3:
        for (const char* r : {"note_12", "note_12", "note_12", "note_8", "note_8", "note_8", "note_4", "note_4"})
          add(s, r);
        break;
      case 4:
        for (const char* r : {"note_8", "note_16", "note_8", "note_8", "note_4", "note_4", "rest_8"}) add(s, r);
        break;
      default:
        for (const char* r : {"note_4", "note_4", "note_4", "note_4"}) add(s, r);
        break;
    }
    s.emplace_back(b % 24 == 23 ? "newline" : "barline");
    if (b % 24 == 23) s.emplace_back("barline");
  }
  return s;
}

void BM_AnalyseBarsLongVoice(benchmark::State& state) {
  const int bars = int(state.range(0));
  const SymbolStream voice = long_voice(bars);
  const std::vector<std::optional<Fraction>> agreed(std::size_t(bars) * 2, Fraction(1));
  for (auto _ : state) benchmark::DoNotOptimize(kyv::music::analyse_bars(voice, agreed, 1));
  state.SetItemsProcessed(state.iterations() * bars);
}
BENCHMARK(BM_AnalyseBarsLongVoice)->Arg(300)->Arg(600)->Unit(benchmark::kMillisecond);

// One crowded bar: sixteenths, dotted values and triplets mixed, a sixteenth
// short of its agreed length, so that many changes stay within reach of the gap.
void BM_FitCrowdedBar(benchmark::State& state) {
  const int events = int(state.range(0));
  SymbolStream bar;
  const char* cycle[] = {"note_16", "note_8.", "note_12", "note_16.", "note_24", "note_32", "note_8"};
  for (int i = 0; i < events; ++i) {
    add(bar, cycle[i % 7]);
    if (i % 5 == 4) {
      bar.emplace_back("chord");
      add(bar, "note_4", "upper");
    }
  }
  bar.emplace_back("barline");
  const Fraction agreed = kyv::music::timed_symbols(bar).front().time + Fraction(1, 16);
  for (auto _ : state) benchmark::DoNotOptimize(kyv::music::fit_bar_to_agreed_length(bar, agreed, 1));
  state.SetItemsProcessed(state.iterations() * events);
}
BENCHMARK(BM_FitCrowdedBar)->Arg(16)->Arg(32)->Arg(64)->Unit(benchmark::kMicrosecond);

}  // namespace
