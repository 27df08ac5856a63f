// The page merge's reader and writer on a large document: the hymn page's
// measures repeated to twenty pages' length in one score. Reports megabytes
// per second each way and the heap the reader holds at its peak and in the
// finished tree, per byte of text; and the same for a dense hostile text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>

#include "musicxml/xml/xml_text.hpp"

namespace {

namespace xml = kyv::musicxml::xml;

// Heap use of the whole program, counted by the replaced operators below.
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};

void note_allocation(std::size_t n) {
  const std::size_t now = g_in_use.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {}
}

}  // namespace

// Counted by the size malloc gave each block. Kept out of line: inlined at a
// call of new, the compiler would take the free for a mismatched release.
[[gnu::noinline]] void* operator new(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  note_allocation(malloc_usable_size(p));
  return p;
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_in_use.fetch_sub(malloc_usable_size(p));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

std::string hymn_page() {
  std::ifstream in(KYV_HYMN_MUSICXML, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (text.str().empty()) throw std::runtime_error(std::string("cannot read ") + KYV_HYMN_MUSICXML);
  return text.str();
}

// The hymn page with each part's measures repeated `pages` times, numbered on.
const std::string& twenty_pages() {
  static const std::string text = [] {
    xml::Element root = xml::parse(hymn_page());
    for (xml::Node& n : root.children) {
      if (!n.is_element() || n.element.name != "part") continue;
      const std::vector<xml::Node> page = n.element.children;
      n.element.children.clear();
      int number = 0;
      for (int copy = 0; copy < 20; ++copy)
        for (const xml::Node& m : page) {
          n.element.children.push_back(m);
          if (m.is_element() && m.element.name == "measure")
            xml::set_attribute(n.element.children.back().element, "number", std::to_string(++number));
        }
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml::WriteState state;
    xml::write_element(out, state, root);
    return out + "\n";
  }();
  return text;
}

// Peak and retained heap of one read, per byte of text.
void measure_memory(benchmark::State& state, const std::string& text) {
  const std::size_t before = g_in_use.load();
  g_peak.store(before);
  {
    const xml::Element tree = xml::parse(text);
    state.counters["tree_bytes_per_byte"] = double(g_in_use.load() - before) / double(text.size());
  }
  state.counters["peak_bytes_per_byte"] = double(g_peak.load() - before) / double(text.size());
  state.counters["text_MiB"] = double(text.size()) / (1 << 20);
}

void BM_ReadTwentyPages(benchmark::State& state) {
  const std::string& text = twenty_pages();
  for (auto _ : state) benchmark::DoNotOptimize(xml::parse(text));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  measure_memory(state, text);
}
BENCHMARK(BM_ReadTwentyPages)->Unit(benchmark::kMillisecond);

void BM_WriteTwentyPages(benchmark::State& state) {
  const xml::Element tree = xml::parse(twenty_pages());
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    xml::WriteState s;
    xml::write_element(out, s, tree);
    bytes = out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(bytes));
}
BENCHMARK(BM_WriteTwentyPages)->Unit(benchmark::kMillisecond);

// The densest text the reader takes: empty elements, one item per 4 bytes.
// Its tree is the largest per byte of text.
void BM_ReadDenseText(benchmark::State& state) {
  const std::size_t pairs = std::size_t(state.range(0));
  std::string text = "<r>";
  for (std::size_t i = 0; i < pairs; ++i) text += "<b/>";
  text += "</r>";
  for (auto _ : state) benchmark::DoNotOptimize(xml::parse(text));
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
  measure_memory(state, text);
}
BENCHMARK(BM_ReadDenseText)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// One tag of many attributes: the first-of-a-name test stays linear.
void BM_ReadManyAttributes(benchmark::State& state) {
  std::string text = "<a";
  for (std::int64_t i = 0; i < state.range(0); ++i) text += " n" + std::to_string(i) + "=\"1\"";
  text += "/>";
  for (auto _ : state) benchmark::DoNotOptimize(xml::parse(text));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadManyAttributes)->Arg(25000)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

}  // namespace
