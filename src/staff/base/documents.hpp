#pragma once
// The staff module's two embedded documents, parsed once per process on
// first use, for readers of further tables of them.
#include <nlohmann/json_fwd.hpp>

namespace kyv::staff {

// "config/domain/staff-thresholds.json".
const nlohmann::json& staff_thresholds_document();
// "config/domain/staff.json".
const nlohmann::json& staff_domain_document();

}  // namespace kyv::staff
