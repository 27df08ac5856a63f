#pragma once
// The text of "09_pairs.json": a page's pair record as one JSON object,
// indented by two, keys in byte order.
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "staff/systems/pair_verdicts.hpp"

namespace kyv::staff {

// {"systems": [[{"connector", "octave_printed_eight", "octave_shift"}]],
//  "verdict": {"by": [[rung name or null]], "fuse_at": [[bool]]},
//  "decided": [[decision]]}; "decided" only when the record holds decisions.
std::string systems_dump_json(const PairVerdicts& verdicts);

// {"agreed": [names], "by": name or null, "outranked": [names], "rung": number or null}.
nlohmann::json pair_decision_json(const PairDecision& decision);

}  // namespace kyv::staff
