#pragma once
// One meter per measure column: the parts vote column by column on the time
// signature, a decision is recorded wherever the winning meter changes, and
// every part that carries time signatures then carries exactly those.
#include <optional>
#include <string>
#include <vector>

#include "musicxml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// The markup of a <time> element's children: what two time signatures must
// share to be one meter (the element's own attributes do not count).
std::string meter_key(const xml::Element& time);

// Per column, the <time> decided there, if any. Parts that open with padding
// do not vote at column 0.
std::vector<std::optional<xml::Element>> vote_meters(const xml::Element& merged,
                                                     const std::vector<bool>& starts_with_padding);

// The vote applied to every part; nothing when some part is senza misura.
void settle_meter(xml::Element& merged, const std::vector<bool>& starts_with_padding);

}  // namespace kyv::musicxml::merge
