/*
 * Settles the printed numbers of a whole collection after its pages have been read one by one.
 * collection_numbering first lets chain_over_numbers rewrite the bar numbers inside the segments'
 * MusicXML, then builds a heading reading for each piece, collects the spans where print and count
 * disagree on each sheet, and last looks for one offset between sheet index and printed page
 * number. Segments must arrive in page order, as each prediction comes from the segment before.
 */
#include "pipeline/page_text/collection_numbers.hpp"

#include <cstdio>

#include "pipeline/page_text/marks/bar_numbers.hpp"
#include "pipeline/page_text/marks/folios.hpp"
#include "pipeline/page_text/queries.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace {

using LL = long long;

// last printed bar + 1 + shift, when the numbering has a last bar.
std::optional<std::int64_t> next_bar(const bar_number::Numbering& numbering, std::int64_t shift) {
  const auto [has, last] = last_bar_number(numbering);
  if (!has) return std::nullopt;
  return last + shift + 1;
}

// The one printed number a page not numbered by its own numbers can go by:
// its only one within reach.
std::optional<bar_number::Anchor> lone_anchor(const bar_number::Numbering& n) {
  // The checks on counted let the caller index it with the anchor's system, and with 0, without
  // testing again.
  const std::vector<bar_number::Anchor> anchors = bar_number::anchors_in_reach(n.anchors, n.counted);
  if (anchors.size() != 1 || n.counted.empty() || anchors[0].system >= n.counted.size()) return std::nullopt;
  return anchors[0];
}

}  // namespace

// Compares neighbouring anchors only, so each span names the two systems between which the
// numbering slips. Every anchor's system must be an index into counted.
std::vector<DisagreementSpan> anchor_disagreements(const std::vector<bar_number::Anchor>& anchors,
                                                   const std::vector<std::int64_t>& counted) {
  std::vector<DisagreementSpan> spans;
  if (anchors.size() < bar_number_thresholds().min_anchors || !bar_number::anchors_vouch(anchors, counted))
    return spans;
  for (std::size_t i = 1; i < anchors.size(); ++i) {
    const bar_number::Anchor& a = anchors[i - 1];
    const bar_number::Anchor& b = anchors[i];
    // Positive when the print runs ahead of the count. Printed 1 then 11 over counted 1 then 10
    // gives 10 - 9 = 1 bar.
    const std::int64_t bars = (b.printed - a.printed) - (counted[b.system] - counted[a.system]);
    if (bars != 0) spans.push_back({a.system, b.system, bars});
  }
  return spans;
}

void chain_over_numbers(const config::PageTextDiagnostics& diagnostics, std::vector<DocumentNumber>& numbers) {
  const bool debug = diagnostics.bar_numbers_debug;
  for (DocumentNumber& piece : numbers) {
    // Declared inside the loop so that no prediction carries over from one piece to the next. It
    // shapes only the debug line; the shift comes from the anchor alone.
    std::optional<std::int64_t> prediction;
    for (NumberSegment& segment : piece.segments) {
      const bar_number::Numbering& n = segment.numbering;
      if (!segment.numbered) {
        prediction.reset();
        continue;
      }
      if (n.offset) {
        prediction = next_bar(n, 0);
        continue;
      }
      const std::optional<bar_number::Anchor> anchor = lone_anchor(n);
      if (!anchor) {
        prediction.reset();
        continue;
      }
      // A lone printed number numbers the page as printed. Where the page
      // before predicts another first bar, the merge reports the page that
      // does not run on, so the disagreement reaches the user instead of
      // shifting every later bar from the print.
      const std::int64_t shift = anchor->printed - n.counted[anchor->system];
      // With 25 printed over a system counted as starting at 21, the shift is 4, and a page
      // counted from 1 then starts at bar 5.
      const std::int64_t first = n.counted[0] + shift;
      const bool predicted = prediction.has_value();
      // Meaningful only with a prediction; without one it is -1, and the choice below stops at its
      // first test.
      const std::int64_t runs_to = prediction.value_or(0) - 1;
      const char* why = !predicted             ? "printed"
                        : first == runs_to + 1 ? "chained"
                                               : "printed, the page before predicts another bar";
      // A shift of 0 needs no rewriting, so the MusicXML is not even parsed.
      bool moved = shift == 0;
      if (first >= 0 && shift != 0) {
        score::musicxml_model::Document document = score::musicxml_model::Document::parse(segment.musicxml);
        // The segment's text is replaced only after the renumbering succeeds, so a refusal leaves
        // it as it was.
        if (document.renumber_measures([d = shift](std::int64_t m) { return m + d; })) {
          bar_number::mark_pickup(document);
          segment.musicxml = document.text();
          moved = true;
        }
      }
      if (!moved || first < 0) {
        if (debug)
          std::fprintf(stderr, "bar-numbers: page %zu systems [%zu, %zu] lone anchor %lld -> counted (%s)\n",
                       static_cast<std::size_t>(segment.page), static_cast<std::size_t>(segment.first_system),
                       static_cast<std::size_t>(segment.last_system), static_cast<LL>(anchor->printed),
                       first < 0 ? "a bar before it would be numbered below 0" : "its bars are not plain numbers");
        prediction.reset();
        continue;
      }
      if (debug) {
        const std::string before =
            predicted ? "the page before runs to " + std::to_string(runs_to) : "no anchored page before it";
        std::fprintf(stderr, "bar-numbers: page %zu systems [%zu, %zu] lone anchor %lld -> %s, offset %+lld (%s)\n",
                     static_cast<std::size_t>(segment.page), static_cast<std::size_t>(segment.first_system),
                     static_cast<std::size_t>(segment.last_system), static_cast<LL>(anchor->printed), why,
                     static_cast<LL>(shift), before.c_str());
      }
      // The numbering still holds the unshifted bars, hence the shift is added here: a last bar of
      // 30 with shift 4 predicts 35.
      prediction = next_bar(n, shift);
    }
  }
}

