// The correction chain on the decoded streams of the satb-hymn sample (its
// systems found by Steps 2 to 9 with the generated segmentation graph, its
// staves decoded once by the committed decoder): the engine's rules against
// stand-ins that hand every stream back, and the alignment of one staff.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "ml/segmentation.hpp"
#include "pipeline/steps_2_to_9.hpp"
#include "step10/correction_chain.hpp"
#include "step10/senza/volta_bracket.hpp"
#include "step10/page_decode.hpp"
#include "step10/ink_reread_stand_ins.hpp"
#include "step10/ink/sign_window.hpp"

namespace {

namespace step10 = kyv::step10;

struct Page {
  kyv::pipeline::Step10Input in;
  std::vector<kyv::staff::MultiStaff> systems;
  step10::Streams decoded;
};

Page load_page(const std::string& file) {
  const kyv::ml::SegmentationModel model(std::string(KYV_SEGNET_DIR) + "/segnet.onnx");
  kyv::pipeline::PageRun run;
  run.options.inference_seam.cache = "";
  Page out{kyv::pipeline::run_steps_2_to_9(
               model, kyv::imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/" + file), run, false, false),
           {},
           {}};
  out.systems = kyv::staff::without_one_line_staffs(out.in.staff_page.systems);
  const step10::StaffDecoder decoder(KYV_DECODER_MODELS_DIR);
  const kyv::config::Step10Options options;
  const kyv::config::Step10Diagnostics diagnostics;
  const kyv::config::StaffPrepOptions prep;
  const step10::Step10Context context{&options, &diagnostics, &prep, nullptr, nullptr, nullptr};
  out.decoded = step10::decode_page(out.in.page, out.systems, decoder, context);
  return out;
}

const Page& page() {
  static const Page p = load_page("satb-hymn.png");
  return p;
}

// Arg 1: the engine's rules; arg 0: key ink, pitch geometry, the stem join
// and its repairs, the ink join and the lift ink stood in for by rules that
// change nothing.
void BM_CorrectionChain(benchmark::State& state) {
  const Page& p = page();
  const kyv::config::Step10Options options;
  const kyv::config::Step10Diagnostics diagnostics;
  const step10::CorrectionRules rules =
      state.range(0) == 0 ? step10::testing::without_ink_rereads() : step10::CorrectionRules{};
  step10::Streams last;
  for (auto _ : state) {
    step10::CorrectionChainResult r =
        step10::correction_chain(p.decoded, p.systems, p.in.page, options, diagnostics, rules);
    benchmark::DoNotOptimize(r);
    last = std::move(r.streams);
  }
  // What the rules changed: notes linked to a head, given a stem, respelled,
  // with sign ink measured.
  std::size_t linked = 0, stemmed = 0, respelled = 0, measured = 0;
  for (std::size_t k = 0; k < last.size(); ++k)
    for (std::size_t i = 0; i < last[k].size(); ++i) {
      const kyv::music::EncodedSymbol& e = last[k][i];
      if (!kyv::music::is_note_token(e.rhythm)) continue;
      linked += e.ink.has_value();
      stemmed += e.stem != kyv::music::Stem::none;
      measured += e.sign_ink != kyv::music::SignInk::unmeasured;
      if (i < p.decoded[k].size() && p.decoded[k][i].pitch != e.pitch) ++respelled;
    }
  state.counters["staves"] = static_cast<double>(p.decoded.size());
  state.counters["linked"] = static_cast<double>(linked);
  state.counters["stemmed"] = static_cast<double>(stemmed);
  state.counters["respelled"] = static_cast<double>(respelled);
  state.counters["sign_measured"] = static_cast<double>(measured);
}
BENCHMARK(BM_CorrectionChain)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The slots of every staff aligned with its heads.
void BM_AlignSlots(benchmark::State& state) {
  const Page& p = page();
  std::vector<const kyv::staff::Staff*> staves;
  for (const auto& system : p.systems)
    for (const auto& s : system.staves) staves.push_back(&s);
  std::size_t pairings = 0;
  for (auto _ : state) {
    pairings = 0;
    for (std::size_t k = 0; k < staves.size() && k < p.decoded.size(); ++k) {
      const auto heads = step10::pitch_geometry::collect_heads(*staves[k]);
      const auto slots = step10::pitch_geometry::slots_of(p.decoded[k], false);
      pairings += step10::pitch_geometry::align_slots(slots, heads, nullptr, 1.6f * staves[k]->unit).size();
    }
    benchmark::DoNotOptimize(pairings);
  }
  state.counters["pairings"] = static_cast<double>(pairings);
}
BENCHMARK(BM_AlignSlots)->Unit(benchmark::kMicrosecond);

// The sign window before every head of the page's five-line staves; the
// time per head is the time per iteration over the "heads" counter.
void BM_SignWindowPerHead(benchmark::State& state) {
  const Page& p = page();
  std::vector<step10::WindowGrid> heads;
  std::vector<kyv::Point> centres;
  for (const auto& system : p.systems)
    for (const auto& s : system.staves)
      for (const kyv::staff::Note* n : s.get_notes()) {
        heads.push_back(step10::window_grid_of(s, true, n->head.cx));
        centres.push_back({n->head.cx, n->head.cy});
      }
  std::size_t confirmed = 0;
  for (auto _ : state) {
    confirmed = 0;
    for (std::size_t i = 0; i < heads.size(); ++i)
      confirmed += step10::measure_sign_window(p.in.page, heads[i], centres[i].x, centres[i].y).confirmed;
    benchmark::DoNotOptimize(confirmed);
  }
  state.counters["heads"] = static_cast<double>(heads.size());
  state.counters["confirmed"] = static_cast<double>(confirmed);
}
BENCHMARK(BM_SignWindowPerHead)->Unit(benchmark::kMicrosecond);

// The bar-ink rules of the chain (breve head, breve rest, blank rest, volta
// bracket) on the A4 piano-vocal sample, one page per iteration.
void BM_BarInkRules(benchmark::State& state) {
  static const Page p = load_page("piano-vocal.png");
  const std::optional<kyv::music::Fraction> meter = step10::beam_length::page_meter(p.decoded);
  std::size_t lines = 0;
  for (auto _ : state) {
    step10::StreamsAndLines r = step10::breve_head(p.decoded, p.systems, p.in.page, meter, true, true);
    r = step10::breve_rest(std::move(r.streams), p.systems, p.in.page, meter, true);
    r = step10::blank_rest(std::move(r.streams), p.systems, p.in.page, true);
    r = step10::volta_bracket::run(std::move(r.streams), p.systems, p.in.page, true);
    lines = r.log_lines.size();
    benchmark::DoNotOptimize(r);
  }
  state.counters["staves"] = static_cast<double>(p.decoded.size());
  state.counters["last_rule_lines"] = static_cast<double>(lines);
}
BENCHMARK(BM_BarInkRules)->Unit(benchmark::kMicrosecond);

}  // namespace
