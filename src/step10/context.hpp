#pragma once
// The option records the page pipeline hands to every Step 10 entry.

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"

namespace kyv::step10 {

struct Step10Context {
  const config::Step10Options* options = nullptr;
  const config::Step10Diagnostics* diagnostics = nullptr;
  const config::StaffPrepOptions* staff_prep = nullptr;
  const config::CleanupOptions* cleanup = nullptr;
  const config::CleanupDiagnostics* cleanup_diagnostics = nullptr;
  const config::MusicXmlOptions* musicxml = nullptr;
};

}  // namespace kyv::step10
