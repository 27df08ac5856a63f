/*
 * Answers the page run's questions about a page's text from the shared AppliedPage record, and
 * writes that text into MusicXML fragments. The queries give empty results when `state` is null;
 * otherwise they reshape staves and parts into the forms the page-text functions take.
 * run_page_text_fragment changes the record: a whole-page run moves the page through
 * apply_page_text and stores what comes back, while a band run reads it and adds only its time.
 * The record sits behind a shared pointer, so this happens even through a const PageTextApplied.
 */
#include "pipeline/page_text_applied.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>

#include "pipeline/page_text/entry.hpp"
#include "pipeline/page_text/queries.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text/roles/singer_captions.hpp"
#include "pipeline/page_text/roles/sung_staffs.hpp"
#include "pipeline/page_text/roles/transposing_labels.hpp"

namespace kyv::pipeline::page_text {

std::vector<OtherLine> PageTextApplied::lines_in_band(float y0, float y1) const {
  if (!state) return {};
  return entries_in_band(state->page, y0, y1);
}

std::vector<std::optional<std::string>> PageTextApplied::step10_part_names(
    const std::vector<staff::MultiStaff>& systems) const {
  if (!state) return {};
  return page_part_names(state->page, systems);
}

std::vector<std::size_t> PageTextApplied::step10_lyric_crops(const std::vector<staff::MultiStaff>& systems) const {
  if (!state) return {};
  return lyric_token_counts(state->page, systems);
}

std::vector<std::optional<std::string>> PageTextApplied::step10_line_names(bool label_form) const {
  if (!state) return {};
  return text_rows(state->page, label_form);
}

// Builds one row of staves per system and one track per part, then copies each verdict into the
// flags in the order sung_staffs returns them.
std::vector<musicxml::SungFlags> PageTextApplied::sung_voice_slots(const config::PageTextDiagnostics& diagnostics,
                                                                   const std::vector<staff::MultiStaff>& systems,
                                                                   const std::vector<music::VoiceSlot>& parts) const {
  if (!state) return {};
  std::vector<std::vector<DetectedStaff>> detected;
  for (const staff::MultiStaff& system : systems) {
    std::vector<DetectedStaff>& row = detected.emplace_back();
    for (const staff::Staff& s : system.staves) row.push_back({staff_geom(s).top, s.grand_staff});
  }
  std::vector<std::vector<TrackItem>> tracks;
  for (const music::VoiceSlot& part : parts) {
    std::vector<TrackItem>& items = tracks.emplace_back();
    // An empty slot becomes index 0 with a false flag, so the flag has to be read before the
    // index: a part holding staff 2 and then nothing gives (2, true), (0, false).
    for (const std::optional<std::size_t>& n : part) items.push_back({n.value_or(0), n.has_value()});
  }
  std::vector<musicxml::SungFlags> out;
  for (const SungVerdict& v : sung_staffs(diagnostics, state->page.result, state->page.staff_geoms, detected, tracks))
    out.push_back({v.own, v.above, v.fused});
  return out;
}

namespace {

// Only runs of two or more marked staves stay marked.
std::vector<std::uint8_t> without_lone_marks(std::vector<std::uint8_t> marks) {
  std::vector<std::uint8_t> out(marks.size(), 0);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    // Neighbours are read from `marks`, not from `out`, so clearing one mark cannot clear the
    // next: 1, 0, 1, 1 becomes 0, 0, 1, 1.
    const bool before = i > 0 && marks[i - 1], after = i + 1 < marks.size() && marks[i + 1];
    out[i] = marks[i] && (before || after) ? 1 : 0;
  }
  return out;
}

// The measure of a stream at which its note number `notes_before` stands:
// the bar lines met before it (before the end when it has fewer notes).
std::uint64_t measure_at_note(const music::SymbolStream& stream, std::size_t notes_before) {
  std::uint64_t bars = 0;
  std::size_t note = 0;
  for (const music::EncodedSymbol& symbol : stream) {
    // The target is tested before it is counted, so a bar line directly in front of it is
    // included. With `notes_before` 2, the stream note, bar, note, bar, note stops at the third
    // note and gives 2.
    if (music::is_note_token(symbol.rhythm)) {
      if (note == notes_before) break;
      ++note;
    } else if (music::is_bar_line_token(symbol.rhythm)) {
      ++bars;
    }
  }
  return bars;
}

}  // namespace

