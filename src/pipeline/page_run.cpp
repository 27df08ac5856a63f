/*
 * Takes a page from its Step 10 input to finished MusicXML fragments. run_page_steps reads the
 * page text, decodes and corrects the staves, then hands them to single_fragment or partitioned,
 * which group them into parts, build scores, write the XML and fill the PageResult. Text reading
 * and decoding may run on threads that refer to the run's locals, so the order of declarations and
 * the waits matter. Staff lists come with and without one-line staves, and streams match staves by
 * position, so an index is good only for the list it was counted over.
 */
#include "pipeline/page_run.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "geomdbg/observer.hpp"
#include "music/edits.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "musicxml/score_builder.hpp"
#include "musicxml/writer.hpp"
#include "par/lanes.hpp"
#include "par/pool.hpp"
#include "par/progress.hpp"
#include "image/convert.hpp"
#include "pipeline/boundary_files.hpp"
#include "pipeline/page_assembly.hpp"
#include "pipeline/page_text/reading/dumps.hpp"
#include "pipeline/page_text/entry.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/page_text_applied.hpp"
#include "staff/systems/headings.hpp"
#include "staff/base/units.hpp"
#include "step10/decode/unpitched_parts.hpp"
#include "pipeline/page_layout.hpp"
#include "pipeline/page_boundaries.hpp"
#include "pipeline/page_text_seams.hpp"
#include "pipeline/step_dumps.hpp"
#include "rundigest/digest.hpp"
#include "step10/base/context.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "step10/tracks/invariants.hpp"
#include "step10/correction_chain.hpp"
#include "step10/decode/one_line_decode.hpp"
#include "step10/page_decode.hpp"
#include "step10/tracks/tracks.hpp"
#include "step10/score_assembly.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::pipeline {

// Gives back the lane held here before taking over the other's claim, and clears the other's flag
// so that one claim is released once. Without the self test, an assignment to itself would give
// its own lane away.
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
  // Cleared before the lane goes back, so a second release, such as the destructor of PageTextTask
  // after an early one, does nothing.
  held_ = false;
  par::release_extra_lane();
}

ExtraLane claim_extra_lane() {
  ExtraLane lane;
  // The claim can fail; the lane then holds nothing and releasing it has no effect, so callers ask
  // held() before they start work on it.
  lane.held_ = par::claim_extra_lane();
  return lane;
}

// Without page text there is nothing for the decode to overlap with, and a run resumed at the
// decode takes it from the dump, so an early one would be wasted. A debug directory, an enabled
// digest or a geometry observer also keeps the decode on the calling thread.
bool early_decode_allowed(const PageRun& run, bool text_active) {
  if (!text_active || run.resume_step == kBoundaryDecode || run.debug_output_dir) return false;
  if (rundigest::enabled()) return false;
  return geomdbg::observer_slot() == nullptr;
}

Decoded decode_now(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems_for_decode,
                   const std::vector<staff::MultiStaff>& all_systems, const step10::StaffDecoder& decoder,
                   const step10::Step10Context& context) {
  Decoded d;
  // The two calls take different lists: the first the systems without one-line staves, the second
  // the systems with them, where the one-line staves are found.
  d.staff_streams = step10::decode_page(page, systems_for_decode, decoder, context);
  d.one_line_streams = step10::decode_one_line_page(page, all_systems, decoder, context);
  return d;
}

namespace {

// The log lines travel with the result, so that they can be printed when it is taken and not while
// the worker runs.
struct EarlyDecode {
  Decoded decoded;
  std::vector<std::string> log_lines;
};

// Points the thread's Step 10 line sink at a list while it lives.
class LineSink {
 public:
  // The destructor sets the slot to null and does not restore an earlier sink, so two sinks must
  // not be nested on one thread. The list must outlive the sink.
  explicit LineSink(std::vector<std::string>* lines) { *step10::global_list_slot() = lines; }
  ~LineSink() { *step10::global_list_slot() = nullptr; }
  LineSink(const LineSink&) = delete;
  LineSink& operator=(const LineSink&) = delete;
};

}  // namespace

// Both the worker and the future returned hold references to the arguments, which must therefore
// outlive that future. If it is dropped without get(), destroying the inner future still waits for
// the worker, as futures of std::async do.
std::future<Decoded> start_early_decode(const Array3<std::uint8_t>& page,
                                        const std::vector<staff::MultiStaff>& systems_for_decode,
                                        const std::vector<staff::MultiStaff>& all_systems,
                                        const step10::StaffDecoder& decoder, const step10::Step10Context& context) {
  std::future<EarlyDecode> early =
      std::async(std::launch::async, [&page, &systems_for_decode, &all_systems, &decoder, &context] {
        // The worker stays silent; Step 4 is reported once, when the result is collected.
        progress::muted_slot() = true;
        EarlyDecode e;
        LineSink sink(&e.log_lines);
        e.decoded = decode_now(page, systems_for_decode, all_systems, decoder, context);
        return e;
      });
  // The deferred part runs on the thread that calls get(), so the progress report and the log
  // lines come out there, at the point where a decode on the spot would have made them.
  return std::async(std::launch::deferred, [early = std::move(early)]() mutable {
    EarlyDecode e = early.get();
    const int n = static_cast<int>(e.decoded.staff_streams.size());
    progress::report(4, n, n);
    for (const std::string& line : e.log_lines) std::fprintf(stderr, "%s\n", line.c_str());
    // A member of a local object is not moved implicitly on return; without std::move the streams
    // would be copied.
    return std::move(e.decoded);
  });
}