CollectionNumbering collection_numbering(const config::PageTextOptions&, const config::PageTextDiagnostics& diagnostics,
                                         const std::vector<SheetNumbering>& sheets,
                                         std::vector<DocumentNumber>& numbers) {
  CollectionNumbering out;
  if (!numbers.empty()) {
    chain_over_numbers(diagnostics, numbers);
    for (const DocumentNumber& piece : numbers) {
      if (!piece.has_lines) {
        // An empty reading keeps readings in step with numbers, one entry for each piece.
        out.readings.emplace_back();
        continue;
      }
      std::vector<CollectionPageLine> lines;
      for (const OtherLine& line : piece.lines) lines.push_back({line, piece.page});
      out.readings.push_back(
          number_heading(piece.page, lines, piece.bounds[0], piece.bounds[1], piece.bounds[2], piece.bounds[3]));
    }
  }

  for (const SheetNumbering& sheet : sheets) {
    BarNumberDisagreementRecord record{sheet.page, {}, {}};
    for (const NumberingBand& band : sheet.bands) {
      const std::vector<DisagreementSpan> spans = anchor_disagreements(band.numbering.anchors, band.numbering.counted);
      if (spans.empty()) continue;
      // Copied by value, because systems are counted within the band and become sheet-wide only in
      // the record: system 1 of a band starting at 3 is recorded as 4. The spans were found
      // earlier, while the indices still matched counted.
      for (bar_number::Anchor a : band.numbering.anchors) {
        a.system += band.first_system;
        record.anchors.push_back(a);
      }
      for (DisagreementSpan s : spans) {
        s.first_system += band.first_system;
        s.second_system += band.first_system;
        record.spans.push_back(s);
      }
    }
    if (!record.spans.empty()) out.disagreements.push_back(std::move(record));
  }

  std::vector<FolioPair> pairs;
  std::string pairs_text;
  bool signed_ok = true;
  for (const SheetNumbering& sheet : sheets) {
    if (!sheet.folio_read) continue;
    // Cast to unsigned, -1 would become a huge number, so one negative value rules out the chain
    // for all sheets. The pair is still added for the debug line.
    if (sheet.page < 0 || sheet.folio < 0) signed_ok = false;
    pairs.emplace_back(static_cast<std::uint64_t>(sheet.page), static_cast<std::uint64_t>(sheet.folio));
    if (!pairs_text.empty()) pairs_text += ' ';
    pairs_text += std::to_string(sheet.page) + ":" + std::to_string(sheet.folio);
  }
  const std::optional<std::int64_t> offset = signed_ok ? folio_chain_offset(pairs) : std::nullopt;
  // The temporary string behind c_str lives until the whole fprintf call ends, so the pointer
  // holds while it prints.
  if (page_numbers_debug(diagnostics))
    std::fprintf(stderr, "page-numbers: %zu sheet(s) read [%s] -> %s\n", pairs.size(), pairs_text.c_str(),
                 offset ? ("one offset, " + std::to_string(*offset)).c_str() : "no chain, the sheet index stands");
  // One entry for each sheet, in the same order. Without a common offset even folios that were
  // read stay empty.
  out.folios.assign(sheets.size(), std::nullopt);
  if (offset) {
    for (std::size_t i = 0; i < sheets.size(); ++i)
      if (sheets[i].folio_read) out.folios[i] = sheets[i].folio;
    out.folio_offset = offset;
  }
  return out;
}

}  // namespace kyv::pipeline::page_text
