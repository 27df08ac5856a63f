#pragma once
// Reductions of a page's grouped parts for the score and the page result:
// each part's group symbol, printed name, staff records, staff tops and sung
// words, its captions, the page's ink map and the transposed MusicXML. A part
// is one optional page staff number per system, counting the staves Step 10
// decodes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/symbol.hpp"
#include "music/voice_assembly.hpp"
#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"
#include "pipeline/ink_map.hpp"
#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text_applied.hpp"
#include "pipeline/page_records.hpp"
#include "pipeline/step10_input.hpp"
#include "staff/base/records.hpp"
#include "staff/systems/headings.hpp"
#include "step10/tracks/tracks.hpp"

namespace kyv::pipeline {

enum class ConnectorSide { outer, inner };

// Per part "brace" or "bracket", whichever more of its staves carry on that
// side; the empty text on a tie (also when neither does).
std::vector<std::string> part_symbols_of(const std::vector<music::VoiceSlot>& parts,
                                         const std::vector<staff::MultiStaff>& systems, ConnectorSide side);

// Per part the one name its named staves agree on; the empty text when none
// is named or they disagree.
std::vector<std::string> part_names_of(const std::vector<std::optional<std::string>>& staff_names,
                                       const std::vector<music::VoiceSlot>& parts);

// The page's geometry as the page layout reads it: the received image with
// its trim, the crop and scales of page preparation, the run's resolution.
PageFrame page_frame_of(const Step10Input& input, const PageRun& run);

// What the page run hands the assembly of a page or of one of its partitions;
// it refers to what the run owns and lives only for the call.
struct PageRunContext {
  const PageRun& run;
  const Step10Input& input;                                  // staff_page.systems: every system
  const std::vector<staff::MultiStaff>& systems_for_decode;  // without one-line staves
  const std::vector<staff::HeadingPartition>& partitions;
  bool text_active = false;
  const page_text::PageTextApplied& applied_text;
};

// Per part (at most part_count) the records of the first of its staves that
// has any, or one default record for a part whose staves have none, so that
// no part is lost; in part order.
std::vector<step10::TrackEvidence> facts_of_parts(const std::vector<music::VoiceSlot>& parts,
                                                  const step10::PageTracks& facts, std::size_t part_count);

struct SungVoiceSlots {
  std::vector<std::vector<std::optional<double>>> staff_tops;  // per part, per entry: its staff's top line
  std::vector<musicxml::SungFlags> slots;
};

// Both empty when no page text ran for the page.
SungVoiceSlots sung_voice_slots_of_page(const PageRunContext& context, const std::vector<staff::MultiStaff>& systems,
                                        const std::vector<music::VoiceSlot>& parts);

// With page text, its captions over the parts replace the generator's part
// and choir labels; without, they stay. A partition passes its band.
void caption_spans_of_page(const PageRunContext& context, const std::vector<staff::MultiStaff>& systems,
                           const std::vector<music::SymbolStream>& streams, const std::vector<music::VoiceSlot>& parts,
                           const std::optional<std::pair<float, float>>& band, musicxml::GeneratorContext& generator);

// Per one-line staff of the page (in page order) the percussion track it
// was read into; `tracks` number the one-line staves.
std::vector<UnpitchedRecord> unpitched_records_of(const step10::TracksAssignment& tracks, std::size_t one_line_staffs);

// The ink map of the page, or of one partition of its decoded systems (kept
// to the partition's band); none when it has no note and no layer entry.
// `tracks` number the page's staves that are not one-line staves.
std::optional<InkMap> page_ink_map(const PageRunContext& context, const musicxml::Score& score,
                                   std::optional<std::size_t> partition,
                                   const std::optional<std::vector<UnpitchedRecord>>& unpitched,
                                   const std::vector<music::VoiceSlot>* tracks = nullptr);

// Per one-line staff of the page, in page order, its ordinal among the
// one-line staves of its system, from every system of the page (one-line
// staves included). The page run makes it once for both calls below.
struct OneLineOrdinals {
  std::vector<std::size_t> of_staff;
  OneLineOrdinals(const std::vector<staff::MultiStaff>& systems);  // a page's systems stand for their ordinals
};

// How each part of the page's score was filed, in part-list order, for the
// page-text writers: kind 0 from the voice slot (track) of its stream, kind 1
// from a one-line staff, its index then the unpitched slot of that staff's
// percussion track. None unless the score says where every part came from
// and every percussion track stands on a one-line staff of the page.
std::optional<std::vector<page_text::PartOrigin>> part_origins_of(const musicxml::Score& score,
                                                                  const step10::TracksAssignment& percussion_tracks,
                                                                  const OneLineOrdinals& one_line);

// Per one-line staff of the page, in page order, the unpitched slot of the
// percussion track that holds it (as `unpitched_records_of` finds it): the
// ordinal, among the one-line staves of its system, of the track's first
// staff. None for a staff no track holds.
page_text::UnpitchedSlotMap unpitched_slots_of(const step10::TracksAssignment& percussion_tracks,
                                               const OneLineOrdinals& one_line);

// The fragment's MusicXML transposed as the run's musicxml options ask (a
// capo of at most 255); with a debug output directory and a record of what
// was done, the record goes to "11_2_transpose.json" there ("11_2_transpose.<f>.json"
// for fragment f > 0).
std::string transpose_for_run(std::string xml, const PageRun& run, std::size_t fragment);

}  // namespace kyv::pipeline
