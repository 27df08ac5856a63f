#pragma once
// The debug dumps a page run leaves in its debug output directory for people
// who tune the rules.
#include <filesystem>
#include <optional>
#include <vector>

#include "decisions/decision.hpp"
#include "staff/pair_verdicts.hpp"

namespace kyv::pipeline {

// Step 9: "09_decisions.json" when there are decisions, then "09_pairs.json"
// always, in the directory (created with its parents; an existing file is
// replaced). Nothing is written without a directory. A directory that cannot
// be made throws the filesystem error; a file that cannot be written is lost.
void write_step9_dumps(const std::optional<std::filesystem::path>& debug_output_dir,
                       const std::vector<decisions::Decision>& decisions, const staff::PairVerdicts& pairs);

}  // namespace kyv::pipeline
