#pragma once
// The page text of a page (Substep 11.2) is not built yet: a Processor holds
// no page-text engine, so a run has no active page text.
namespace kyv::pipeline::page_text {

// Whether this build has a page-text engine to load.
bool engine_built();

}  // namespace kyv::pipeline::page_text
