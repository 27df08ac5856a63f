// The lossless document over a merged score of N pages (the hymn page's
// measures N times in every part, numbered on): parsing with the index,
// writing back, and a lyric on every note. The "per_note" counters give the
// cost of one note, which stays flat from one page to twenty when the work
// is linear.
#include <benchmark/benchmark.h>

#include <fstream>
#include <stdexcept>
#include <sstream>
#include <string>

#include "score/document.hpp"

namespace {

namespace mm = kyv::score::musicxml_model;

std::string hymn_page() {
  std::ifstream in(std::string(KYV_SOURCE_DIR) + "/tests/score/pages/satb-hymn.musicxml", std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  if (s.str().empty()) throw std::runtime_error("The hymn page tests/score/pages/satb-hymn.musicxml is missing.");
  return s.str();
}

// The page's header, then each part with its measures repeated `pages` times.
std::string merged_score(int pages) {
  const std::string page = hymn_page();
  const mm::Document d = mm::Document::parse(page);
  const std::size_t first_part = page.find("  <part id=");
  std::string out = page.substr(0, first_part);
  for (const mm::PartView& p : d.parts) {
    out += "  <part id=\"" + p.id + "\">\n";
    for (int k = 0; k < pages; ++k) {
      for (const mm::MeasureView& m : p.measures) {
        mm::Document measure = mm::Document::parse(d.outer_markup(m.element));
        measure.set_attribute(0, "number",
                              std::to_string(k * static_cast<int>(p.measures.size()) + std::stoi(m.number)));
        out += "    " + measure.text() + "\n";
      }
    }
    out += "  </part>\n";
  }
  return out + "</score-partwise>\n";
}

std::size_t note_count(const mm::Document& d) {
  std::size_t n = 0;
  for (const mm::PartView& p : d.parts)
    for (const mm::MeasureView& m : p.measures) n += m.notes.size();
  return n;
}

void per_note(benchmark::State& state, std::size_t notes) {
  state.counters["notes"] = static_cast<double>(notes);
  state.counters["per_note"] = benchmark::Counter(
      static_cast<double>(notes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseAndIndex(benchmark::State& state) {
  const std::string text = merged_score(static_cast<int>(state.range(0)));
  std::size_t notes = 0;
  for (auto _ : state) {
    mm::Document d = mm::Document::parse(text);
    notes = note_count(d);
    benchmark::DoNotOptimize(d.parts.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  per_note(state, notes);
}
BENCHMARK(BM_ParseAndIndex)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_WriteBack(benchmark::State& state) {
  const mm::Document d = mm::Document::parse(merged_score(static_cast<int>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(d.text());
  per_note(state, note_count(d));
}
BENCHMARK(BM_WriteBack)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_LyricOnEveryNote(benchmark::State& state) {
  const std::string text = merged_score(static_cast<int>(state.range(0)));
  std::size_t notes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    mm::Document d = mm::Document::parse(text);
    state.ResumeTiming();
    notes = 0;
    for (const mm::PartView& p : d.parts)
      for (const mm::MeasureView& m : p.measures)
        for (const mm::NoteView& n : m.notes) notes += d.insert_lyric(n.address(), 1, "single", "la") ? 1 : 0;
    benchmark::DoNotOptimize(d.elements.data());
    state.PauseTiming();  // freeing the document is not the edits' cost
    d = mm::Document{};
    state.ResumeTiming();
  }
  per_note(state, notes);
}
BENCHMARK(BM_LyricOnEveryNote)->Arg(1)->Arg(20)->Unit(benchmark::kMillisecond);

}  // namespace
