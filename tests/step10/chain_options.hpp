#pragma once
// The options a test hands the correction chain and the score assembly,
// each at its defaults unless the test changes it.
#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "step10/base/context.hpp"

namespace kyv::step10::fixtures {

struct ChainOptions {
  config::Step10Options step10;
  config::Step10Diagnostics diagnostics;
  config::StaffPrepOptions staff_prep;
  config::CleanupOptions cleanup;
  config::CleanupDiagnostics cleanup_diagnostics;
  config::MusicXmlOptions musicxml;

  Step10Context context() const {
    return {&step10, &diagnostics, &staff_prep, &cleanup, &cleanup_diagnostics, &musicxml};
  }
};

}  // namespace kyv::step10::fixtures
