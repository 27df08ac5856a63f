/*
 * Answers yes every time, with no check at run time.
 */
#include "pipeline/page_text_seams.hpp"

namespace kyv::pipeline::page_text {

bool engine_built() { return true; }

}  // namespace kyv::pipeline::page_text