// One line per staff, with its symbols parted by bars: two symbols a and b on the first staff give
// "staff 0: a | b", and an empty stream still gives its line, "staff 1:", so the numbering has no
// holes.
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
  // An error here is not looked at, because a directory that could not be made shows up as a
  // failed open just below. That failure costs the dump only; the run goes on.
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) {
    std::fprintf(stderr, "step10 dump_symbols: cannot open %s for appending\n", file.c_str());
    return;
  }
  out << lines;
}

}  // namespace

PercussionParts percussion_parts_of(const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& one_line_streams,
                                    const std::vector<music::SymbolStream>& pitched,
                                    const std::vector<music::VoiceSlot>& tracks,
                                    const std::vector<music::VoiceSlot>& plan, bool perc_debug) {
  step10::UnpitchedParts parts = step10::unpitched_parts(systems, one_line_streams, pitched, tracks, plan, perc_debug);
  PercussionParts out;
  if (parts.streams.empty()) return out;
  // Step 11 puts a percussion part before the first pitched part whose
  // track index is at least its key, so the index of the part it stands
  // above is its key, and the pitched part count (past every track) sends it
  // below them all. The connector words are Step 11's own.
  for (std::size_t k = 0; k < parts.streams.size(); ++k) {
    // Lists shorter than the streams are filled out, so places and symbols hold one entry per
    // stream and share its index. With three pitched parts, a stream without a placement gets 3.
    out.places.push_back(k < parts.placements.size() ? parts.placements[k] : pitched.size());
    out.symbols.push_back(k < parts.connectors.size() ? parts.connectors[k] : std::string());
  }
  // Moved only now, since the loop above counts over parts.streams.
  out.streams = std::move(parts.streams);
  return out;
}

// The keys match the percussion streams by index, so Step 11 must get both from the same
// PercussionParts.
void give_percussion_keys(const PercussionParts& parts, musicxml::GeneratorContext& context) {
  context.percussion_places = parts.places;
  context.percussion_symbols = parts.symbols;
}

musicxml::GeneratorContext generator_context_of(const PageRun& run, const PageFrame& frame,
                                                const musicxml::MeasuredPageLayout& layout,
                                                const std::vector<staff::MultiStaff>& systems,
                                                const std::vector<music::VoiceSlot>& parts,
                                                std::vector<music::SingerLine> part_plan,
                                                const std::vector<std::optional<std::string>>& staff_names) {
  musicxml::GeneratorContext c;
  c.options = run.options.musicxml;
  c.diagnostics = run.diagnostics.musicxml;
  c.volta_debug = run.diagnostics.merge.volta_debug;
  c.page_layout = layout;
  // Widths are counted in staff spaces, so a layout that is not valid leaves them unset.
  if (c.page_layout.valid) c.measure_widths = measure_widths_by_system(systems, frame, c.page_layout);
  c.part_symbols.symbols = part_symbols_of(parts, systems, ConnectorSide::outer);
  c.nested_part_symbols.symbols = part_symbols_of(parts, systems, ConnectorSide::inner);
  c.staff_names = part_names_of(staff_names, parts);
  c.part_plan = std::move(part_plan);
  return c;
}

std::vector<staff::HeadingPartition> page_partitions(const PageRun& run, const Array3<std::uint8_t>& page,
                                                     const Array2<std::uint8_t>& heading_mask,
                                                     const std::vector<staff::MultiStaff>& systems) {
  // Bands given with the run count only when it does not look for headings itself; detected ones
  // are not merged with them.
  if (!run.detect_number_headings) return staff::partitions_from_heading_bands(systems.size(), run.heading_bands);
  std::vector<staff::SystemExtent> extents;
  for (const staff::MultiStaff& system : systems) {
    staff::SystemExtent e;
    // A system without staves keeps a default extent but still takes its place, because extents
    // are matched to systems by index.
    if (!system.staves.empty()) {
      e.top = system.staves.front().min_y;
      e.bottom = system.staves.front().max_y;
      for (const staff::Staff& s : system.staves) {
        e.top = std::min(e.top, s.min_y);
        e.bottom = std::max(e.bottom, s.max_y);
      }
    }
    extents.push_back(e);
  }
  Array2<std::uint8_t> two_level = image::rgb_to_gray(page);
  // Makes the grey page pure black and white: a value of 97 becomes 0 and 98 becomes 255.
  for (std::uint8_t& v : two_level.data) v = v > 97 ? 255 : 0;
  const std::vector<staff::HeadingBand> bands =
      staff::detect_number_headings(extents, two_level, heading_mask, staff::median_staff_unit(systems), {},
                                    staff::HeadingParams{}, run.diagnostics.staff.heading_debug);
  return staff::partitions_from_heading_bands(systems.size(), bands);
}

