// One printed cell of a staff decoded alone, as the senza-misura re-read
// decodes it (cut, widened, prepared and decoded), against the whole staff
// decoded once, on the unmetered sample page (samples/evening-psalm.png)
// with the development models (models-dev/, made by scripts/setup.sh).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/senza/senza_reread.hpp"
#include "step10/base/staff_window.hpp"
#include "step10/decode/token_rows.hpp"

namespace {

namespace step10 = kyv::step10;

// page(), decoder() and have_models() all build on this one folder.
const std::string kModels = std::string(KYV_SOURCE_DIR) + "/models-dev";

struct Page {
  kyv::pipeline::Step10Input in;
  std::vector<kyv::staff::MultiStaff> systems;
};

const Page& page() {
  // Built on the first call and kept. It loads the segmentation model, so a benchmark must pass
  // have_models() before calling it.
  static const Page p = [] {
    const kyv::ml::SegmentationModel model(kModels + "/segnet.onnx");
    kyv::pipeline::PageRun run;
    run.options.inference_seam.cache = "";
    Page out{kyv::pipeline::run_steps_2_to_9(
                 model, kyv::imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/evening-psalm.png"), run, false,
                 false),
             {}};
    out.systems = kyv::staff::without_one_line_staffs(out.in.staff_page.systems);
    return out;
  }();
  return p;
}

const step10::StaffDecoder& decoder() {
  // One decoder serves both benchmarks, so they compare the same loaded models.
  static const step10::StaffDecoder d(kModels);
  return d;
}

// Owns the settings that a Step10Context only points to. The result of context() is valid no
// longer than this object, which is why the benchmarks keep it in a named local.
struct Context {
  kyv::config::Step10Options options;
  kyv::config::Step10Diagnostics diagnostics;
  kyv::config::StaffPrepOptions prep;
  step10::Step10Context context() const { return {&options, &diagnostics, &prep, nullptr, nullptr, nullptr}; }
};

// Marks the run as skipped with an error when the segmentation model file is absent. The caller
// must then return at once, before anything tries to load it.
bool have_models(benchmark::State& state) {
  if (std::filesystem::exists(kModels + "/segnet.onnx")) return true;
  state.SkipWithError("models-dev/ is missing: run scripts/setup.sh");
  return false;
}

// The first staff of the first system, whole.
void BM_WholeStaffDecode(benchmark::State& state) {
  if (!have_models(state)) return;
  const Page& p = page();
  const Context c;
  std::size_t symbols = 0;
  for (auto _ : state) {
    // Index 0 picks the staff. Preparation and grey conversion sit inside the loop, so they are
    // timed with the decode, as they are part of what the whole-staff path costs.
    const auto canvas = step10::prepare_one_staff(p.in.page, p.systems, 0, c.options, c.diagnostics, c.prep);
    const kyv::music::SymbolStream s = step10::symbols_of_rows(decoder().decode(step10::bgr_to_gray(canvas)));
    symbols = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["symbols"] = static_cast<double>(symbols);
}
BENCHMARK(BM_WholeStaffDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Its second printed cell, through the re-read's window as the page decode builds it.
void BM_CellDecode(benchmark::State& state) {
  if (!have_models(state)) return;
  const Page& p = page();
  const Context c;
  const auto splits = step10::senza_reread::printed_bars_of(p.systems.at(0));
  // Without an inner bar line the staff is a single cell and there is no second one to decode.
  if (!splits || splits->empty()) {
    state.SkipWithError("the first system prints no inner bar lines");
    return;
  }
  const kyv::staff::Staff& staff = p.systems.at(0).staves.at(0);
  // A copy, since the shared page is const. Its bar lines are replaced by the system's splits, so
  // that the window is cut on that grid.
  kyv::staff::Staff grid = staff;
  grid.printed_barlines = *splits;
  // The head positions come from the staff, with the system's first head position as the second
  // input.
  const std::vector<float> head_xs =
      step10::senza_reread::cell_head_xs(staff, step10::senza_reread::first_head_x_of(p.systems.at(0)));
  // Cells count from 0, so 1 is the second; the check above guarantees it exists. The window is
  // worked out before the loop, leaving only its decode to be timed.
  const step10::StaffWindow window = step10::bar_reread::bar_window(grid, head_xs, 1);
  std::size_t symbols = 0;
  for (auto _ : state) {
    const kyv::music::SymbolStream s =
        step10::decode_staff_window(p.in.page, p.systems, 0, window, decoder(), c.context());
    symbols = s.size();
    benchmark::DoNotOptimize(s);
  }
  state.counters["symbols"] = static_cast<double>(symbols);
  // Splits lie between cells, so there is one more cell than splits: 3 splits make 4 cells.
  state.counters["cells"] = static_cast<double>(splits->size() + 1);
}
BENCHMARK(BM_CellDecode)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace
