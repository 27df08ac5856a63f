#pragma once
// Whether this build reads page text (Substep 11.2); the records of a page's
// reading live with the rest of page text.
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// Whether this build has a page-text engine to load.
bool engine_built();

}  // namespace kyv::pipeline::page_text