// Tells run_page_steps which way to go. A page without systems counts as one partition; a lone
// partition that leaves out systems at either end does not, and goes through partitioned.
bool of_one_partition(const std::vector<staff::HeadingPartition>& partitions, std::size_t systems) {
  if (systems == 0) return true;
  return partitions.size() == 1 && partitions.front().first_system == 0 &&
         partitions.front().last_system + 1 == systems;
}

// The staves of systems first to last as a half-open range over the page's staves in order. With
// systems of 2, 3 and 2 staves, first = last = 1 gives {2, 5}. A last past the end stops at the
// final system.
std::pair<std::size_t, std::size_t> partition_staff_range(const std::vector<staff::MultiStaff>& systems,
                                                          std::size_t first, std::size_t last) {
  std::size_t s0 = 0, s1 = 0;
  for (std::size_t i = 0; i < systems.size() && i <= last; ++i) {
    if (i < first) s0 += systems[i].staves.size();
    s1 += systems[i].staves.size();
  }
  return {s0, std::max(s0, s1)};
}

// Here first and last count just the systems that have some staff other than a one-line staff.
// Take three systems whose second holds one one-line staff alone and whose others hold a five-line
// and a one-line staff: first = last = 1 picks the third system and one-line stream 2.
PartitionSystems partition_full_systems(const std::vector<staff::MultiStaff>& all_systems,
                                        const std::vector<music::SymbolStream>& one_line_streams, std::size_t first,
                                        std::size_t last) {
  PartitionSystems out;
  std::size_t decoded = 0, one_line = 0;
  for (const staff::MultiStaff& system : all_systems) {
    const bool has_other = std::any_of(system.staves.begin(), system.staves.end(),
                                       [](const staff::Staff& s) { return s.kind != staff::StaffKind::one_line; });
    const bool inside = has_other && decoded >= first && decoded <= last;
    for (const staff::Staff& s : system.staves) {
      if (s.kind != staff::StaffKind::one_line) continue;
      if (inside && one_line < one_line_streams.size()) out.one_line_streams.push_back(one_line_streams[one_line]);
      // Counted for staves outside the partition too, since the streams are numbered over the
      // whole page.
      ++one_line;
    }
    if (inside) out.systems.push_back(system);
    // Raised after the staves are handled, so `inside` and the index speak of the same system. A
    // system of one-line staves alone does not move it.
    if (has_other) ++decoded;
  }
  return out;
}

namespace {

// Both ends are clamped to the list, so an empty list, such as the part names of a run without
// page text, gives an empty piece, and three entries cut from 2 to 5 give one.
template <typename T>
std::vector<T> cut(const std::vector<T>& list, std::size_t from, std::size_t to) {
  from = std::min(from, list.size());
  to = std::min(std::max(from, to), list.size());
  return std::vector<T>(list.begin() + static_cast<std::ptrdiff_t>(from),
                        list.begin() + static_cast<std::ptrdiff_t>(to));
}

// The least y0 among the headings that stand within the partition.
std::optional<float> empty_heading_top(const staff::HeadingPartition& p) {
  std::optional<float> top;
  for (const staff::HeadingBand& b : p.empty_headings)
    if (b.gap <= p.last_system && (!top || b.y0 < *top)) top = b.y0;
  return top;
}

}  // namespace

// A fragment's band runs from its own top to where the next fragment begins, and its text lines
// are then picked by that band. A fragment without a partition stands for the whole page. The
// systems set here are what fragment_numbering reads, so this must run first.
void set_fragment_bands(std::vector<PageFragment>& fragments, const std::vector<staff::MultiStaff>& systems,
                        const std::vector<staff::HeadingPartition>& partitions, std::size_t page_rows,
                        const page_text::PageTextApplied& text) {
  const float height = static_cast<float>(page_rows);
  for (std::size_t i = 0; i < fragments.size(); ++i) {
    PageFragment& f = fragments[i];
    f.partition_index = i;
    if (i < partitions.size()) {
      f.first_system = partitions[i].first_system;
      f.last_system = partitions[i].last_system;
      f.heading = partitions[i].heading;
      f.empty_headings = partitions[i].empty_headings;
    } else {
      f.first_system = 0;
      f.last_system = systems.empty() ? 0 : systems.size() - 1;
      f.heading.reset();
      f.empty_headings.clear();
    }
    const std::optional<float> own_empty =
        i < partitions.size() ? empty_heading_top(partitions[i]) : std::optional<float>();
    // The top is the first of these that exists: the highest empty heading within the partition,
    // the heading that opens it, the top of its first system, and row 0.
    if (own_empty)
      f.band_y0 = *own_empty;
    else if (f.heading)
      f.band_y0 = f.heading->y0;
    else if (f.first_system < systems.size())
      f.band_y0 = page_text::highest_top(systems[f.first_system]);
    else
      f.band_y0 = 0.0f;

    const std::optional<float> next_empty =
        i + 1 < partitions.size() ? empty_heading_top(partitions[i + 1]) : std::optional<float>();
    // The end uses the next partition's headings in the same order as its own top does, so two
    // headed bands meet without a gap. With no such heading the band goes down to the page's last
    // row, or to the lowest staff when the page has no rows.
    if (next_empty)
      f.band_y1 = *next_empty;
    else if (i + 1 < partitions.size() && partitions[i + 1].heading)
      f.band_y1 = partitions[i + 1].heading->y0;
    else if (height != 0.0f)
      f.band_y1 = height;
    else if (f.last_system >= systems.size())
      f.band_y1 = f.band_y0;
    else
      f.band_y1 = page_text::lowest_bottom(systems[f.last_system]);
    // Keeps the band from being turned over when the end found lies above the top; it is then
    // empty at band_y0.
    f.band_y1 = std::max(f.band_y1, f.band_y0);
    f.text_lines = text.lines_in_band(f.band_y0, f.band_y1);
  }
}

