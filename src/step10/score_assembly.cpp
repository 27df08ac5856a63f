/*
 * Runs a page's streams through a fixed chain: tracks and octave shifts first, then bracket bars
 * dropped, voices joined, senza-misura bars cut, and graces filled and promoted. Each stage works
 * on the streams the one before returned, often by move, so anything a later stage needs is copied
 * or snapshotted before the hand-over. A track names its staves by one running number over all
 * systems, and the per-staff lists built here follow that same order.
 */
#include "step10/score_assembly.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "music/meter.hpp"
#include "music/triplets.hpp"
#include "music/voice_assembly.hpp"
#include "step10/tracks/editorial_bracket_bars.hpp"
#include "step10/senza/grace_fill.hpp"
#include "step10/senza/senza_cut.hpp"
#include "step10/tracks/track_evidence.hpp"

namespace kyv::step10 {

namespace {

void print(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
}

// A track holds one slot per system, so the first track's length stands for the page; without
// tracks the count is 0.
std::size_t system_count(const TracksAssignment& tracks) { return tracks.empty() ? 0 : tracks.front().size(); }

music::MeterRules score_meter_rules() {
  music::MeterRules rules;
  rules.reads_senza_misura = music::reads_senza_misura;
  rules.page_section_medians = music::page_section_medians;
  rules.meter_of_length = music::meter_of_length;
  return rules;
}

}  // namespace

std::vector<std::int32_t> octave_shifts_of_tracks(const Systems& systems, const TracksAssignment& tracks) {
  std::vector<std::int32_t> staff_shifts;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) staff_shifts.push_back(s.octave_shift);
  std::vector<std::int32_t> out;
  out.reserve(tracks.size());
  for (const VoiceSlot& track : tracks) {
    std::size_t n = 0, shifted = 0;
    for (const std::optional<std::size_t>& e : track) {
      // An empty slot or an index past the page's staves is left out of both counts, so it cannot
      // weigh against a shift.
      if (!e || *e >= staff_shifts.size()) continue;
      ++n;
      if (staff_shifts[*e] != 0) ++shifted;
    }
    // One shifted staff of two gives 2 * 1 >= 2, hence -1; one of three gives 2 >= 3, hence 0.
    // Without the n >= 1 test a track with no counted staff would pass as 0 >= 0 and be shifted.
    out.push_back(n >= 1 && 2 * shifted >= n ? -1 : 0);
  }
  return out;
}

VocalTenorLayout vocal_tenor_layout(const Streams& streams, const TracksAssignment& tracks,
                                    std::vector<std::int32_t> shifts, const std::vector<bool>& printed_eight,
                                    bool log) {
  static constexpr std::array<const char*, 6> kLayout = {"clef_G2", "clef_G2", "clef_G2",
                                                         "clef_F4", "clef_G2", "clef_F4"};
  if (streams.size() < kLayout.size()) return {std::move(shifts), {}};
  std::vector<std::optional<std::string>> clefs;
  for (const music::SymbolStream& stream : streams) {
    // The first clef decides, so a clef change later in the stream has no effect. A stream without
    // a clef gets an empty entry, which matches no place of the layout.
    const auto clef = std::find_if(stream.begin(), stream.end(),
                                   [](const music::EncodedSymbol& s) { return s.rhythm.starts_with("clef"); });
    clefs.push_back(clef == stream.end() ? std::nullopt : std::optional<std::string>(clef->rhythm));
  }
  bool matched = false;
  // Every start is tried, so a page with several such runs has each one's tenor judged; twelve
  // streams give the starts 0 to 6.
  for (std::size_t j = 0; j + kLayout.size() <= streams.size(); ++j) {
    bool match = !tracks.empty();
    for (std::size_t i = 0; match && i < kLayout.size(); ++i) match = clefs[j + i] && *clefs[j + i] == kLayout[i];
    const std::size_t tenor = j + 2;
    if (!match || tenor >= printed_eight.size() || !printed_eight[tenor]) continue;
    matched = true;
    // The shift belongs to the whole track, so one matching staff moves the track on every system,
    // overriding the share of shifted staves counted before.
    for (std::size_t t = 0; t < std::min(tracks.size(), shifts.size()); ++t)
      if (std::any_of(tracks[t].begin(), tracks[t].end(), [&](const auto& e) { return e && *e == tenor; }))
        shifts[t] = -1;
  }
  std::vector<std::string> lines;
  if (matched && log) lines.emplace_back("vocal_tenor layout: G2,G2,G2,F4,G2,F4 → tenor octave_shift=-1");
  return {std::move(shifts), std::move(lines)};
}

