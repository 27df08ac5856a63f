#pragma once
// Printed bar numbers the text detector gives no box: a small number set just
// above a bracket's hook reads to the detector as part of the hook, and the
// system's numbering is then left to the count. Each system start whose
// window holds no number is searched for ink of its own, read as one line.
#include <cstddef>
#include <optional>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "pipeline/page_text/base/bar_number_window.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"
#include "pipeline/page_text/reading/sessions.hpp"

namespace kyv::pipeline::page_text {

// A printed number's ink: its box and its glyphs' boxes, left to right, page pixels.
struct NumberInk {
  BoxRect box;
  std::vector<BoxRect> glyphs;
};

// The run of glyphs nearest the system's corner whose centre lies in the
// window: glyphs of a digit's size that stand alone, so that ink running on
// into the staff below (a bracket's hook, a clef, a note with its ledger
// lines) or past the searched span is no part of it. None when no such run
// stands there. A run of fewer than three digits is looked for again in the
// ink's darker core, and the one of more glyphs kept: a digit a pixel from
// the hook joins it through the grey between them. `page` is read in any
// channel order.
std::optional<NumberInk> bar_number_ink(const Array3<std::uint8_t>& page, const bar_number::NumberWindow& window);

// The number's glyphs on white, `gap` pixels apart and from the edges: two
// like digits set close ("11") are otherwise read as one.
Array3<std::uint8_t> spaced_glyphs(const Array3<std::uint8_t>& page, const NumberInk& ink, std::size_t gap);

// Adds, as page lines, the printed numbers read at the system starts of the
// page (blue, green, red) that no line of `out` numbers yet; ink the
// detector already boxed is left to its line.
void read_missed_bar_numbers(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                             const PageTextSessions& sessions, const PageShape& shape,
                             const Array3<std::uint8_t>& page_bgr, PageTextResult& out);

}  // namespace kyv::pipeline::page_text
