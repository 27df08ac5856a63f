#pragma once
// The merged parts filled with music: every page's measures appended by part
// position, short parts padded with whole-bar rests so that all parts stay in
// step, widths in page 1's scale, one bar-number record per merged measure,
// bars cut at a system break joined; and at the end one bar-number sequence
// for the whole piece.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "musicxml/merge/merge_numbers.hpp"
#include "musicxml/merge/merge_report.hpp"
#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// "[", the counts in decimal joined by ", ", "]".
std::string list_text(const std::vector<std::uint64_t>& counts);

struct BarNumberRecord {
  std::int64_t number = 0;  // the printed bar number, 0 when none
  bool keep = false;        // the final numbering takes it

  friend bool operator==(const BarNumberRecord&, const BarNumberRecord&) = default;
};

struct PageStart {
  std::uint64_t first_measure = 0;  // the page's first measure in the merged parts
  std::uint64_t page = 0;           // from 0

  friend bool operator==(const PageStart&, const PageStart&) = default;
};

// What the assembly hands on to the passes after it.
struct MeasureAssembly {
  std::vector<std::optional<std::int64_t>> first_divisions;  // per merged part
  std::vector<BarNumberRecord> bar_numbers;                  // per merged measure, after the joins
  std::vector<std::vector<bool>> padding;                    // per merged part, per measure
  std::vector<bool> starts_with_padding;                     // per merged part
  std::vector<PageStart> page_starts;                        // per page with parts, before the joins
  std::vector<std::uint64_t> joined;                         // from join_cut_bars
};

// The bar numbers the first of the page's longest parts prints, when each of
// its measures prints one (1 to 18 digits); none otherwise.
std::optional<std::vector<std::int64_t>> printed_bar_numbers(const std::vector<const xml::Element*>& parts);

// Whether the final numbering keeps a page's printed numbers: by the page's
// provenance code when it has one of 1 to 3, else when they are not simply
// 0 or 1 counting up.
bool keeps_printed_numbers(const std::optional<std::vector<std::int64_t>>& numbers,
                           std::optional<std::int32_t> provenance);

// A measure width in tenths of another scale: rescaled when it reads as a
// finite decimal number, else as it was.
std::string rescaled_width(const std::string& width, double factor);

// Pads every merged part that holds fewer than `target` measures with
// whole-bar rests of the length the other parts or its own time signature
// give; `before` holds each part's measures before the page. Returns the
// number of padding measures.
std::uint64_t pad_parts(xml::Element& merged, std::size_t target, const std::vector<std::uint64_t>& before,
                        MeasureAssembly& assembly);

// Appends every page's measures to the merged parts by part position (the
// merged parts hold none yet), with the padding, the records, one report line
// per page, and the bar joins. `structure_settled` is set when part matching
// or the document tracks settled the pages' part structure.
MeasureAssembly assemble_measures(xml::Element& merged, const std::vector<xml::Element>& pages,
                                  const std::vector<std::uint64_t>& page_part_counts,
                                  const std::vector<ScalingRatio>& page_scales,
                                  const std::vector<std::int32_t>& bar_number_provenance, bool structure_settled,
                                  std::vector<std::string>& messages);

// Every measure's final "number": one sequence shared by the parts, 0 after a
// pickup, the kept printed numbers taken over; "implicit" only on each
// part's first measure.
void number_bars(xml::Element& merged, const std::vector<BarNumberRecord>& records,
                 const std::vector<std::int32_t>& bar_number_provenance);

// After the numbering: one report line for each page whose kept printed
// numbers do not run on from the bars before it (bars lost or added in the
// reading, or a cut in the print), so the user can look there.
void note_bar_number_disagreements(const xml::Element& merged, const MeasureAssembly& assembly,
                                   std::vector<std::string>& messages, std::vector<BarNumberBreak>& breaks);

}  // namespace kyv::musicxml::merge