namespace {

// The page's bar numbering cut to one fragment's systems, counted from its
// first; the last counted bar and the offset belong to the page's last
// fragment and to every fragment the page's anchors settle alike.
page_text::bar_number::Numbering fragment_numbering(const page_text::bar_number::Numbering& page, const PageFragment& f,
                                                    const std::vector<PageFragment>& all) {
  page_text::bar_number::Numbering out;
  // Anchors are renumbered from the fragment's first system: in a fragment of systems 3 to 5, an
  // anchor on system 4 moves to system 1.
  for (const page_text::bar_number::Anchor& a : page.anchors)
    if (a.system >= f.first_system && a.system <= f.last_system)
      out.anchors.push_back({a.system - f.first_system, a.printed});
  for (std::uint64_t s = f.first_system; s <= f.last_system && s < page.counted.size(); ++s)
    out.counted.push_back(page.counted[s]);
  // Compared by address, so f must be an element of `all` and not a copy of one.
  const bool last = &f == &all.back();
  // A fragment before the last ends one bar before the next system's count: with counts 1, 5, 9
  // and 14 and a fragment of systems 0 and 1, the last counted bar is 9 - 1 = 8.
  if (last)
    out.last_counted = page.last_counted;
  else if (f.last_system + 1 < page.counted.size())
    out.last_counted = page.counted[f.last_system + 1] - 1;
  // A fragment without an anchor of its own gets the page's offset only when it is the sole
  // fragment.
  if (!out.anchors.empty() || all.size() == 1) out.offset = page.offset;
  return out;
}

ImageSize size_of(const Array3<std::uint8_t>& image) {
  return {static_cast<std::uint64_t>(image.rows), static_cast<std::uint64_t>(image.cols)};
}

// The check itself is made only when there is a debug directory to write its report to.
void write_invariants(const PageRun& run, std::size_t partition, const step10::AssembledScore& score) {
  if (!run.debug_output_dir) return;
  const step10::InvariantsReport report =
      step10::check_invariants(score.snapshots, score.voice_extra, score.tracks, score.senza_misura);
  write_step10_invariants(run.debug_output_dir, partition, step10::invariants_json(report));
}

void trace_part_bars(const musicxml::Score& score) {
  if (const std::optional<std::string> record = musicxml::part_bars_record(score.parts))
    std::fprintf(stderr, "%s\n", record->c_str());
}

// Lines of successive pages gather in one file, so a heading with the page's file name parts them
// when that name is known.
void dump_symbol_lines(const PageRun& run, const step10::Streams& corrected) {
  if (run.diagnostics.step10.dump_symbols.empty()) return;
  append_symbol_lines(
      run.diagnostics.step10.dump_symbols,
      (run.page_file.empty() ? std::string() : "page " + run.page_file + "\n") + staff_symbol_lines(corrected));
}

// sung_voice_slots_of_page gives no slots when no page text ran; that becomes an absent underlay,
// not a present but empty one.
std::optional<std::vector<musicxml::SungFlags>> underlay_of(std::vector<musicxml::SungFlags> slots) {
  if (slots.empty()) return std::nullopt;
  return slots;
}

// How Step 11 named each part, for page text: 1 from a printed label, else 0.
// No part is named by its role yet. Beside it, where each part was filed from.
page_text::PagePartRecords part_records_of(const musicxml::Score& score,
                                           const step10::TracksAssignment& percussion_tracks,
                                           const OneLineOrdinals& one_line) {
  page_text::PagePartRecords records;
  records.origins = part_origins_of(score, percussion_tracks, one_line);
  // Filled in even for a score without parts, so that the codes are present, though empty.
  records.basis_codes.emplace();
  for (const musicxml::ScorePart& part : score.score_parts) records.basis_codes->push_back(part.name_from_page ? 1 : 0);
  return records;
}

// The document's pooled counts, to decide on, with the page's slots; none
// for a lone page.
std::optional<musicxml::divisi::PageLedger> pooled_counts(const PageRun& run, const std::vector<std::uint64_t>& slots) {
  if (!run.document_counts) return std::nullopt;
  // A copy, because the document's counts are shared and const, while the slots differ from one
  // page or partition to the next. With gathering off the ledger is used to decide on.
  musicxml::divisi::PageLedger ledger = *run.document_counts;
  ledger.gathering = false;
  ledger.slots = slots;
  return ledger;
}

// Step 10's grouping and Step 11 of a page of one partition; the result
// already holds the page's one-line streams.
void single_fragment(const PageSteps& steps, const step10::Streams& corrected, PageResult& result) {
  // The order here is binding: grouping gives the tracks, these give the generator context, that
  // gives the score, and the ink map is made from the score before text and transposition change
  // the XML.
  const PageRunContext& page = steps.page;
  const PageRun& run = page.run;
  const std::vector<staff::MultiStaff>& systems = page.systems_for_decode;
  const std::vector<staff::MultiStaff>& all_systems = page.input.staff_page.systems;
  const step10::NamingInput naming{all_systems, steps.line_names};
  const step10::AssembledScore score = step10::assemble_score(corrected, systems, steps.part_names, steps.lyric_crops,
                                                              run.staff_facts, naming, steps.context);
  write_invariants(run, 0, score);
  result.grouped_facts = score.track_records;
  result.fragment_staff_facts.push_back(facts_of_parts(score.tracks, score.tracks_result, score.voices.size()));

  const SungVoiceSlots sung = sung_voice_slots_of_page(page, systems, score.tracks);
  const PageFrame frame = page_frame_of(page.input, run);
  musicxml::GeneratorContext generator =
      generator_context_of(run, frame, measure_page_layout(frame, systems), systems, score.tracks,
                           score.tracks_result.voice_names, steps.part_names);
  // Must come after the generator context is made, whose labels it may replace, and before that
  // context is moved into the Step 11 page. No band is passed, so the whole page counts.
  caption_spans_of_page(page, systems, score.voices, score.tracks, std::nullopt, generator);
  const PercussionParts percussion =
      percussion_parts_of(all_systems, result.one_line_streams, score.voices, score.tracks, score.named_tracks,
                          run.diagnostics.step10.perc_debug);
  give_percussion_keys(percussion, generator);
  // The generator is moved and must not be used below; the percussion streams come from the same
  // parts as the keys just given to it.
  Step11Page step11{std::move(generator),
                    score.voices,
                    run.title,
                    score.octave_shifts,
                    score.senza_misura,
                    percussion.streams,
                    underlay_of(sung.slots),
                    document_slots(score.tracks, score.tracks_result.track_of_staff, step10::kNoTrack)};
  // Kept in a local because the build takes a pointer to it; a lone page passes null.
  std::optional<musicxml::divisi::PageLedger> pooled = pooled_counts(run, step11.slots);
  const musicxml::Score page_score = build_step11_page(step11, pooled ? &*pooled : nullptr);
  trace_part_bars(page_score);
  std::string xml = musicxml::write_musicxml(page_score);
  std::optional<InkMap> ink =
      page_ink_map(page, page_score, std::nullopt,
                   unpitched_records_of(score.named_tracks, step10::one_line_staff_count(all_systems)), &score.tracks);
  progress::report(5, 1, 1);

  if (page.text_active) {
    const OneLineOrdinals one_line(all_systems);
    // The system range is closed, 0 to the last index; the test for no systems keeps the
    // subtraction from wrapping round.
    xml = page_text::run_page_text_fragment(
        run.options.page_text, run.diagnostics.page_text, std::move(xml), page.applied_text, systems, sung.staff_tops,
        0, systems.empty() ? 0 : systems.size() - 1, static_cast<std::size_t>(page.input.page.rows),
        part_records_of(page_score, score.named_tracks, one_line), unpitched_slots_of(score.named_tracks, one_line));
  }
  xml = transpose_for_run(std::move(xml), run, 0);
  // Relinked only after the last change to the XML, because the map has to match the text that is
  // handed out. A map that cannot be matched is dropped.
  if (ink && !relink_ink_map(*ink, xml)) ink.reset();
  PageFragment fragment;
  fragment.xml = std::move(xml);
  result.fragments.push_back(std::move(fragment));
  result.ink_map = std::move(ink);
  result.step11_pages.push_back(std::move(step11));
}

// One partition of a page, assembled and ready for Step 11.
struct Partition {
  // Holds what the later loops of partitioned need after all partitions are assembled. The tracks
  // in `score` number staves within the partition, page_tracks over the page.
  step10::AssembledScore score;
  std::vector<std::vector<std::optional<double>>> staff_tops;
  std::optional<std::vector<musicxml::SungFlags>> underlay;
  std::optional<std::vector<music::SymbolStream>> percussion;
  std::vector<step10::TrackEvidence> facts;
  std::vector<music::VoiceSlot> page_tracks;  // the tracks over the page's staves
  musicxml::GeneratorContext generator;
};

// Copies instead of moving, since the partition's facts, staff tops and page tracks are still read
// after Step 11.
Step11Page step11_page_of(const PageRun& run, const Partition& p) {
  return Step11Page{p.generator,
                    p.score.voices,
                    run.title,
                    p.score.octave_shifts,
                    p.score.senza_misura,
                    p.percussion,
                    p.underlay,
                    document_slots(p.score.tracks, p.score.tracks_result.track_of_staff, step10::kNoTrack)};
}

}  // namespace

