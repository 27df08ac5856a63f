#pragma once
// The option records a page's Step 10 reads, handed down as one record. The
// records belong to the run; the context only points at them.

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"

namespace kyv::step10 {

struct CorrectionRules;

struct Step10Context {
  const config::Step10Options* options = nullptr;
  const config::Step10Diagnostics* diagnostics = nullptr;
  const config::StaffPrepOptions* staff_prep = nullptr;
  // Passed on to the score assembly, unread by the decode.
  const config::CleanupOptions* cleanup = nullptr;
  const config::CleanupDiagnostics* cleanup_diagnostics = nullptr;
  const config::MusicXmlOptions* musicxml = nullptr;
  // The correction chain's rules; none means the engine's own.
  const CorrectionRules* correction_rules = nullptr;
};

}  // namespace kyv::step10
