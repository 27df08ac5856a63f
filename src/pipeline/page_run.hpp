#pragma once
// The page run after Steps 2 to 9: the extra lane the page text may claim,
// the early Step 10 decode beside it, the decode itself, and Step 11, which
// writes the page's MusicXML.
#include <cstddef>
#include <cstdint>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/symbol.hpp"
#include "music/voice_assembly.hpp"
#include "musicxml/base/records.hpp"
#include "pipeline/page_layout.hpp"
#include "pipeline/decode_payload.hpp"
#include "pipeline/decoded.hpp"
#include "pipeline/page_records.hpp"
#include "pipeline/step10_input.hpp"
#include "staff/systems/headings.hpp"
#include "staff/base/records.hpp"
#include "step10/base/chain_types.hpp"

namespace kyv::step10 {
class StaffDecoder;
struct Step10Context;
}  // namespace kyv::step10

namespace kyv::pipeline::page_text {
class PageTextEngine;
struct PageTextApplied;
}  // namespace kyv::pipeline::page_text

namespace kyv::pipeline {

struct PageRunContext;

// A lane claimed on the process-wide extra-lane counter; released when the
// holder goes, so every path out of a run gives it back.
class ExtraLane {
 public:
  ExtraLane() = default;
  ExtraLane(ExtraLane&& other) noexcept : held_(other.held_) { other.held_ = false; }
  ExtraLane& operator=(ExtraLane&& other) noexcept;
  ExtraLane(const ExtraLane&) = delete;
  ExtraLane& operator=(const ExtraLane&) = delete;
  ~ExtraLane() { release(); }

  bool held() const noexcept { return held_; }
  void release() noexcept;

 private:
  friend ExtraLane claim_extra_lane();
  bool held_ = false;
};

// Claims a lane when one more stays below the smaller of the decode units and
// the thread count; an empty holder when none is free.
ExtraLane claim_extra_lane();

// The early decode runs only beside active page text, never when the run
// resumes at the decode, writes debug output, or a debugging hook (run
// digest, geometry observer) is set.
bool early_decode_allowed(const PageRun& run, bool text_active);

// The decode run now on this thread.
Decoded decode_now(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems_for_decode,
                   const std::vector<staff::MultiStaff>& all_systems, const step10::StaffDecoder& decoder,
                   const step10::Step10Context& context);

// The decode started on a thread of its own: progress muted and report lines
// kept there; taking it reports Step 10 once (n of n) and prints the lines.
std::future<Decoded> start_early_decode(const Array3<std::uint8_t>& page,
                                        const std::vector<staff::MultiStaff>& systems_for_decode,
                                        const std::vector<staff::MultiStaff>& all_systems,
                                        const step10::StaffDecoder& decoder, const step10::Step10Context& context);

// Lines of each decoded staff: "staff <i>: " and its symbols' texts joined by " | ".
std::string staff_symbol_lines(const std::vector<music::SymbolStream>& streams);

// The page's unpitched parts as Step 11 takes them: the streams (none
// without any) and, per stream, its place key and connector word.
struct PercussionParts {
  std::optional<std::vector<music::SymbolStream>> streams;
  std::vector<std::uint64_t> places;
  std::vector<std::string> symbols;
};
// `systems` hold the one-line staves whose streams `one_line_streams` are;
// `pitched` and `tracks` are the pitched parts and their staves, `plan` the
// percussion tracks.
PercussionParts percussion_parts_of(const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& one_line_streams,
                                    const std::vector<music::SymbolStream>& pitched,
                                    const std::vector<music::VoiceSlot>& tracks,
                                    const std::vector<music::VoiceSlot>& plan, bool perc_debug);
// Puts the parts' keys into Step 11's record.
void give_percussion_keys(const PercussionParts& parts, musicxml::GeneratorContext& context);

// Step 11's record of a page or partition: the run's musicxml switches and
// diagnostics, the page's measured layout with the widths of these systems'
// measures, the parts' connector symbols and printed names.
musicxml::GeneratorContext generator_context_of(const PageRun& run, const PageFrame& frame,
                                                const musicxml::MeasuredPageLayout& layout,
                                                const std::vector<staff::MultiStaff>& systems,
                                                const std::vector<music::VoiceSlot>& parts,
                                                std::vector<music::SingerLine> part_plan,
                                                const std::vector<std::optional<std::string>>& staff_names);

// The page's systems cut at its number headings: those the run was given,
// or, when it detects them, those found on the page between its systems
// (ink at most 97 counts, the staff mask's does not).
std::vector<staff::HeadingPartition> page_partitions(const PageRun& run, const Array3<std::uint8_t>& page,
                                                     const Array2<std::uint8_t>& heading_mask,
                                                     const std::vector<staff::MultiStaff>& systems);

// A page without systems, or whose one partition holds every system.
bool of_one_partition(const std::vector<staff::HeadingPartition>& partitions, std::size_t systems);

// The page staves [s0, s1) of systems first..last.
std::pair<std::size_t, std::size_t> partition_staff_range(const std::vector<staff::MultiStaff>& systems,
                                                          std::size_t first, std::size_t last);

// A partition's systems with their one-line staves: every system holding a
// staff of another kind whose index among such systems is in first..last,
// and the streams of their one-line staves, in page order.
struct PartitionSystems {
  std::vector<staff::MultiStaff> systems;
  std::vector<music::SymbolStream> one_line_streams;
};
PartitionSystems partition_full_systems(const std::vector<staff::MultiStaff>& all_systems,
                                        const std::vector<music::SymbolStream>& one_line_streams, std::size_t first,
                                        std::size_t last);

// Each fragment's partition, headings and band on the page: from its own
// first heading (or the top of its first system) down to the next
// partition's heading (or the page's foot), never above where it starts;
// and the page-text lines in the band.
void set_fragment_bands(std::vector<PageFragment>& fragments, const std::vector<staff::MultiStaff>& systems,
                        const std::vector<staff::HeadingPartition>& partitions, std::size_t page_rows,
                        const page_text::PageTextApplied& text);

// What the page run has gathered for Step 10 and Step 11 of a page.
struct PageSteps {
  const PageRunContext& page;
  const step10::Step10Context& context;
  const std::vector<std::optional<std::string>>& part_names;
  const std::vector<std::size_t>& lyric_crops;
  const std::vector<std::optional<std::string>>& line_names;
};

// Step 11 of a page's partitions: the divisi ledger sees every partition
// before any is written; in a document the pooled counts of all its pages
// decide instead.
std::vector<musicxml::Score> partition_scores(const PageRun& run, const std::vector<Step11Page>& pages);

// Step 10's grouping and Step 11 of a page cut into partitions: each
// partition grouped carrying the one before's records (the last one's are the
// result's grouped facts), then scored by partition_scores. The result
// already holds the page's one-line streams; a fragment, its staff facts,
// ink map and Step 11 page are added per partition.
void partitioned(const PageSteps& steps, const step10::Streams& corrected, PageResult& result);

// Step 10 through the score assembly, then Step 11: the page's score written
// as one MusicXML fragment, or one per partition when number headings cut
// the page. With the Step 10 diagnostic dump_symbols set,
// each staff's corrected symbols are appended to that file. The page key
// names the decode dump of a run that dumps steps or resumes at the decode.
// The page text reads the page with `text_engine` and the models directory;
// a run that asks for page text without an engine is refused.
PageResult run_page_steps(Step10Input input, const PageRun& run, const step10::StaffDecoder& decoder,
                          std::uint64_t page_key = 0, page_text::PageTextEngine* text_engine = nullptr,
                          const std::string& models_dir = {});

}  // namespace kyv::pipeline
