#pragma once
// The page-text writers that the writing step calls after the underlay and
// that are built with their own issues. Each leaves the page as it is:
//   the bar locator, bar_cut_candidates, closing_bar_cut, the words and
//   dynamics, segno, hairpin, octave, hand-mark, no-chord, tuplet and tempo
//   writers, and anchor_bar_numbers_page: issue 69.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "pipeline/page_text/records.hpp"
#include "pipeline/page_text/shape.hpp"

namespace kyv::score::musicxml_model {
struct Document;
}

namespace kyv::pipeline::page_text {

// The index through which the direction writers find the bar of a position.
struct BarLocator {
  std::vector<std::uint8_t> lower_half;             // per StaffGeom
  std::vector<std::optional<double>> closing_cuts;  // per StaffGeom
};
BarLocator bar_locator(const score::musicxml_model::Document& document, const PageShape& shape);
std::vector<std::uint8_t> bar_cut_candidates(std::size_t staff_geoms, const std::vector<std::size_t>& slots,
                                             const std::vector<std::uint8_t>& ten_line);
std::optional<double> closing_bar_cut(const StaffGeom& staff);

// The marks a writer places; an empty list means none.
struct PlacedMark {
  double x = 0.0, y = 0.0;
  std::string text;
};

void write_words_and_dynamics(score::musicxml_model::Document& document, const PageTextPage& page,
                              const Array2<std::uint8_t>& notehead_mask, const PageShape& shape,
                              const BarLocator& locator);
void write_segno_directions(score::musicxml_model::Document& document, const PageTextPage& page, const PageShape& shape,
                            const BarLocator& locator);
void write_hairpins(score::musicxml_model::Document& document, const Array3<std::uint8_t>& image,
                    const Array2<std::uint8_t>& notehead_mask, const PageShape& shape, const BarLocator& locator,
                    bool two_parts, bool by_lines);
std::vector<PlacedMark> octave_line_words(const PageTextPage& page, bool next_system);
std::vector<PlacedMark> octave_line_dashes(const PageTextPage& page, const Array3<std::uint8_t>& image,
                                           const std::vector<PlacedMark>& words);
std::vector<PlacedMark> merge_octave_spans(const std::vector<PlacedMark>& words, const std::vector<PlacedMark>& dashes);
void write_octave_shifts(score::musicxml_model::Document& document, const PageShape& shape, const BarLocator& locator,
                         const std::vector<PlacedMark>& spans, const std::vector<std::vector<double>>& column_xs,
                         bool next_system);
std::vector<PlacedMark> hand_mark_words(const PageTextPage& page, bool simile);
std::vector<PlacedMark> place_hand_marks(const PageTextPage& page, const PageShape& shape);
void write_hand_marks(score::musicxml_model::Document& document, const PageShape& shape, const BarLocator& locator,
                      const std::vector<PlacedMark>& marks, const std::vector<std::vector<double>>& column_xs);
std::vector<PlacedMark> dash_marks(const PageTextPage& page);
void write_tuplets(score::musicxml_model::Document& document, const PageShape& shape,
                   const std::vector<PlacedMark>& marks, const std::vector<std::vector<double>>& column_xs);
void write_tempo_directions(score::musicxml_model::Document& document, const PageTextPage& page,
                            const Array2<std::uint8_t>& notehead_mask, const PageShape& shape,
                            const Array3<std::uint8_t>* image, const BarLocator& locator, bool word_bracket_peel,
                            bool tempo_next_system);
// Resets the numbering, then fills it from the printed bar numbers.
void anchor_bar_numbers_page(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                             score::musicxml_model::Document& document, const PageTextPage& page,
                             const PageShape& shape, bar_number::Numbering& numbering);

}  // namespace kyv::pipeline::page_text
