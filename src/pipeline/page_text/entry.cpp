/*
 * Takes a page's text from its reading to finished MusicXML, with run_page_text first and
 * apply_page_text after it. The first obtains the reading, fills the shape's derived fields and
 * runs the role ladder. The second sends the MusicXML through two stages that work on strings,
 * then parses it once and lets a row of writers edit that one document. apply_page_text_band is a
 * shorter route for a run of systems, working on cut-down copies of the reading, the staves and
 * the note-head mask.
 */
#include "pipeline/page_text/entry.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "pipeline/page_text/marks/bar_cuts.hpp"
#include "pipeline/page_text/marks/bar_numbers.hpp"
#include "pipeline/page_text/lyrics/binding.hpp"
#include "pipeline/page_text/marks/directions.hpp"
#include "pipeline/page_text/reading/candidates.hpp"
#include "pipeline/page_text/marks/folios.hpp"
#include "pipeline/page_text/marks/hairpins.hpp"
#include "pipeline/page_text/marks/hand_marks.hpp"
#include "pipeline/page_text/words/language.hpp"
#include "pipeline/page_text/words/lexicon.hpp"
#include "pipeline/page_text/words/lexicon_choice.hpp"
#include "pipeline/page_text/base/note_columns.hpp"
#include "pipeline/page_text/marks/octave_lines.hpp"
#include "pipeline/page_text/reading/pass.hpp"
#include "pipeline/page_text/queries.hpp"
#include "pipeline/page_text/base/registry.hpp"
#include "pipeline/page_text/roles/role_ladder.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/roles/sung_slots.hpp"
#include "pipeline/page_text/marks/tempo_directions.hpp"
#include "pipeline/page_text/marks/tuplets.hpp"
#include "pipeline/page_text/lyrics/underlay.hpp"
#include "pipeline/page_text/roles/score_text.hpp"
#include "score/document.hpp"
#include "staff/base/records.hpp"

