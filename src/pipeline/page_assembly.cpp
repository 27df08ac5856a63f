/*
 * Derives what a page's MusicXML output needs beyond its notes: part symbols and names, track
 * evidence, sung-voice slots, caption labels, the ink map and the transposed text. The helpers
 * join staffs to parts through optional indexes; the flat staff lists built here count staffs
 * system by system, top system first in the given order, and one-line staffs have a count of their
 * own. An empty or out-of-range slot is mostly passed over, so one missing staff does not fail the
 * page. Percussion goes through OneLineOrdinals and unpitched_records_of, which part_origins_of
 * and unpitched_slots_of build on. Nothing is kept between calls; results are returned or written
 * into the caller's generator context.
 */
#include "pipeline/page_assembly.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "pipeline/step_dumps.hpp"
#include "score/transpose.hpp"

namespace kyv::pipeline {

// Collects the crop, scale, trim and resolution that tie the input image to the prepared page, so
// that page_ink_map places its ink by the same geometry throughout.
PageFrame page_frame_of(const Step10Input& input, const PageRun& run) {
  PageFrame frame = ink_page_frame(
      static_cast<std::uint32_t>(input.input_image.cols), static_cast<std::uint32_t>(input.input_image.rows),
      {input.crop_x, input.crop_y, input.crop_width, input.crop_height}, {input.scale_x, input.scale_y},
      static_cast<std::uint32_t>(input.page.cols), static_cast<std::uint32_t>(input.page.rows),
      {run.trim.left, run.trim.top, run.trim.right, run.trim.bottom}, run.dpi);
  // The page was turned about the centre of the prepared page at full size,
  // the crop's size, so the crop gives the turn's centre.
  frame.turn_slope = input.turn_slope;
  frame.origin_x = input.origin_x;
  frame.origin_y = input.origin_y;
  return frame;
}

// One symbol per part, by a vote over the part's staffs on the chosen connector side. Two braces
// against one bracket give "brace"; a tie, such as one of each or none at all, gives an empty
// string.
std::vector<std::string> part_symbols_of(const std::vector<music::VoiceSlot>& parts,
                                         const std::vector<staff::MultiStaff>& systems, ConnectorSide side) {
  // Flattened in system order because a slot holds a staff's position in the whole page, not in
  // its system: with two staffs in the first system, index 2 is the first staff of the second.
  std::vector<staff::ConnectorKind> kinds;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves)
      kinds.push_back(side == ConnectorSide::outer ? s.connector_kind : s.inner_connector_kind);
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const music::VoiceSlot& part : parts) {
    int braces = 0, brackets = 0;
    for (const auto& n : part) {
      if (!n || *n >= kinds.size()) continue;
      if (kinds[*n] == staff::ConnectorKind::brace) ++braces;
      if (kinds[*n] == staff::ConnectorKind::bracket) ++brackets;
    }
    out.push_back(braces > brackets ? "brace" : brackets > braces ? "bracket" : "");
  }
  return out;
}

// A part gets a name only when its named staffs all agree. Unnamed staffs have no say: "Oboe",
// none, "Oboe" gives "Oboe", while "Oboe" and "Flute" give an empty string. The result stays
// parallel to the parts.
std::vector<std::string> part_names_of(const std::vector<std::optional<std::string>>& staff_names,
                                       const std::vector<music::VoiceSlot>& parts) {
  std::vector<std::string> out;
  out.reserve(parts.size());
  for (const music::VoiceSlot& part : parts) {
    std::vector<std::string> distinct;
    for (const auto& n : part) {
      if (!n || *n >= staff_names.size() || !staff_names[*n]) continue;
      bool seen = false;
      for (const std::string& d : distinct) seen = seen || d == *staff_names[*n];
      if (!seen) distinct.push_back(*staff_names[*n]);
    }
    out.push_back(distinct.size() == 1 ? distinct.front() : "");
  }
  return out;
}

