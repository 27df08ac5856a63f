#pragma once
// The options installed for the process: one RunOptions and one
// DiagnosticOptions, guarded by the settings mutex. They hold the defaults
// from library load until an install succeeds; every run request copies them.
#include <mutex>

#include "config/diagnostic_options.hpp"
#include "config/return_codes.hpp"
#include "config/run_options.hpp"

// Installs a run-options document (NUL-terminated, may be null). Returns
// KYV_OK, a refusal code 1 to 7, or KYV_ERR_RUN_OPTIONS_INTERNAL for any
// exception. On any code but KYV_OK the installed options, and their language
// decision, stay as they were; on KYV_OK runs after it share a new, undecided
// language decision. Writes nothing to standard error.
extern "C" int kyv_run_options_from_text(const char* text);

// Installs the defaults; KYV_OK, or KYV_ERR_RUN_OPTIONS_INTERNAL when building
// them throws.
extern "C" int kyv_run_options_reset(void);

namespace kyv::abi {

// Copies of the installed records, taken under the settings mutex. The run
// options' copy shares the installed language decision.
config::RunOptions current_run_options();
config::DiagnosticOptions current_diagnostic_options();

// For the few writers of the installed options (the memory and thread plan):
// hold settings_mutex() while touching installed_run_options(), take no other
// lock meanwhile, and keep it short.
std::mutex& settings_mutex();
config::RunOptions& installed_run_options();

}  // namespace kyv::abi