namespace kyv::pipeline::page_text {

PageTextResult run_page_text_settled(const config::PageTextOptions& options,
                                     const config::PageTextDiagnostics& diagnostics, PageTextEngine& engine,
                                     const Array3<std::uint8_t>& image, const Array2<std::uint8_t>& mask,
                                     const PageShape& shape, const std::string& models_dir, const LinedAhead* ahead) {
  for (int run = 0; run < 2; ++run) {
    // A fresh result for each run keeps anything an unsettled pass has gathered out of the next
    // one.
    PageTextResult result;
    if (run_page_text_pass(options, diagnostics, engine, image, mask, shape, models_dir, result, ahead)) return result;
  }
  throw std::runtime_error("page-text language probe did not settle");
}

namespace {

// Prints one line to stderr for each staff that has a column list. Positions marked u are
// distances from the staff's left edge in staff units: with the edge at 100 and a unit of 10, a
// column at 135 prints as 3.5u.
void trace_entry_xs(const PageShape& shape, const std::vector<std::vector<double>>& column_xs) {
  for (std::size_t i = 0; i < shape.staffs.size() && i < column_xs.size(); ++i) {
    const StaffGeom& g = shape.staffs[i];
    // A staff without a positive unit is measured in plain pixels, which avoids a division by
    // zero.
    const double u = g.unit > 0.0 ? g.unit : 1.0;
    std::fprintf(stderr, "page-text entry: staff %zu x0=%.1f unit=%.2f entry=", i, g.left, g.unit);
    const std::optional<double> entry = i < shape.entry_xs.size() ? shape.entry_xs[i] : std::nullopt;
    if (entry)
      std::fprintf(stderr, "%.1f (%.1fu)", *entry, (*entry - g.left) / u);
    else
      std::fprintf(stderr, "none");
    std::fprintf(stderr, " columns=");
    // Sorted on a copy, because the caller's columns are read-only here; the three leftmost are
    // printed.
    std::vector<double> xs = column_xs[i];
    std::sort(xs.begin(), xs.end());
    for (std::size_t k = 0; k < xs.size() && k < 3; ++k)
      std::fprintf(stderr, "%s%.1fu", k == 0 ? "" : ",", (xs[k] - g.left) / u);
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

PageTextPage run_page_text(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                           PageTextEngine& engine, std::future<PageTextResult>* pending,
                           const Array3<std::uint8_t>& image, const Array2<std::uint8_t>& mask, PageShape& shape,
                           const std::string& models_dir, double page_width, const Array2<std::uint8_t>* notehead_mask,
                           const LinedAhead* ahead) {
  PageTextResult reading;
  if (pending && pending->valid()) {
    // The future leaves the slot before the wait, so the slot is empty even when get() throws, and
    // a later call with the same slot runs the pass itself.
    std::future<PageTextResult> taken = std::move(*pending);
    reading = taken.get();
  } else {
    reading = run_page_text_settled(options, diagnostics, engine, image, mask, shape, models_dir, ahead);
  }
  PageTextPage page;
  page.staff_geoms = shape.staffs;
  page.staff_kinds = shape.staff_kinds;
  page.caption_capitals = rule_enabled(options, "caption_capitals");
  // The sung flags and the entry columns go into the shape before the role ladder, which is handed
  // that shape. Without a note-head mask the entry columns stay as the caller left them.
  shape.sung = sung_staff_flags(reading, shape);
  if (notehead_mask) {
    const std::vector<std::vector<double>> xs =
        column_xs_by_staff(notehead_columns_by_staff(*notehead_mask, shape.staffs));
    shape.entry_xs = label_column_xs(xs, shape.staffs);
    if (diagnostics.debug && !shape.staffs.empty()) trace_entry_xs(shape, xs);
  }
  run_role_ladder(options, reading, shape, page_width);
  // The reading is moved away here, so the folio search below has to use page.result.
  page.result = std::move(reading);
  print_lexicon_choice(options, models_dir, canonical_page_language(options));
  // With no folio found, printed_page stays unset.
  if (const std::optional<std::int64_t> folio = page_folio(diagnostics, page.result, page.staff_geoms))
    page.printed_page = static_cast<std::uint64_t>(*folio);
  return page;
}

void require_page_text_files(const config::PageTextOptions& options, const std::string& models_dir) {
  check_page_text_files(options, models_dir, page_language(options));
}

std::vector<std::pair<std::string, std::string>> dump_file_list(const std::string& bind_trace) {
  std::vector<std::pair<std::string, std::string>> files;
  // An empty trace adds no entry, and with an empty list write_dump_files does not even make the
  // directory.
  if (!bind_trace.empty()) files.emplace_back(kBindTraceJson, bind_trace);
  return files;
}

std::shared_ptr<const Lexicon> page_lexicon(const config::PageTextOptions& options, const std::string& models_dir) {
  const std::string language(canonical_page_language(options));
  const std::string lexicon_lang = lexicon_language(options, models_dir, language);
  // The lexicon's language is looked up separately from the page's and forms part of the key, so
  // lexicons of two languages under one session prefix do not share a key.
  const std::string key = page_session_key_prefix(options, models_dir) + kKeySeparator + lexicon_lang;
  return shared_lexicon(options, models_dir, key, lexicon_lang);
}

// The try block spans the whole body, so any std::exception from the language lookup, the key or
// the load ends here.
void load_page_lexicon_ahead(const config::PageTextOptions& options, const std::string& models_dir) try {
  (void)page_lexicon(options, models_dir);
} catch (const std::exception&) {
  // The page that needs the lexicon tries again and reports the failure.
}

// The order is fixed by the form of the data: the underlay and score text take and return a
// string, while the later writers share one parsed document. A new step that works on the string
// belongs before the parse, since the string is overwritten from the document at the end.
PageTextPage apply_page_text(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                             std::string& musicxml, PageTextPage page, const Array2<std::uint8_t>& notehead_mask,
                             const PageShape& shape, const Array3<std::uint8_t>* image, double page_width,
                             const std::string& models_dir, const PagePartRecords& parts) {
  namespace mx = score::musicxml_model;
  const std::shared_ptr<const Lexicon> lexicon = page_lexicon(options, models_dir);

  std::vector<BindTraceBar> trace;
  musicxml = write_underlay(options, diagnostics, musicxml, page.result, notehead_mask, shape, lexicon.get(), trace,
                            parts.origins);
  // The trace is turned into JSON only when the underlay recorded bars in it.
  page.dump_files = dump_file_list(trace.empty() ? std::string() : bind_trace_json(trace));
  musicxml = assemble_score_text(options, std::move(musicxml), page.result, shape, page_width, parts);

  mx::Document document = mx::Document::parse(musicxml);
  // The bar positions are built from the parsed document and shared by the writers below, so the
  // optional facts are added before the first writer runs.
  PageBars bars(document, shape.bar_xs, page_counts(shape));
  if (options.lower_half_bars) bars.bars_from_above = page_bars_from_above(shape);
  // One cut is added per staff, in the order of shape.staffs, so the two lists can be read by the
  // same index.
  if (options.closing_cut)
    for (const StaffGeom& g : shape.staffs) bars.closing_cut.push_back(closing_bar_cut(g));

  // Without the page run's part origins no staff has a part of its own.
  const std::optional<std::vector<PartOrigin>>& origins = parts.origins;
  write_words_and_dynamics(document, page.result, notehead_mask, shape, &bars, origins);
  write_segno_directions(document, page.result, shape, &bars, origins, &notehead_mask);
  // The two hairpin options travel as bits of one flag word; with both off the writer gets 0.
  if (image && options.hairpins)
    write_hairpins(
        document, *image, notehead_mask, shape, bars, origins,
        (options.hairpin_two_parts ? kHairpinTwoParts : 0u) | (options.hairpin_by_lines ? kHairpinByLines : 0u));
  std::optional<std::vector<std::vector<double>>> column_xs;
  // The note columns are worked out on first use and kept, so a page on which no writer needs them
  // never pays for the mask scan. The optional tells "not yet computed" from "computed and empty".
  auto columns = [&]() -> const std::vector<std::vector<double>>& {
    if (!column_xs) column_xs = column_xs_by_staff(notehead_columns_by_staff(notehead_mask, shape.staffs));
    return *column_xs;
  };
  if (options.octave_lines) {
    // A result of its own holds only the octave-line tokens, which leaves page.result untouched
    // for the writers that follow.
    PageTextResult octave_texts;
    octave_texts.staffs = octave_line_tokens(page.result, shape.staffs);
    std::vector<OctaveMark> marks = octave_line_words(octave_texts, options.octave_next_system);
    // Dashes are looked for in the picture, so without an image the marks rest on the words alone.
    if (image && options.octave_dashes)
      marks = merge_octave_spans(std::move(marks), octave_line_dashes(octave_texts, *image, shape));
    if (!marks.empty())
      write_octave_shifts(document, shape, bars, marks, columns(), origins, options.octave_next_system);
  }
  if (options.hand_marks) {
    const std::vector<HandMark> marks = hand_mark_words(page.result, options.simile);
    if (!marks.empty()) write_hand_marks(document, shape, bars, marks, columns(), origins);
  }
  if (options.no_chord) {
    // No-chord marks share the type and the writer of the hand marks but have their own switch, so
    // either kind can be written without the other.
    const std::vector<HandMark> marks = no_chord_marks(page.result, shape);
    if (!marks.empty()) write_hand_marks(document, shape, bars, marks, columns(), origins);
  }
  if (options.tuplet_numeral) {
    const std::vector<TupletNumeral> numerals = tuplet_numerals(page.result);
    if (!numerals.empty()) write_tuplets(document, shape, numerals, columns(), origins);
  }
  // An empty list of page counts is passed on as "not given" rather than as a page with no
  // systems.
  const std::optional<std::vector<std::uint64_t>> given_page_counts =
      shape.page_staffs_per_system.empty() ? std::nullopt : std::optional(shape.page_staffs_per_system);
  write_tempo_directions(document, page.result, notehead_mask, shape, image, nullptr, &bars, given_page_counts,
                         {false, options.word_bracket_peel, options.tempo_next_system, options.tempo_words_side});
  // The bar-number step gets the document after the writers above have edited it, and its outcome
  // goes into page.numbering.
  bar_number::anchor_bar_numbers_page(options, diagnostics, document, page.result, shape.staffs, page_counts(shape),
                                      page.numbering);

  musicxml = document.text();
  // The caller's string and the record end up with the same text.
  page.musicxml = musicxml;
  return page;
}

float highest_top(const staff::MultiStaff& system) {
  // front() needs at least one staff, so a system without staves leaves early.
  if (system.staves.empty()) return 0.0f;
  float y = system.staves.front().min_y;
  for (const staff::Staff& s : system.staves) y = std::min(y, s.min_y);
  return y;
}

float lowest_bottom(const staff::MultiStaff& system) {
  if (system.staves.empty()) return 0.0f;
  float y = system.staves.front().max_y;
  for (const staff::Staff& s : system.staves) y = std::max(y, s.max_y);
  return y;
}

namespace {

// A row r lies in the band when top <= r < bottom.
void clear_outside_rows(Array2<std::uint8_t>& mask, float top, float bottom) {
  // Clears rows r0 up to but not including r1. The end is clamped to the mask, and a start at or
  // past the end does nothing, so limits beyond the last row do no harm.
  auto clear = [&](std::size_t r0, std::size_t r1) {
    r1 = std::min(r1, mask.rows);
    if (r0 < r1)
      std::fill(mask.data.begin() + static_cast<std::ptrdiff_t>(r0 * mask.cols),
                mask.data.begin() + static_cast<std::ptrdiff_t>(r1 * mask.cols), std::uint8_t{0});
  };
  // A band that ends at or above row 0 holds no rows. Leaving here also keeps a negative bottom
  // from being cast to an unsigned row number.
  if (bottom <= 0.0f) return clear(0, mask.rows);
  // Rounding up matches the band's half-open rule: with top 10.5 and bottom 20.5, rows 0 to 10 and
  // 21 onward are cleared, and rows 11 to 20 stay.
  if (top > 0.0f) clear(0, static_cast<std::size_t>(std::ceil(top)));
  clear(static_cast<std::size_t>(std::ceil(bottom)), mask.rows);
}

}  // namespace

// Neighbouring bands meet at one value: if system 2 ends at 300 and system 3 starts at 360, a band
// ending with system 2 and one starting with system 3 both get 330. As a band includes its top and
// excludes its bottom, no row falls in both.
std::pair<float, float> band_limits(const std::vector<staff::MultiStaff>& systems, std::size_t a, std::size_t b,
                                    double page_height) {
  const std::size_t n = systems.size();
  float top = 0.0f;
  if (a > 0 && a < n) top = (lowest_bottom(systems[a - 1]) + highest_top(systems[a])) / 2.0f;
  float bottom = static_cast<float>(page_height);
  // Written as b + 1 < n because n - 1 would wrap round for an empty list.
  if (b + 1 < n) bottom = (lowest_bottom(systems[b]) + highest_top(systems[b + 1])) / 2.0f;
  return {top, bottom};
}

// Cuts the page's reading, staves and mask down to the band, then runs the underlay, the words,
// segno and tempo writers and the bar-number step on the fragment. The page's record and mask are
// not changed.
PageTextPage apply_page_text_band(const config::PageTextOptions& options,
                                  const config::PageTextDiagnostics& diagnostics, std::string& fragment,
                                  const PageTextPage& page, const Array2<std::uint8_t>& notehead_mask,
                                  const PageShape& shape, const std::vector<staff::MultiStaff>& systems,
                                  const ShapeAux* aux, double page_height, std::size_t first, std::size_t last,
                                  const std::string& models_dir, const Array3<std::uint8_t>* image) {
  namespace mx = score::musicxml_model;
  PageTextPage band;
  band.printed_page = page.printed_page;
  band.caption_capitals = true;
  // Used when the band has no staves or no text: the fragment goes into the record as it came, and
  // numbering keeps its default.
  auto unchanged = [&]() -> PageTextPage {
    band.musicxml = std::move(fragment);
    fragment.clear();
    return std::move(band);
  };

  // Staff indices run over all the systems of the page, so the shape's own list is preferred; the
  // counted systems stand in when the shape has none.
  const std::vector<staff::MultiStaff>& page_systems = shape.systems ? *shape.systems : systems;
  std::vector<std::uint64_t> counts;
  std::vector<std::uint8_t> counted;
  for (std::size_t i = 0; i < page_systems.size(); ++i) {
    const staff::MultiStaff& system = page_systems[i];
    // The shape's staff count wins over the number of staff records; the latter serves for systems
    // the shape's list does not reach.
    counts.push_back(i < shape.page_staffs_per_system.size() ? shape.page_staffs_per_system[i] : system.staves.size());
    // A system counts as soon as one of its staves is not a one-line staff; a system without
    // staves does not.
    counted.push_back(std::any_of(system.staves.begin(), system.staves.end(),
                                  [](const staff::Staff& s) { return s.kind != staff::StaffKind::one_line; }));
  }
  // Turns system numbers among the counted systems into a half-open range of page-wide staff
  // indices, which the slices below rely on.
  const StaffRange range = band_staff_range(counts, counted, first, last);
  if (range.end == range.first || range.end > shape.staffs.size()) return unchanged();

  // The limits come from the counted systems, not page_systems, because first and last index that
  // list.
  const auto [top, bottom] = band_limits(systems, first, last, page_height);
  PageTextPage reading;
  reading.result.staffs = tokens_of_staff_range(page.result, range.first, range.end);
  reading.result.other = lines_in_band(page.result.other, top, bottom);
  if (reading.result.staffs.empty() && reading.result.other.empty()) return unchanged();
  reading.printed_page = page.printed_page;

  const auto from = shape.staffs.begin() + static_cast<std::ptrdiff_t>(range.first);
  // band_shape keeps only a span over these geometries, so the vector has to outlive it and must
  // not be resized.
  const std::vector<StaffGeom> geoms(from, shape.staffs.begin() + static_cast<std::ptrdiff_t>(range.end));
  reading.staff_geoms = geoms;
  const std::shared_ptr<const Lexicon> lexicon = page_lexicon(options, models_dir);

  // The rows are cleared in a copy, so note heads of other bands do not reach this band's writers
  // and the page's mask stays whole for its other users.
  Array2<std::uint8_t> mask = notehead_mask;
  clear_outside_rows(mask, top, bottom);
  PageShape band_shape{std::span<const StaffGeom>(geoms)};
  band_shape.bar_xs = bar_xs_by_staff(geoms, systems);
  band_shape.staffs_per_system = range.counts;
  band_shape.aux = aux;

  std::vector<BindTraceBar> trace;
  fragment = write_underlay(options, diagnostics, fragment, reading.result, mask, band_shape, lexicon.get(), trace);
  // The kinds are sliced only when the page's list reaches the end of the range; a shorter list
  // leaves the band without any.
  if (shape.staff_kinds.size() >= range.end)
    band_shape.staff_kinds.assign(shape.staff_kinds.begin() + static_cast<std::ptrdiff_t>(range.first),
                                  shape.staff_kinds.begin() + static_cast<std::ptrdiff_t>(range.end));
  reading.staff_kinds = band_shape.staff_kinds;

  mx::Document document = mx::Document::parse(fragment);
  // The bar lines need the band to start on a system's first staff and its
  // systems to hold the staves the range counts (a ten-line staff would
  // count twice; no staff record marks one yet).
  std::optional<PageBars> located;
  {
    // Walks whole systems until the staves passed reach the band's first staff. With systems of 2,
    // 3 and 3 staves, a band from staff 2 stops at system 1 with before equal to 2; a band from
    // staff 3 overshoots to 5, and the bars stay unlocated.
    std::uint64_t before = 0;
    std::size_t s = 0;
    while (s < page_systems.size() && before < range.first) before += page_systems[s++].staves.size();
    // The size test also guards the loop below, which indexes page_systems from s on.
    bool same = before == range.first && s + range.counts.size() <= page_systems.size();
    for (std::size_t k = 0; same && k < range.counts.size(); ++k)
      same = page_systems[s + k].staves.size() == range.counts[k];
    if (same) located.emplace(document, band_shape.bar_xs, band_shape.staffs_per_system);
  }
  // Without bar lines the writers place by the note columns.
  const PageBars bars = located ? std::move(*located) : PageBars{};
  write_words_and_dynamics(document, reading.result, mask, band_shape, &bars, std::nullopt);
  write_segno_directions(document, reading.result, band_shape, &bars, std::nullopt, &mask);
  // The third switch is fixed at false here, where apply_page_text passes tempo_next_system.
  write_tempo_directions(document, reading.result, mask, band_shape, image, nullptr, &bars, std::nullopt,
                         {false, options.word_bracket_peel, false, options.tempo_words_side});
  bar_number::anchor_bar_numbers_page(options, diagnostics, document, reading.result, geoms, range.counts,
                                      band.numbering);

  fragment = document.text();
  band.musicxml = fragment;
  return band;
}

// A directory that cannot be made throws and ends the call; trouble with a single file only prints
// a line, and the loop goes on.
void write_dump_files(const PageTextPage& page, const std::string& dir) {
  if (page.dump_files.empty()) return;
  std::filesystem::create_directories(dir);
  for (const auto& [name, text] : page.dump_files) {
    const std::filesystem::path path = std::filesystem::path(dir) / name;
    // Binary mode writes the text byte for byte, with no line-end translation, and an older file
    // of that name is emptied first.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // One test covers both a file that did not open and a write that put the stream into an error
    // state.
    if (!out) std::fprintf(stderr, "page-text: cannot write %s\n", path.string().c_str());
  }
}

}  // namespace kyv::pipeline::page_text
