#pragma once
// Glyphs of printed text found in the page's own ink, where the text detector
// gave no box: the blobs of a region and the run of glyphs that stand beside
// each other on one line. Shared by the readers of missed bar numbers and
// part labels.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/array.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"

namespace kyv::pipeline::page_text {

// One connected blob of ink (eight neighbours), page pixels; `at_edge` when
// it touches the searched region's border, so that it runs on past it.
struct InkBlob {
  BoxRect box;
  bool at_edge = false;
};

// The blobs of the page's pixels darker than `level` (of 255, over all
// channels) in columns [x0, x1) and rows [y0, y1), clamped to the page.
std::vector<InkBlob> ink_blobs(const Array3<std::uint8_t>& page, double x0, double y0, double x1, double y1, int level);

// The box of the run grown from glyphs[seed]: a glyph joins while it shares
// at least half the smaller height with the run and stands at most `gap`
// from it. `taken` receives the members.
BoxRect grow_run(const std::vector<BoxRect>& glyphs, std::size_t seed, double gap, std::vector<bool>& taken);

}  // namespace kyv::pipeline::page_text
