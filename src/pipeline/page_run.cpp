#include "pipeline/page_run.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "geomdbg/observer.hpp"
#include "music/edits.hpp"
#include "musicxml/score_builder.hpp"
#include "musicxml/writer.hpp"
#include "par/lanes.hpp"
#include "par/progress.hpp"
#include "pipeline/document_pages.hpp"
#include "pipeline/page_assembly.hpp"
#include "pipeline/page_layout.hpp"
#include "pipeline/boundary_files.hpp"
#include "pipeline/page_text_seams.hpp"
#include "pipeline/step_dumps.hpp"
#include "rundigest/digest.hpp"
#include "step10/context.hpp"
#include "step10/crop_preparation.hpp"
#include "step10/invariants.hpp"
#include "step10/correction_chain.hpp"
#include "step10/one_line_decode.hpp"
#include "step10/page_decode.hpp"
#include "step10/tracks.hpp"
#include "step10/score_assembly.hpp"
#include "step10/token_rows.hpp"

namespace kyv::pipeline {

ExtraLane& ExtraLane::operator=(ExtraLane&& other) noexcept {
  if (this != &other) {
    release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void ExtraLane::release() noexcept {
  if (!held_) return;
  held_ = false;
  par::detail::extra_lane_claims_slot().fetch_sub(1);
}

ExtraLane claim_extra_lane() {
  std::atomic<std::uint64_t>& counter = par::detail::extra_lane_claims_slot();
  ExtraLane lane;
  for (;;) {
    std::uint64_t claimed = counter.load();
    // The thread count is read afresh at every attempt: KYV_THREADS may change.
    const std::uint64_t limit = std::min(par::detail::decode_units_slot().load(), par::kyv_threads());
    if (claimed + 1 >= limit) return lane;
    if (counter.compare_exchange_weak(claimed, claimed + 1)) {
      lane.held_ = true;
      return lane;
    }
  }
}

bool early_decode_allowed(const PageRun& run, bool text_active) {
  if (!text_active || run.resume_step == 100 || run.debug_output_dir) return false;
  if (rundigest::enabled()) return false;
  return geomdbg::observer_slot() == nullptr;
}

Decoded decode_now(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems_for_decode,
                   const std::vector<staff::MultiStaff>& all_systems, const step10::StaffDecoder& decoder,
                   const step10::Step10Context& context) {
  Decoded d;
  d.staff_streams = step10::decode_page(page, systems_for_decode, decoder, context);
  d.one_line_streams = step10::decode_one_line_page(page, all_systems, decoder, context);
  return d;
}

namespace {

struct EarlyDecode {
  Decoded decoded;
  std::vector<std::string> log_lines;
};

// Points the thread's Step 10 line sink at a list while it lives.
class LineSink {
 public:
  explicit LineSink(std::vector<std::string>* lines) { *step10::global_list_slot() = lines; }
  ~LineSink() { *step10::global_list_slot() = nullptr; }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;
};

}  // namespace

std::future<Decoded> start_early_decode(const Array3<std::uint8_t>& page,
                                        const std::vector<staff::MultiStaff>& systems_for_decode,
                                        const std::vector<staff::MultiStaff>& all_systems,
                                        const step10::StaffDecoder& decoder, const step10::Step10Context& context) {
  std::future<EarlyDecode> early =
      std::async(std::launch::async, [&page, &systems_for_decode, &all_systems, &decoder, &context] {
        progress::muted_slot() = true;
        EarlyDecode e;
        LineSink sink(&e.log_lines);
        e.decoded = decode_now(page, systems_for_decode, all_systems, decoder, context);
        return e;
      });
  return std::async(std::launch::deferred, [early = std::move(early)]() mutable {
    EarlyDecode e = early.get();
    const int n = static_cast<int>(e.decoded.staff_streams.size());
    progress::report(4, n, n);
    for (const std::string& line : e.log_lines) std::fprintf(stderr, "%s\n", line.c_str());
    return std::move(e.decoded);
  });
}

void check_decoded_counts(const std::string& path, const Decoded& decoded, std::size_t staffs, std::size_t one_line) {
  if (decoded.staff_streams.size() == staffs && decoded.one_line_streams.size() == one_line) return;
  throw std::runtime_error(path + ": " + std::to_string(decoded.staff_streams.size()) + " staff and " +
                           std::to_string(decoded.one_line_streams.size()) +
                           " One-Line streams captured, this run decodes " + std::to_string(staffs) + " and " +
                           std::to_string(one_line));
}

std::optional<Decoded> resumed_decode(const PageRun& run, std::uint64_t page_key,
                                      const std::vector<staff::MultiStaff>& systems_for_decode,
                                      const std::vector<staff::MultiStaff>& all_systems) {
  if (run.resume_step != kBoundaryDecode) return std::nullopt;
  const std::filesystem::path path = decoded_path(run.resume_dir.value_or(std::filesystem::path()), page_key);
  if (!std::filesystem::exists(path))
    throw std::runtime_error(
        path.string() + ": no Step 10 decode for this page (was it dumped with --dump-steps from this same page?)");
  Decoded decoded = read_decoded(path, page_key);
  check_decoded_counts(path.string(), decoded, step10::staff_count(systems_for_decode),
                       step10::one_line_staff_count(all_systems));
  return decoded;
}

void dump_decoded(const PageRun& run, std::uint64_t page_key, const Decoded& decoded) {
  if (!run.dump_steps_dir) return;
  write_decoded(decoded_path(*run.dump_steps_dir, page_key), page_key, decoded);
}

std::string staff_symbol_lines(const std::vector<music::SymbolStream>& streams) {
  std::string out;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    out += "staff " + std::to_string(i) + ":";
    for (std::size_t k = 0; k < streams[i].size(); ++k)
      out += (k == 0 ? " " : " | ") + music::symbol_text(streams[i][k]);
    out += '\n';
  }
  return out;
}

namespace {

void append_symbol_lines(const std::string& file, const std::string& lines) {
  const std::filesystem::path path(file);
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) {
    std::fprintf(stderr, "step10 dump_symbols: cannot open %s for appending\n", file.c_str());
    return;
  }
  out << lines;
}

}  // namespace

PageFrame page_frame_of(const Step10Input& input, const PageRun& run) {
  PageFrame f;
  f.width = static_cast<std::uint32_t>(input.input_image.cols) + run.trim.left + run.trim.right;
  f.height = static_cast<std::uint32_t>(input.input_image.rows) + run.trim.top + run.trim.bottom;
  f.trim_left = run.trim.left;
  f.trim_top = run.trim.top;
  f.crop_x = input.crop_x;
  f.crop_y = input.crop_y;
  f.scale_x = input.scale_x;
  f.scale_y = input.scale_y;
  f.dpi_given = run.dpi.has_value();
  f.dpi = run.dpi.value_or(0.0);
  return f;
}

std::vector<music::SymbolStream> percussion_streams_of(const std::vector<music::SymbolStream>& one_line_streams,
                                                       const std::vector<music::VoiceSlot>& tracks) {
  std::vector<music::SymbolStream> out;
  for (const music::VoiceSlot& track : tracks) {
    music::SymbolStream stream;
    for (const std::optional<std::size_t>& entry : track) {
      if (!entry || *entry >= one_line_streams.size() || one_line_streams[*entry].empty()) continue;
      stream.insert(stream.end(), one_line_streams[*entry].begin(), one_line_streams[*entry].end());
      stream.emplace_back("newline");
    }
    out.push_back(std::move(stream));
  }
  return out;
}

musicxml::GeneratorContext generator_context_of(const PageRun& run, const Step10Input& input,
                                                const std::vector<staff::MultiStaff>& systems,
                                                const std::vector<music::VoiceSlot>& parts,
                                                std::vector<musicxml::SingerLine> part_plan) {
  musicxml::GeneratorContext c;
  c.options = run.options.musicxml;
  c.diagnostics = run.diagnostics.musicxml;
  c.volta_debug = run.diagnostics.merge.volta_debug;
  const PageFrame frame = page_frame_of(input, run);
  c.page_layout = measure_page_layout(frame, systems);
  if (c.page_layout.valid) c.measure_widths = measure_widths_by_system(systems, frame, c.page_layout);
  c.part_symbols.symbols = part_symbols_of(parts, systems, ConnectorSide::outer);
  c.nested_part_symbols.symbols = part_symbols_of(parts, systems, ConnectorSide::inner);
  // Without page text no staff is named or labelled and no word is sung.
  c.staff_names = part_names_of({}, parts);
  c.part_plan = std::move(part_plan);
  return c;
}

PageResult run_page_steps(Step10Input input, const PageRun& run, const step10::StaffDecoder& decoder,
                          std::uint64_t page_key) {
  const std::vector<staff::MultiStaff>& all_systems = input.staff_page.systems;
  const std::vector<staff::MultiStaff> systems = staff::without_one_line_staffs(all_systems);
  const config::RunOptions& options = run.options;
  const step10::Step10Context context{&options.step10,  &run.diagnostics.step10,  &options.staff_prep,
                                      &options.cleanup, &run.diagnostics.cleanup, &options.musicxml};

  const bool text_active = options.page_text.page_text && page_text::engine_built();
  // The page-text lane; given back on every way out of the run.
  ExtraLane lane;
  if (text_active && options.page_text.overlap) lane = claim_extra_lane();

  std::optional<std::future<Decoded>> early;
  if (early_decode_allowed(run, text_active))
    early = start_early_decode(input.page, systems, all_systems, decoder, context);

  progress::report(4, 0, 0);
  lane.release();

  std::optional<Decoded> taken =
      early ? std::optional<Decoded>(early->get()) : resumed_decode(run, page_key, systems, all_systems);
  Decoded decoded = taken ? std::move(*taken) : decode_now(input.page, systems, all_systems, decoder, context);
  dump_decoded(run, page_key, decoded);
  step10::Streams corrected = step10::correct_tokens(std::move(decoded.staff_streams), systems, input.page, context);
  const step10::NamingInput naming{all_systems, {}};
  const step10::AssembledScore score = step10::assemble_score(corrected, systems, {}, {}, {}, naming, context);
  if (run.debug_output_dir) {
    const step10::InvariantsReport report =
        step10::check_invariants(score.snapshots, score.voice_extra, score.tracks, score.senza_misura);
    write_step10_invariants(run.debug_output_dir, 0, step10::invariants_json(report));
  }
  if (!run.diagnostics.step10.dump_symbols.empty())
    append_symbol_lines(
        run.diagnostics.step10.dump_symbols,
        (run.page_file.empty() ? std::string() : "page " + run.page_file + "\n") + staff_symbol_lines(corrected));

  // Step 11.
  Step11Page step11;
  step11.context = generator_context_of(run, input, systems, score.tracks, score.tracks_result.voice_names);
  step11.streams = score.voices;
  step11.title = run.title;
  step11.octave_shifts = score.octave_shifts;
  step11.senza_misura = score.senza_misura;
  if (std::vector<music::SymbolStream> streams = percussion_streams_of(decoded.one_line_streams, score.named_tracks);
      !streams.empty())
    step11.percussion = std::move(streams);
  step11.slots = document_slots(score.tracks, score.tracks_result.track_of_staff, step10::kNoTrack);
  const musicxml::Score page_score = build_step11_page(step11, nullptr);

  PageFragment fragment;
  fragment.xml = musicxml::write_musicxml(page_score);
  fragment.last_system = systems.empty() ? 0 : systems.size() - 1;
  if (!systems.empty() && !systems.front().staves.empty()) {
    float top = systems.front().staves.front().min_y;
    for (const staff::Staff& s : systems.front().staves) top = std::min(top, s.min_y);
    fragment.band_y0 = top;
  }
  fragment.band_y1 = std::max(fragment.band_y0, static_cast<float>(input.page.rows));
  progress::report(5, 1, 1);

  PageResult result;
  result.fragments.push_back(std::move(fragment));
  return result;
}

}  // namespace kyv::pipeline