// Without document counts the partitions are built together in one call; with them each is judged
// on the pooled counts by itself. Either way the scores are read by partition index.
std::vector<musicxml::Score> partition_scores(const PageRun& run, const std::vector<Step11Page>& pages) {
  if (!run.document_counts) return build_document_scores(pages);
  std::vector<musicxml::Score> scores;
  for (const Step11Page& page : pages) {
    musicxml::divisi::PageLedger pooled = *pooled_counts(run, page.slots);
    scores.push_back(build_step11_page(page, &pooled));
  }
  return scores;
}

// Works in three rounds: every partition is assembled, then all scores are built at once, then
// each fragment's XML gets its text and transposition. The rounds cannot be merged, since
// partition_scores wants the Step 11 pages of all partitions.
void partitioned(const PageSteps& steps, const step10::Streams& corrected, PageResult& result) {
  const PageRunContext& page = steps.page;
  const PageRun& run = page.run;
  const std::vector<staff::MultiStaff>& S = page.systems_for_decode;
  const std::vector<staff::MultiStaff>& all_systems = page.input.staff_page.systems;
  // Tracks over the whole page, from which each partition's staff records are later looked up by
  // page staff number.
  const step10::PageTracks page_tracks =
      step10::tracks_of_page(S, corrected, steps.part_names, music::LadderSwitches{});
  const PageFrame frame = page_frame_of(page.input, run);
  const musicxml::MeasuredPageLayout layout = measure_page_layout(frame, S);
  // Starts with the records of the page before; each partition gets those its predecessor left,
  // and the last one's go on to the next page.
  std::vector<step10::TrackEvidence> carried = run.staff_facts;

  std::vector<Partition> records;
  for (std::size_t b = 0; b < page.partitions.size(); ++b) {
    const staff::HeadingPartition& hp = page.partitions[b];
    const std::size_t first = hp.first_system, last = hp.last_system;
    std::vector<staff::MultiStaff> systems;
    step10::Streams streams;
    std::vector<std::optional<std::string>> names;
    std::vector<std::size_t> crops;
    // A partition that reaches outside the systems keeps empty lists instead of reading past the
    // end. It still gets its record, so indices go on matching page.partitions.
    if (first < S.size() && first <= last && last < S.size()) {
      systems.assign(S.begin() + static_cast<std::ptrdiff_t>(first), S.begin() + static_cast<std::ptrdiff_t>(last + 1));
      const auto [s0, s1] = partition_staff_range(S, first, last);
      streams = cut(corrected, s0, s1);
      names = cut(steps.part_names, s0, s1);
      crops = cut(steps.lyric_crops, s0, s1);
    }
    // Percussion needs the one-line staves that S lacks, so the same range of systems is taken
    // again from the full list.
    const PartitionSystems full = partition_full_systems(all_systems, result.one_line_streams, first, last);
    Partition p;
    p.score = step10::assemble_score(streams, systems, names, crops, carried, step10::NamingInput{full.systems, {}},
                                     steps.context);
    write_invariants(run, b, p.score);
    carried = p.score.track_records;
    // The partition's tracks count staves from its own first system; the page's facts and the ink
    // map want them counted over the page.
    p.page_tracks = shift_by_system_heights(p.score.tracks, S, first);
    p.facts = facts_of_parts(p.page_tracks, page_tracks, p.score.voices.size());
    const PercussionParts percussion =
        percussion_parts_of(full.systems, full.one_line_streams, p.score.voices, p.score.tracks, p.score.named_tracks,
                            run.diagnostics.step10.perc_debug);
    p.percussion = percussion.streams;
    // Uses the layout measured over the whole page, so the partitions share margins and staff
    // space, while measure widths come from the partition's own systems.
    p.generator =
        generator_context_of(run, frame, layout, systems, p.score.tracks, p.score.tracks_result.voice_names, names);
    give_percussion_keys(percussion, p.generator);
    if (page.text_active) {
      SungVoiceSlots sung = sung_voice_slots_of_page(page, systems, p.score.tracks);
      p.staff_tops = std::move(sung.staff_tops);
      p.underlay = underlay_of(std::move(sung.slots));
      // Captions over a partition need this option, unlike in single_fragment, and are limited to
      // the partition's band.
      if (run.options.page_text.band_captions)
        caption_spans_of_page(page, systems, p.score.voices, p.score.tracks,
                              page_text::fragment_band(S, first, last, static_cast<std::size_t>(page.input.page.rows)),
                              p.generator);
    }
    records.push_back(std::move(p));
  }
  result.grouped_facts = std::move(carried);

  std::vector<Step11Page> step11;
  for (const Partition& p : records) step11.push_back(step11_page_of(run, p));
  const std::vector<musicxml::Score> scores = partition_scores(run, step11);
  for (std::size_t i = 0; i < records.size(); ++i) {
    result.fragment_staff_facts.push_back(records[i].facts);
    const musicxml::Score& score = scores[i];
    trace_part_bars(score);
    PageFragment fragment;
    fragment.xml = musicxml::write_musicxml(score);
    result.fragments.push_back(std::move(fragment));
    // Given the page-numbered tracks and no unpitched records, as the ink maps of a cut page carry
    // on with the partition index instead.
    result.fragment_ink_maps.push_back(page_ink_map(page, score, i, std::nullopt, &records[i].page_tracks));
  }
  progress::report(5, 1, 1);

  for (std::size_t i = 0; i < result.fragments.size(); ++i) {
    std::string& xml = result.fragments[i].xml;
    if (page.text_active && i < page.partitions.size())
      xml = page_text::run_page_text_fragment(run.options.page_text, run.diagnostics.page_text, std::move(xml),
                                              page.applied_text, S, records[i].staff_tops,
                                              page.partitions[i].first_system, page.partitions[i].last_system,
                                              static_cast<std::size_t>(page.input.page.rows));
    // Text is written in first and transposed after, and the ink map is relinked last, in the same
    // order as for a page of one fragment. The index names the fragment in the transposition
    // record.
    xml = transpose_for_run(std::move(xml), run, i);
    std::optional<InkMap>& ink = result.fragment_ink_maps[i];
    if (ink && !relink_ink_map(*ink, xml)) ink.reset();
  }
  result.step11_pages = std::move(step11);
}

