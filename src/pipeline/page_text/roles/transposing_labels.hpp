#pragma once
// Whether a page's part labels all name transposing instruments, which makes
// it an instrumental page rather than one of singers.
#include <vector>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// True when some part-label line names parts and every part-label line that
// names parts names only instruments printed at another pitch than they sound.
bool labels_name_transposition(const std::vector<OtherLine>& lines);

}  // namespace kyv::pipeline::page_text
