// The page-text pass over the sample pages with the development models, on
// 1 and 8 lanes, with the default recogniser row and with PP-OCRv4. Steps 2
// to 9 run once per page outside the timing. Each run prints the pass's
// statistics line (det_ms, rec_ms, rest_ms) to standard error; the first run
// of a page and row also prints the page's text dump.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "config/option_reader.hpp"
#include "imageio/imageio.hpp"
#include "ml/sessions.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"
#include "pipeline/page_text/reading/dumps.hpp"
#include "pipeline/page_text/reading/pass.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"

namespace {

using namespace kyv;
namespace pt = kyv::pipeline::page_text;

// The benchmark's "page" argument is an index into this table, and prepared() also uses it as its
// cache key, so reordering the names changes which page each registered number runs.
const char* const kPages[] = {"satb-hymn.png", "piano-vocal.png", "divisi-choir.png", "percussion.png"};
const char* const kRows[] = {"", "v4"};

std::string models_dir() { return std::string(KYV_SOURCE_DIR) + "/models-dev"; }

void set_lanes(int lanes) {
  ::unsetenv("KYV_THREADS");
  par::detail::thread_count_slot().store(static_cast<std::uint64_t>(lanes));
  par::kyv_set_decode_units(lanes);
  par::detail::ensure_workers();
}

// The engine gets this function as its way to open a model from a path and a thread count. With
// read_charset false the charset half of the returned pair stays empty; otherwise the session and
// its charset come from one call and are moved out together.
pt::PageTextEngine::Model open_model(const std::string& path, int threads, bool read_charset) {
  const ml::SessionConfig config = ml::session_config(threads, false);
  if (!read_charset) return {ml::make_session(path, config, std::nullopt, 1), ""};
  ml::SessionWithCharset s = ml::make_session_with_charset(path, config, std::nullopt);
  return {std::move(s.session), std::move(s.charset)};
}

struct PreparedPage {
  std::shared_ptr<pipeline::Step10Input> input;
  pt::PageShape shape;
};

// Steps 2 to 9 of each sample page, once.
const PreparedPage& prepared(int page, const config::RunOptions& options) {
  // Keyed by page alone: the lane counts and recogniser rows of one page share the preparation
  // made with the options of whichever asked first. A std::map keeps its elements in place when
  // others are added, so the references handed out stay valid.
  static std::map<int, PreparedPage> pages;
  auto it = pages.find(page);
  if (it != pages.end()) return it->second;
  // Built on the first call that misses the map, with that call's options; later pages reuse it
  // and pass their own options through run.
  static pipeline::Processor processor(models_dir(), options);
  pipeline::PageRun run;
  run.options = options;
  const Array3<std::uint8_t> image = imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/" + kPages[page]);
  PreparedPage p;
  p.input = processor.prepare_page(image, run);
  p.shape = pt::make_page_shape(p.input->staff_page.staffs, p.input->staff_page.systems, nullptr);
  return pages.emplace(page, std::move(p)).first->second;
}

void BM_PageTextPass(benchmark::State& state) {
  const int page = static_cast<int>(state.range(0));
  const int lanes = static_cast<int>(state.range(1));
  const int row = static_cast<int>(state.range(2));
  for (const char* file : {"segnet.onnx", "ch_PP-OCRv4_det_infer.onnx", "ch_PP-OCRv4_rec_infer.onnx", "en_words.txt",
                           "v6/tiny/det.onnx", "v6/tiny/rec.onnx", "v6/tiny/rec.txt"})
    if (!std::filesystem::is_regular_file(std::filesystem::path(models_dir()) / file)) {
      state.SkipWithError((std::string("models-dev has no ") + file).c_str());
      return;
    }
  set_lanes(lanes);
  config::RunOptions options;
  options.inference_seam.cache = "";
  options.page_text.lang = "en";
  options.page_text.rec = kRows[row];
  // Taken before the loop, so that a page's first preparation does not count in the pass's time.
  const PreparedPage& p = prepared(page, options);
  // One engine serves all iterations of a run, and the next combination of arguments starts with a
  // new one.
  pt::PageTextEngine engine(open_model);
  // The environment's page-text diagnostics (KYV_PAGE_TEXT_DEBUG lists the
  // boxes), with the statistics line always on.
  config::PageTextDiagnostics stats = config::resolve_diagnostic_options().page_text;
  stats.stats = true;

  // Static, so it outlives one run: page 0 with row 1 is dumped once, not again for the second
  // lane count. Looking up a new pair inserts false.
  static std::map<std::pair<int, int>, bool> dumped;
  std::size_t tokens = 0, lines = 0;
  for (auto _ : state) {
    // Ends without a newline, so that the statistics line the pass prints follows on the same
    // line.
    std::fprintf(stderr, "%s row=%s lanes=%d ", kPages[page], row == 0 ? "default" : kRows[row], lanes);
    pt::PageTextResult result;
    pt::run_page_text_pass(options.page_text, stats, engine, p.input->page, p.input->staff_mask, p.shape, models_dir(),
                           result);
    // Overwritten at each iteration: the counters report the last pass, not a sum.
    tokens = result.staffs.size();
    lines = result.other.size();
    if (!dumped[{page, row}]) {
      dumped[{page, row}] = true;
      std::fprintf(stderr, "--- %s, row %s\n%s---\n", kPages[page], row == 0 ? "default" : kRows[row],
                   pt::page_text_txt(result).c_str());
    }
  }
  state.counters["tokens"] = static_cast<double>(tokens);
  state.counters["lines"] = static_cast<double>(lines);
}
// Four pages, two lane counts and two rows make 16 combinations of three iterations each. The page
// and row values must stay within kPages and kRows, which are indexed unchecked.
BENCHMARK(BM_PageTextPass)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 8}, {0, 1}})
    ->ArgNames({"page", "lanes", "row"})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
