/*
 * The two readers return empty lists and the merge hands back its words, so a chain of these calls
 * carries no marks, and the writer ignores its arguments.
 */
#include "pipeline/page_text/writer_seams.hpp"

#include "score/document.hpp"

namespace kyv::pipeline::page_text {

std::vector<PlacedMark> octave_line_words(const PageTextPage&, bool) { return {}; }

std::vector<PlacedMark> octave_line_dashes(const PageTextPage&, const Array3<std::uint8_t>&,
                                           const std::vector<PlacedMark>&) {
  return {};
}

// The dashes are ignored, so the spans are a copy of the words.
std::vector<PlacedMark> merge_octave_spans(const std::vector<PlacedMark>& words, const std::vector<PlacedMark>&) {
  return words;
}

void write_octave_shifts(score::musicxml_model::Document&, const PageShape&, const PageBars&,
                         const std::vector<PlacedMark>&, const std::vector<std::vector<double>>&, bool) {}

}  // namespace kyv::pipeline::page_text
