#pragma once
// Part labels the text detector gives no box: a short label ("T.", "C.") set
// close to a system's bracket reads to the detector as part of the bracket,
// and the part's later systems name it nowhere. The margin before each staff
// where no line or word stands is searched for ink of a letter's size level
// with the staff, read as one line.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "core/array.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"
#include "pipeline/page_text/reading/nostaff_merge.hpp"
#include "pipeline/page_text/reading/sessions.hpp"

namespace kyv::pipeline::page_text {

// How far left of a staff's left edge its label may start, in staff units.
inline constexpr double kLabelMarginUnits = 14.0;

// A label's ink: the box of its letters and the marks beside them (a full
// stop), and its letters' boxes, left to right, page pixels.
struct LabelInk {
  BoxRect box;
  std::vector<BoxRect> letters;
};

// The run of letters nearest the staff's left edge in the margin before it,
// its centre between the staff's top and bottom lines: glyphs 0.35 to 2.5
// units high and at most 3 wide, at most 0.8 units apart, one of them at
// least 0.6 units high (a capital); ink reaching past the margin (a bracket,
// a brace, the staff's own lines) is no part of it. None when no such run
// stands there. `page` is read in any channel order.
std::optional<LabelInk> label_ink(const Array3<std::uint8_t>& page, const StaffGeom& staff);

// The ink's box on white, `pad` pixels of white around it.
Array3<std::uint8_t> label_crop(const Array3<std::uint8_t>& page, const LabelInk& ink, std::size_t pad);

// The labels read in the margins of the page's staves (blue, green, red)
// where no line or word of `out` stands, as `out`'s margin labels: a name as
// a label prints it ("Tenor", "T.", a letter whose full stop was lost).
void read_missed_labels(const config::PageTextOptions& options, const config::PageTextDiagnostics& diagnostics,
                        const PageTextSessions& sessions, const PageShape& shape, const Array3<std::uint8_t>& page_bgr,
                        PageTextResult& out);

}  // namespace kyv::pipeline::page_text
