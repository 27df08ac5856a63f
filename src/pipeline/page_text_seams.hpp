#pragma once
// The page text of a page (Substep 11.2) is not run yet: a Processor holds
// no page-text engine, so a run has no active page text. The records of a
// page's reading live with the rest of page text.
#include "pipeline/page_text/records.hpp"

namespace kyv::pipeline::page_text {

// Whether this build has a page-text engine to load.
bool engine_built();

}  // namespace kyv::pipeline::page_text
