/*
 * Starts a run request from the installed options and gives the no-staff failure its fixed
 * message.
 */
#include "pipeline/page_records.hpp"

#include "config/installed_options.hpp"

namespace kyv::pipeline {

PageRun::PageRun() : options(abi::current_run_options()), diagnostics(abi::current_diagnostic_options()) {}

NoStaffsDetected::NoStaffsDetected() : std::runtime_error("No staffs detected in image") {}

}  // namespace kyv::pipeline
