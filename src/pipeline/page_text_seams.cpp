#include "pipeline/page_text_seams.hpp"

namespace kyv::pipeline::page_text {

bool engine_built() { return false; }

}  // namespace kyv::pipeline::page_text
