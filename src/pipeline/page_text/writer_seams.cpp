#include "pipeline/page_text/writer_seams.hpp"

#include "score/document.hpp"

namespace kyv::pipeline::page_text {

BarLocator bar_locator(const score::musicxml_model::Document&, const PageShape&) { return {}; }

std::vector<std::uint8_t> bar_cut_candidates(std::size_t staff_geoms, const std::vector<std::size_t>&,
                                             const std::vector<std::uint8_t>&) {
  return std::vector<std::uint8_t>(staff_geoms, 0);
}

std::optional<double> closing_bar_cut(const StaffGeom&) { return std::nullopt; }

void write_words_and_dynamics(score::musicxml_model::Document&, const PageTextPage&, const Array2<std::uint8_t>&,
                              const PageShape&, const BarLocator&) {}

void write_segno_directions(score::musicxml_model::Document&, const PageTextPage&, const PageShape&,
                            const BarLocator&) {}

void write_hairpins(score::musicxml_model::Document&, const Array3<std::uint8_t>&, const Array2<std::uint8_t>&,
                    const PageShape&, const BarLocator&, bool, bool) {}

std::vector<PlacedMark> octave_line_words(const PageTextPage&, bool) { return {}; }

std::vector<PlacedMark> octave_line_dashes(const PageTextPage&, const Array3<std::uint8_t>&,
                                           const std::vector<PlacedMark>&) {
  return {};
}

std::vector<PlacedMark> merge_octave_spans(const std::vector<PlacedMark>& words, const std::vector<PlacedMark>&) {
  return words;
}

void write_octave_shifts(score::musicxml_model::Document&, const PageShape&, const BarLocator&,
                         const std::vector<PlacedMark>&, const std::vector<std::vector<double>>&, bool) {}

std::vector<PlacedMark> hand_mark_words(const PageTextPage&, bool) { return {}; }

std::vector<PlacedMark> place_hand_marks(const PageTextPage&, const PageShape&) { return {}; }

void write_hand_marks(score::musicxml_model::Document&, const PageShape&, const BarLocator&,
                      const std::vector<PlacedMark>&, const std::vector<std::vector<double>>&) {}

std::vector<PlacedMark> dash_marks(const PageTextPage&) { return {}; }

void write_tuplets(score::musicxml_model::Document&, const PageShape&, const std::vector<PlacedMark>&,
                   const std::vector<std::vector<double>>&) {}

void write_tempo_directions(score::musicxml_model::Document&, const PageTextPage&, const Array2<std::uint8_t>&,
                            const PageShape&, const Array3<std::uint8_t>*, const BarLocator&, bool, bool) {}

void anchor_bar_numbers_page(const config::PageTextOptions&, const config::PageTextDiagnostics&,
                             score::musicxml_model::Document&, const PageTextPage&, const PageShape&,
                             bar_number::Numbering& numbering) {
  numbering = {};
}

}  // namespace kyv::pipeline::page_text
