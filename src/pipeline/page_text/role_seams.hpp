#pragma once
// What the page-text pass calls of the part naming and the role tests: the
// label re-read (label_reread.hpp), the dynamic tests (text_tests.hpp) and
// the box peels (box_peels.hpp), included here for the pass's callers.
#include "pipeline/page_text/box_peels.hpp"
#include "pipeline/page_text/label_reread.hpp"
#include "pipeline/page_text/text_tests.hpp"
