#pragma once
// The page-text writers that the writing step calls after the underlay and
// that are built with their own issues. Each leaves the page as it is:
//   the octave-line readers and writer: issue 69.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "pipeline/page_text/placement.hpp"
#include "pipeline/page_text/records.hpp"
#include "pipeline/page_text/shape.hpp"

namespace kyv::score::musicxml_model {
struct Document;
}

namespace kyv::pipeline::page_text {


// The marks a writer places; an empty list means none.
struct PlacedMark {
  double x = 0.0, y = 0.0;
  std::string text;
};

std::vector<PlacedMark> octave_line_words(const PageTextPage& page, bool next_system);
std::vector<PlacedMark> octave_line_dashes(const PageTextPage& page, const Array3<std::uint8_t>& image,
                                           const std::vector<PlacedMark>& words);
std::vector<PlacedMark> merge_octave_spans(const std::vector<PlacedMark>& words, const std::vector<PlacedMark>& dashes);
void write_octave_shifts(score::musicxml_model::Document& document, const PageShape& shape, const PageBars& bars,
                         const std::vector<PlacedMark>& spans, const std::vector<std::vector<double>>& column_xs,
                         bool next_system);

}  // namespace kyv::pipeline::page_text
