#pragma once
// What stands at the left edge of each staff group on the page image (a
// brace, a bracket, or nothing that counts), written into every staff as its
// connector kind. Strokes are cut from the page inside the group's candidate
// boxes, bracket bars with hooks are traced in them, reads of one stroke are
// merged, braces broken at their cusp are joined from their halves, and each
// staff chooses one stroke.
#include <cstddef>
#include <vector>

#include "core/array.hpp"
#include "decisions/decision.hpp"
#include "staff/connectors/connector_capture.hpp"
#include "staff/connectors/connector_strokes.hpp"
#include "staff/base/records.hpp"
#include "staff/connectors/staff_start_heights.hpp"
#include "staff/base/switches.hpp"

namespace kyv::staff {

// Writes connector_kind and inner_connector_kind of the staves of every group
// from the page inside the group's candidate boxes; appends its decision
// records to decisions when given. Of the switches it reads the connector_
// rules from any_render to bowed_halves; with connector_shape_debug on, one
// line per stroke and one per staff go to standard error. A group without
// staves or boxes, or whose first staff has no positive unit, is skipped; so
// is a grey page.
void read_connectors(const Array3<std::uint8_t>& page, std::vector<MultiStaff>& systems, const StaffSwitches& switches,
                     std::vector<decisions::Decision>* decisions);

// Whether two reads are one stroke: they share at least same_stroke_columns of
// the narrower width and same_stroke_cover of each height.
bool same_stroke(const ConnectorStroke& a, const ConnectorStroke& b);

// Whether stroke s runs over at least staff_cover_fraction of the staff's height.
bool covers(const ConnectorStroke& s, const Staff& t);

// Where the staff's lines begin on the page. The first sample stands on the
// sample grid, up to a step right of that: the start is taken left from it
// along the lines, as far as most of them run on in ink, by at most the step
// to the next sample. The first sample's x when the page cannot tell.
float staff_start_on_page(const Array3<std::uint8_t>& page, const Staff& t);

// The braces made of two halves of one brace broken at its cusp: an upper and
// a lower stroke in the same columns with a short gap between them that lies
// between two neighbouring staves left of both their starts (starts[i] that of
// the group's staff i).
std::vector<ConnectorStroke> join_brace_halves(const std::vector<ConnectorStroke>& strokes, const MultiStaff& group,
                                               const std::vector<float>& starts, bool half_bracket, bool bowed_halves,
                                               float u);

// Whether a staff next to t has a connector of its own: some stroke other than
// `skip`, over two staves or more and of a kind, that covers the neighbour and
// not t. counts holds each stroke's staff count.
bool neighbour_has_own_connector(const std::vector<ConnectorStroke>& strokes, const std::vector<std::size_t>& counts,
                                 std::size_t skip, const Staff& neighbour, const Staff& t);

// The chosen stroke's kind when it nests inside a taller hooked stroke that
// also covers the staff (an inner brace or bracket of a choir bracket); none
// otherwise.
ConnectorKind nested_connector(const std::vector<ConnectorStroke>& strokes, const ConnectorStroke& chosen,
                               const Staff& staff, float u);

}  // namespace kyv::staff
