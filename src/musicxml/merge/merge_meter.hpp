#pragma once
// One meter per measure column: the parts vote column by column on the time
// signature, a decision is recorded wherever the winning meter changes, and
// every part that carries time signatures then carries exactly those.
#include <optional>
#include <string>
#include <vector>

#include "musicxml/xml/xml_tree.hpp"

namespace kyv::musicxml::merge {

// The markup of a <time> element's children: what two time signatures must
// share to be one meter (the element's own attributes do not count).
std::string meter_key(const xml::Element& time);

// Per column, the <time> decided there, if any. Parts that open with padding
// do not vote at column 0.
std::vector<std::optional<xml::Element>> vote_meters(const xml::Element& merged,
                                                     const std::vector<bool>& starts_with_padding);

// A page that opens without a printed meter and was written senza misura
// takes the meter in force at the end of the pages before it, when at least
// half of its sounding bars up to its first printed meter fit that meter, or
// else the meter its bars keep where one fits most of them; a page that shows
// no meter keeps the one in force unless its bars keep another from some bar
// on; a time shown on a page that none of its bars fits, where they keep the
// meter before it, is dropped. A line per page so changed goes to `messages`.
void continue_meter_across_pages(std::vector<xml::Element>& pages, std::vector<std::string>& messages);

// The vote applied to every part; nothing when some part is senza misura.
void settle_meter(xml::Element& merged, const std::vector<bool>& starts_with_padding);

}  // namespace kyv::musicxml::merge