namespace {

// The page-text task on its lane reads the page run's image, mask and shape,
// so it is waited for before they go, and the lane is given back, on every
// way out of the run.
struct PageTextTask {
  ExtraLane lane;
  std::future<page_text::PageTextResult> future;
  PageTextTask() = default;
  PageTextTask(const PageTextTask&) = delete;
  PageTextTask& operator=(const PageTextTask&) = delete;
  ~PageTextTask() {
    // Waits without get(), so an exception held by the task is not thrown out of a destructor. The
    // lane goes back only when the task no longer uses it.
    if (future.valid()) future.wait();
    lane.release();
  }
};

}  // namespace

// Launches the text reading and the early decode where allowed, gathers both, and runs correction,
// grouping and Step 11 on the results. Throws when page text is asked for without an engine, and
// when no fragment comes out. The input is taken by value, since its masks are moved from and its
// other parts are referred to until the end.
PageResult run_page_steps(Step10Input input, const PageRun& run, const step10::StaffDecoder& decoder,
                          std::uint64_t page_key, page_text::PageTextEngine* text_engine,
                          const std::string& models_dir) {
  const std::vector<staff::MultiStaff>& all_systems = input.staff_page.systems;
  const std::vector<staff::MultiStaff> systems = staff::without_one_line_staffs(all_systems);
  const config::RunOptions& options = run.options;
  const step10::Step10Context context{&options.step10,     &run.diagnostics.step10,  &options.staff_prep,
                                      &options.cleanup,    &run.diagnostics.cleanup, &options.musicxml,
                                      run.correction_rules};
  if (options.page_text.page_text && page_text::engine_built() && !text_engine)
    throw std::runtime_error(
        "Substep 11.2 was asked for, but this Processor was built without Page Text models — construct it with the "
        "same Run Options the run uses");
  // An empty models directory turns page text off quietly, unlike a missing engine, which is an
  // error above.
  const bool text_active = options.page_text.page_text && page_text::engine_built() && !models_dir.empty();
  Array2<std::uint8_t> text_mask;
  // The mask is copied only when heading detection wants it as well; otherwise it is moved. This
  // must stand before the heading mask, which moves it for good.
  if (text_active) text_mask = run.detect_number_headings ? input.staff_mask : std::move(input.staff_mask);
  const Array2<std::uint8_t> heading_mask =
      run.detect_number_headings ? std::move(input.staff_mask) : Array2<std::uint8_t>();
  page_text::PageShape shape;
  if (text_active) shape = page_text::make_page_shape(input.staff_page.staffs, all_systems, nullptr);

  const PageBoundaries boundaries(run, page_key);
  // Made before the text task starts, so that it records the language decision as it was before
  // this page is read.
  PageTextBoundary text_boundary(run, page_key, text_active);

  const page_text::LinedAhead* lined_ahead = input.lined_ahead.get();
  // Declared after the mask, the shape and the input, so it is destroyed before them, and its
  // destructor waits for the task that reads them.
  PageTextTask text_task;
  if (text_active && options.page_text.overlap && !text_boundary.stored()) {
    text_task.lane = claim_extra_lane();
    // With no lane to be had no task is started, and the page is read on this thread further down.
    if (text_task.lane.held())
      text_task.future = std::async(std::launch::async, [&] {
        progress::muted_slot() = true;
        const par::OwnLaneClaims own(1);
        return page_text::run_page_text_settled(options.page_text, run.diagnostics.page_text, *text_engine, input.page,
                                                text_mask, shape, models_dir, lined_ahead);
      });
  }

  std::optional<std::future<Decoded>> early;
  // Started before the page text is awaited, so both can run side by side; the result is taken
  // inside boundaries.decode.
  if (early_decode_allowed(run, text_active))
    early = start_early_decode(input.page, systems, all_systems, decoder, context);

  const std::vector<staff::HeadingPartition> partitions = page_partitions(run, input.page, heading_mask, systems);
  progress::report(4, 0, 0);

  page_text::PageTextApplied applied;
  std::vector<std::optional<std::string>> part_names, line_names;
  std::vector<std::size_t> lyric_crops;
  if (text_active) {
    const auto t0 = std::chrono::steady_clock::now();
    // A null pointer says that no task was started. The reader passed along runs only for a run
    // that dumps and has nothing pending.
    std::future<page_text::PageTextResult>* pending =
        text_boundary.settle(text_task.future.valid() ? &text_task.future : nullptr, [&] {
          return page_text::run_page_text_settled(options.page_text, run.diagnostics.page_text, *text_engine,
                                                  input.page, text_mask, shape, models_dir, lined_ahead);
        });
    auto state = std::make_shared<page_text::AppliedPage>();
    state->page = page_text::run_page_text(options.page_text, run.diagnostics.page_text, *text_engine, pending,
                                           input.page, text_mask, shape, models_dir,
                                           static_cast<double>(input.page.cols), &input.notehead_mask, lined_ahead);
    text_task.lane.release();
    // Read: the lined page ahead is let go, unless the task still runs on.
    if (!text_task.future.valid()) input.lined_ahead.reset();
    if (run.debug_output_dir) page_text::write_page_text_dump(state->page.result, *run.debug_output_dir);
    state->shape = std::move(shape);
    for (const staff::MultiStaff& system : all_systems)
      for (const staff::Staff& s : system.staves)
        for (const staff::Note* n : s.get_notes()) state->heads.push_back({n->head.cx, n->head.cy});
    // Points into the same shared object, which stays at its address, so the pointer holds as long
    // as the state does.
    state->shape.head_positions = &state->heads;
    // The mask and the image stay in `input`, so the applied state must not be used after this
    // function returns.
    state->notehead_mask = &input.notehead_mask;
    state->image = &input.page;
    state->models_dir = models_dir;
    state->dump_dir = run.debug_output_dir;
    // Covers the wait for a task and the work after it, not the time the task had already run
    // before t0.
    state->seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (state->page.printed_page) applied.printed_page = static_cast<std::int64_t>(*state->page.printed_page);
    applied.state = std::move(state);
    // Without page text these three lists stay empty, which the later steps take as no names and
    // no crops.
    part_names = applied.step10_part_names(systems);
    lyric_crops = applied.step10_lyric_crops(systems);
    line_names = applied.step10_line_names(options.page_text.perc_label_form);
  }

  const PageRunContext page{run, input, systems, partitions, text_active, applied};
  // The counts come from this run's staves and are checked against a stored decode. When the
  // decode is read from a dump the lambda does not run.
  Decoded decoded = boundaries.decode(step10::staff_count(systems), step10::one_line_staff_count(all_systems), [&] {
    return early ? early->get() : decode_now(input.page, systems, all_systems, decoder, context);
  });

  const step10::Streams corrected =
      step10::correct_tokens(std::move(decoded.staff_streams), systems, input.page, context);
  dump_symbol_lines(run, corrected);

  PageResult result;
  // Must be in place before either branch below, as both read the one-line streams from the
  // result.
  result.one_line_streams = std::move(decoded.one_line_streams);
  const PageSteps steps{page, context, part_names, lyric_crops, line_names};
  if (of_one_partition(partitions, systems.size()))
    single_fragment(steps, corrected, result);
  else
    partitioned(steps, corrected, result);
  result.printed_page = applied.printed_page;
  if (applied.state) result.page_text_seconds = applied.state->seconds;
  // Sets each fragment's first and last system, on which the numbering in the loop below depends.
  set_fragment_bands(result.fragments, systems, partitions, static_cast<std::size_t>(input.page.rows), applied);
  for (PageFragment& f : result.fragments) {
    if (applied.state) f.bar_numbering = fragment_numbering(applied.state->page.numbering, f, result.fragments);
    f.loaded = size_of(input.input_image);
    f.autocropped = size_of(input.cropped);
    f.resized = size_of(input.page);
  }
  // Reached with no fragments when the page has systems but an empty list of partitions.
  if (result.fragments.empty()) throw NoStaffsDetected();
  return result;
}

}  // namespace kyv::pipeline