// Evidence for each part comes from its first staff that has a track; the part's later staffs are
// not consulted. A staff may cover several units, so the result can be longer than the part list:
// first_unit 4 with unit_count 2 adds units 4 and 5.
std::vector<step10::TrackEvidence> facts_of_parts(const std::vector<music::VoiceSlot>& parts,
                                                  const step10::PageTracks& facts, std::size_t part_count) {
  std::vector<step10::TrackEvidence> out;
  for (std::size_t p = 0; p < std::min(parts.size(), part_count); ++p) {
    const auto staff = std::find_if(parts[p].begin(), parts[p].end(), [&](const std::optional<std::size_t>& n) {
      return n && *n < facts.track_of_staff.size() && facts.track_of_staff[*n] != step10::kNoTrack;
    });
    if (staff == parts[p].end()) {
      // A part without a tracked staff still takes one empty entry, so the evidence of the parts
      // after it does not move up.
      out.emplace_back();
      continue;
    }
    if (**staff >= facts.staves.size()) continue;
    const step10::StaffUnits& range = facts.staves[**staff];
    for (std::size_t k = range.first_unit; k < range.first_unit + range.unit_count; ++k)
      out.push_back(k < facts.units.size() ? facts.units[k] : step10::TrackEvidence{});
  }
  return out;
}

// Pairs the sung-voice slots with the top edge of each part's staffs. Every part has a row and
// every slot an entry, empty where the staff is missing, so positions match those in the parts.
// Without active page text both lists stay empty.
SungVoiceSlots sung_voice_slots_of_page(const PageRunContext& context, const std::vector<staff::MultiStaff>& systems,
                                        const std::vector<music::VoiceSlot>& parts) {
  SungVoiceSlots out;
  if (!context.text_active) return out;
  std::vector<double> tops;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) tops.push_back(s.min_y);
  for (const music::VoiceSlot& part : parts) {
    std::vector<std::optional<double>> entries;
    for (const std::optional<std::size_t>& n : part)
      entries.push_back(n && *n < tops.size() ? std::optional<double>(tops[*n]) : std::nullopt);
    out.staff_tops.push_back(std::move(entries));
  }
  out.slots = context.applied_text.sung_voice_slots(context.run.diagnostics.page_text, systems, parts);
  return out;
}

// Replaces both label lists of the generator context; when page text is inactive they are left as
// the caller set them.
void caption_spans_of_page(const PageRunContext& context, const std::vector<staff::MultiStaff>& systems,
                           const std::vector<music::SymbolStream>& streams, const std::vector<music::VoiceSlot>& parts,
                           const std::optional<std::pair<float, float>>& band, musicxml::GeneratorContext& generator) {
  if (!context.text_active) return;
  page_text::CaptionSpans spans = context.applied_text.caption_spans(systems, streams, parts, band);
  generator.part_labels = std::move(spans.part_labels);
  generator.choir_labels = std::move(spans.choir_labels);
}

// Inverts the tracks into one record per one-line staff. The first track to name a staff keeps it:
// tracks {0, 2} and {2, 1} over three staffs give staffs 0 and 2 to track 0 and staff 1 to track
// 1.
std::vector<UnpitchedRecord> unpitched_records_of(const step10::TracksAssignment& tracks, std::size_t one_line_staffs) {
  std::vector<UnpitchedRecord> out(one_line_staffs);
  for (std::size_t t = 0; t < tracks.size(); ++t)
    for (const std::optional<std::size_t>& n : tracks[t])
      if (n && *n < out.size() && !out[*n].placed) out[*n] = UnpitchedRecord{true, t};
  return out;
}

// The count restarts in each system while the list runs on over the page: systems with two and one
// one-line staffs give {0, 1, 0}. Staffs of other kinds take no ordinal.
OneLineOrdinals::OneLineOrdinals(const std::vector<staff::MultiStaff>& systems) {
  for (const staff::MultiStaff& system : systems) {
    std::size_t k = 0;
    for (const staff::Staff& s : system.staves)
      if (s.kind == staff::StaffKind::one_line) of_staff.push_back(k++);
  }
}

namespace {

// A track is placed by its first staff that exists; later staffs with another ordinal do not
// change the slot.
std::optional<std::size_t> unpitched_slot_of(const music::VoiceSlot& track, const std::vector<std::size_t>& ordinals) {
  for (const std::optional<std::size_t>& n : track)
    if (n && *n < ordinals.size()) return ordinals[*n];
  return std::nullopt;
}

}  // namespace