AssembledScore assemble_score(const Streams& streams, const Systems& systems,
                              const std::vector<std::optional<std::string>>& labels,
                              const std::vector<std::size_t>& lyric_crops, const std::vector<TrackEvidence>& carried,
                              const NamingInput& naming, const Step10Context& context) {
  const config::Step10Options& o = *context.options;
  const config::Step10Diagnostics& d = *context.diagnostics;
  const LadderSwitches switches = ladder_switches(o);
  AssembledScore out;

  const CarriedEvidence carry = split_carried_evidence(carried);
  PageEvidence evidence = gather_track_evidence(systems, streams, labels, lyric_crops);
  // The assignment and the records for the next page are both derived from the same carried
  // records and evidence, which is why the evidence is not moved out until the end.
  TracksAssignment tracks = assign_tracks_for_page(carry.staves, evidence, switches);
  out.track_records = carry_for_next_page(carry.staves, evidence, switches);
  out.tracks_result = tracks_result(evidence, tracks);
  out.tracks_result.voice_names = track_voice_names(evidence, tracks, o.track_soloist);

  std::vector<bool> printed_eight;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) printed_eight.push_back(s.octave_printed_eight);
  VocalTenorLayout tenor =
      vocal_tenor_layout(streams, tracks, octave_shifts_of_tracks(systems, tracks), printed_eight, d.vocal_tenor_debug);
  print(tenor.log_lines);
  out.octave_shifts = std::move(tenor.octave_shifts);

  if (naming.systems) {
    PercussionTracks percussion =
        assign_percussion_tracks(carry.percussion, percussion_evidence(*naming.systems, naming.labels));
    out.named_tracks = std::move(percussion.slots);
    // Appended after the staff records are in place, which keeps the percussion records last in
    // the carry.
    out.track_records.insert(out.track_records.end(), percussion.carry.begin(), percussion.carry.end());
  }

  std::vector<music::BarSnapshot> snapshots;
  snapshots.push_back(music::bars_of_streams("decode", streams, tracks));
  BracketBarsDropped dropped = drop_editorial_bracket_bars(streams, systems, tracks, d.editorial_bracket_debug);
  print(dropped.messages);
  snapshots.push_back(music::bars_of_streams("drop_bracket_bar_lines", dropped.streams, tracks));

  std::vector<bool> ten_line;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) ten_line.push_back(s.grand_staff);
  const config::CleanupOptions& cleanup = *context.cleanup;
  music::VoiceAssembly voices =
      music::assemble_voices(dropped.streams, tracks, ten_line, context.musicxml->meter_changes, cleanup,
                             *context.cleanup_diagnostics, score_meter_rules());
  print(voices.messages);
  const bool senza = voices.senza_misura;

  // Saved before cut_voices takes the voices by move. The condition covers both later readers,
  // confirm_cuts and respell_senza_bars, so a new reader of the uncut voices must be added to it
  // as well.
  std::optional<Streams> uncut;
  if (senza && (o.senza_cut_triplets || o.senza_cut_even)) uncut = voices.voices;
  senza_cut::SenzaResult cut =
      senza_cut::cut_voices(std::move(voices.voices), systems, senza, d.senza_cut_debug, o.senza_cut_by_heads);
  print(cut.lines);
  Streams page_voices = std::move(cut.voices);
  if (senza && o.senza_cut_even) {
    senza_cut::SenzaResult confirmed =
        senza_cut::confirm_cuts(std::move(page_voices), d.senza_cut_debug, o.senza_cut_echo, *uncut);
    print(confirmed.lines);
    page_voices = std::move(confirmed.voices);
  }
  // Runs after the confirmation, so what is respelled is the cut that was kept, set beside the
  // uncut voice of the same index.
  if (senza && o.senza_cut_triplets)
    for (std::size_t i = 0; i < std::min(page_voices.size(), uncut->size()); ++i) {
      music::StreamWithLines respelled = music::respell_senza_bars((*uncut)[i], std::move(page_voices[i]), cleanup);
      print(respelled.lines);
      page_voices[i] = std::move(respelled.stream);
    }
  const std::size_t systems_of_page = system_count(tracks);
  // Taken now because grace_fill::run receives page_voices by move; it joins the list further
  // down, after the voice assembly passes, to keep the snapshots in stage order.
  music::BarSnapshot confirmed_snapshot =
      music::bars_of_system_streams("confirm_senza_cuts", page_voices, systems_of_page);

  StreamsAndLines filled = grace_fill::run(std::move(page_voices), o.grace_fill);
  print(filled.log_lines);
  out.senza_misura = senza;
  out.voices = promote_graces(std::move(filled.streams), systems);

  // Of the voice assembly result just the voices have been moved away so far; its messages, passes
  // and bar length are still intact here.
  out.log_lines = std::move(voices.messages);
  for (music::BarSnapshot& s : voices.passes) snapshots.push_back(std::move(s));
  snapshots.push_back(std::move(confirmed_snapshot));
  snapshots.push_back(music::bars_of_system_streams("promote_graces", out.voices, systems_of_page));
  out.snapshots = std::move(snapshots);
  out.voice_extra = voices.bar_length;
  if (!evidence.empty()) out.evidence = std::move(evidence);
  out.tracks = std::move(tracks);
  // Copied from out.tracks, since the local tracks was moved from on the line before.
  out.tracks_copy = out.tracks;
  return out;
}

}  // namespace kyv::step10
