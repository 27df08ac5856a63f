#pragma once
// Step 9's grouping of a page's staves into systems: neighbouring staves are
// paired by the connector boxes between them, pairs sharing a staff are
// united, the groups are corrected in size, their connectors are read, the
// pairs the pair ladder binds are fused, one-line staves join the system they
// print with, and the systems come back in page order.
#include <vector>

#include "core/array.hpp"
#include "decisions/decision.hpp"
#include "staff/connectors/connector_reading.hpp"
#include "staff/base/records.hpp"
#include "staff/base/switches.hpp"
#include "staff/systems/pair_verdicts.hpp"

namespace kyv::staff {

// staffs: the page's staves in Step 7's order (neighbours in it are the
// candidates for pairing); boxes: the boxes of the connector mask; page: the
// page image, or null to skip the connector reading; decisions, pairs and
// captures are filled when given. Every staff of the result is a copy.
std::vector<MultiStaff> fuse_pairs(const std::vector<Staff>& staffs, const std::vector<RotatedBoundingBox>& boxes,
                                   const Array3<std::uint8_t>* page, const StaffSwitches& switches,
                                   std::vector<decisions::Decision>* decisions, PairVerdicts* pairs,
                                   std::vector<ConnectorCapture>* captures);

// Whether one candidate box joins staff i to its neighbour j: it reaches the
// pair at their left end, and the box widened by two units of i meets the
// line columns of both (or, with short_nearby on, reaches a staff whose
// column it misses from left of its start); where a staff has no sample at
// the box's x, the one-sample test of box_joins_staves answers.
bool box_joins_pair(const RotatedBoundingBox& box, const Staff& i, const Staff& j, bool short_nearby);

// Whether two staff records hold the same staff (equal sample counts and ends
// within 0.1 px); the union of pairs goes by it.
bool same_staff(const Staff& a, const Staff& b);

}  // namespace kyv::staff