// Origins are all or nothing: one part that cannot be traced voids the whole list, so a caller
// never gets origins that are out of step with the score's parts. The first value of a pair is 0
// for a staff source and 1 for a percussion track.
std::optional<std::vector<page_text::PartOrigin>> part_origins_of(const musicxml::Score& score,
                                                                  const step10::TracksAssignment& percussion_tracks,
                                                                  const OneLineOrdinals& one_line) {
  const std::size_t parts = score.score_parts.size();
  // The sources are matched to parts by position alone, so the three lists must have equal length.
  if (parts == 0 || score.part_sources.size() != parts || score.parts.size() != parts) return std::nullopt;
  std::vector<page_text::PartOrigin> out;
  for (const musicxml::PartSource& source : score.part_sources) {
    if (source.kind == musicxml::PartSource::kStaff) {
      out.push_back({0, static_cast<std::size_t>(source.index)});
      continue;
    }
    if (source.index >= percussion_tracks.size()) return std::nullopt;
    const std::optional<std::size_t> slot = unpitched_slot_of(percussion_tracks[source.index], one_line.of_staff);
    if (!slot) return std::nullopt;
    out.push_back({1, *slot});
  }
  return out;
}

// Each one-line staff gets the slot of its track, which may differ from its own ordinal. With
// ordinals {0, 1, 0} and a single track {1, 2}, staffs 1 and 2 both map to 1, and staff 0, in no
// track, stays empty.
page_text::UnpitchedSlotMap unpitched_slots_of(const step10::TracksAssignment& percussion_tracks,
                                               const OneLineOrdinals& one_line) {
  const std::vector<UnpitchedRecord> records = unpitched_records_of(percussion_tracks, one_line.of_staff.size());
  page_text::UnpitchedSlotMap out(records.size());
  for (std::size_t n = 0; n < records.size(); ++n)
    if (records[n].placed && records[n].part)
      out[n] = unpitched_slot_of(percussion_tracks[*records[n].part], one_line.of_staff);
  return out;
}

// Builds the map for the whole page first and cuts it to the partition's band last. Gives nothing
// when no note and no layer is left.
std::optional<InkMap> page_ink_map(const PageRunContext& context, const musicxml::Score& score,
                                   std::optional<std::size_t> partition,
                                   const std::optional<std::vector<UnpitchedRecord>>& unpitched,
                                   const std::vector<music::VoiceSlot>* tracks) {
  const PageFrame frame = page_frame_of(context.input, context.run);
  InkMap map = base_ink_map(score, frame, 1, context.run.page_file);
  const staff::StaffPage& staves = context.input.staff_page;
  // Without page text the text layer stays empty.
  const page_text::PageTextResult* text =
      context.text_active && context.applied_text.state ? &context.applied_text.state->page.result : nullptr;
  InkLayerInput input = ink_layers_of_page(staves.fragments, staves.bar_lines, staves.clefs, staves.physical_staffs,
                                           staves.systems, text);
  if (unpitched && !unpitched->empty()) place_unpitched(input, *unpitched);
  input.score = &score;
  input.tracks = tracks;
  build_ink_map(map, input, frame, 1);
  // No partition, or an index past the list, keeps the ink of the whole page.
  if (partition && *partition < context.partitions.size()) {
    const staff::HeadingPartition& p = context.partitions[*partition];
    const auto [top, bottom] = band_between_staffs(context.systems_for_decode, p.first_system, p.last_system);
    keep_ink_in_band(map, top, bottom);
  }
  // Tested after the cut, so a partition whose band holds no ink yields no map even if the rest of
  // the page has some.
  const bool layers_empty = map.staves.empty() && map.barlines.empty() && map.clefs_keys.empty() && map.text.empty() &&
                            map.bars.empty() && map.systems.empty();
  if (map.notes.empty() && layers_empty) return std::nullopt;
  return map;
}

// Returns the page text after transposition; the fragment number only serves to name the debug
// dump.
std::string transpose_for_run(std::string xml, const PageRun& run, std::size_t fragment) {
  const config::MusicXmlOptions& o = run.options.musicxml;
  // The capo is clamped before the check so that a huge value never wraps to a valid fret.
  score::transpose::TransposedPage t = score::transpose::transpose_page(
      std::move(xml), o.transpose_for, static_cast<std::uint32_t>(std::min<std::uint64_t>(o.capo, 255)),
      o.label_transposition);
  // The dump needs both a debug directory and a record from the transposition. A file that cannot
  // be opened is passed over silently, but a failure to create the directory throws.
  if (run.debug_output_dir && t.record) {
    std::filesystem::create_directories(*run.debug_output_dir);
    std::ofstream out(*run.debug_output_dir / numbered_dump_name("11_2_transpose", fragment), std::ios::binary);
    out << *t.record;
  }
  // The explicit move is needed because a member of a local is not moved implicitly on return;
  // without it the whole page text would be copied.
  return std::move(t.text);
}

}  // namespace kyv::pipeline