// Turns singer captions into part labels, each tied to a part and to the measure where it starts.
// Staves are numbered straight through the systems, and that one number indexes `note_xs`, appears
// as `r.staff` and is looked up in `parts`, so all three must keep the same order.
CaptionSpans PageTextApplied::caption_spans(const std::vector<staff::MultiStaff>& systems,
                                            const std::vector<music::SymbolStream>& streams,
                                            const std::vector<music::VoiceSlot>& parts,
                                            const std::optional<std::pair<float, float>>& band) const {
  if (!state) return {};
  const PageTextPage& page = state->page;
  // Without a band the limits are huge but still finite as floats, so the label filter below can
  // run in both cases.
  const double lo = band ? band->first : -3e38, hi = band ? band->second : 3e38;
  const std::vector<OtherLine> lines = band ? page_text::lines_in_band(page.result.other, lo, hi) : page.result.other;

  // Part labels come from two places, the free lines and the staff crops; the crops are turned
  // into lines so that one band filter serves both.
  std::vector<OtherLine> labels;
  for (const OtherLine& l : page.result.other)
    if (l.role == Role::part_label) labels.push_back(l);
  for (const StaffToken& t : page.result.staffs)
    if (t.role == Role::part_label) labels.push_back(line_of_crop(t, Role::part_label));
  labels = page_text::lines_in_band(labels, lo, hi);

  std::vector<StaffGeom> geoms;
  std::vector<std::vector<double>> note_xs;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) {
      geoms.push_back(staff_geom(s));
      std::vector<double>& xs = note_xs.emplace_back();
      for (const staff::Note* n : s.get_notes()) xs.push_back(n->head.cx);
      // The binary search for a caption's position below needs the heads in ascending order.
      std::sort(xs.begin(), xs.end());
    }
  const std::vector<std::uint8_t> marks = without_lone_marks(page_text::no_role_marks(systems));
  const std::vector<SingerCaption> records = name_staffs_by_singer(lines, geoms, marks, labels, page.caption_capitals);
  // A page whose lines name a transposition gives no caption labels at all, even when singers were
  // found.
  if (records.empty() || labels_name_transposition(lines)) return {};

  CaptionSpans out;
  for (const SingerCaption& r : records) {
    if (r.singers.empty() && r.role.empty()) continue;
    // A staff that no part holds is filed under part 0.
    std::size_t part = 0;
    for (std::size_t p = 0; p < parts.size(); ++p)
      if (std::find(parts[p].begin(), parts[p].end(), std::optional<std::size_t>(r.staff)) != parts[p].end()) {
        part = p;
        break;
      }
    const std::vector<double>& xs = note_xs[r.staff];
    // Counts the heads strictly left of the caption: with heads at 10, 20 and 30 and a caption at
    // 20 the result is 1, so the label starts at the head at 20 itself.
    std::size_t before = static_cast<std::size_t>(std::lower_bound(xs.begin(), xs.end(), r.x) - xs.begin());
    // A single stream is counted through all staves in order, so the notes of the earlier staves
    // come first. With 5 and 4 notes on staves 0 and 1, a caption after 3 notes of staff 2 stands
    // at note 12.
    if (streams.size() == 1)
      for (std::size_t k = 0; k < r.staff; ++k) before += note_xs[k].size();
    musicxml::PartLabel label;
    // A part without a stream of its own gets measure 0.
    label.measure = part < streams.size() ? measure_at_note(streams[part], before) : 0;
    label.singers = r.singers;
    label.confirmed = r.named ? 1 : 0;
    label.short_text = r.role;
    label.staff = part;
    label.text = r.text;
    out.part_labels.push_back(std::move(label));
  }
  // Captions that name no one (a title or a composer line within reach of the
  // first staff) give no choir labels: those would turn a lone unnamed treble
  // line into two singers' parts.
  if (out.part_labels.empty()) return {};
  // One entry per system, holding its number of staves.
  for (const staff::MultiStaff& system : systems)
    out.choir_labels.push_back(static_cast<std::int64_t>(system.staves.size()));
  return out;
}

std::pair<float, float> fragment_band(const std::vector<staff::MultiStaff>& systems, std::size_t first,
                                      std::size_t last, std::size_t page_rows) {
  return band_limits(systems, first, last, static_cast<double>(page_rows));
}

std::string run_page_text_fragment(const config::PageTextOptions& options,
                                   const config::PageTextDiagnostics& diagnostics, std::string fragment_xml,
                                   const PageTextApplied& applied, const std::vector<staff::MultiStaff>& systems,
                                   const std::vector<std::vector<std::optional<double>>>& staff_tops, std::size_t first,
                                   std::size_t last, std::size_t page_rows, const PagePartRecords& parts,
                                   const std::optional<UnpitchedSlotMap>& unpitched_slots) {
  // Both the record and its notehead mask are needed; if either is absent the fragment goes back
  // unchanged and no time is counted.
  if (!applied.state) return fragment_xml;
  AppliedPage& s = *applied.state;
  if (!s.notehead_mask) return fragment_xml;
  const auto t0 = std::chrono::steady_clock::now();
  // `last` is inclusive: of three systems, 0 to 2 is the whole page and 0 to 1 is a band. An empty
  // system list also counts as the whole page.
  if (first == 0 && last + 1 >= systems.size()) {
    const double width = s.image ? static_cast<double>(s.image->cols) : 0.0;
    // The page's own shape stays as the pass built it; the writers read the
    // page run's tracks through a copy.
    PageShape shape = s.shape;
    // Empty staff tops or slots leave the values the shape already has.
    if (!staff_tops.empty()) shape.voice_map = staff_tops;
    if (unpitched_slots && !unpitched_slots->empty()) shape.unpitched_slots = unpitched_slots;
    // The page is moved out for the call and replaced by its result, so nothing may read `s.page`
    // in between. Later queries and bands see the page as this run left it.
    s.page = apply_page_text(options, diagnostics, fragment_xml, std::move(s.page), *s.notehead_mask, shape, s.image,
                             width, s.models_dir, parts);
    // Only a whole-page run writes dump files.
    if (s.dump_dir) write_dump_files(s.page, s.dump_dir->string());
  } else {
    // The page's record serves every band of the page, so it is only read.
    PageTextPage band =
        apply_page_text_band(options, diagnostics, fragment_xml, s.page, *s.notehead_mask, s.shape, systems,
                             s.shape.aux, static_cast<double>(page_rows), first, last, s.models_dir, s.image);
    fragment_xml = std::move(band.musicxml);
  }
  // Adds up over the fragments of the page.
  s.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return fragment_xml;
}

}  // namespace kyv::pipeline::page_text
