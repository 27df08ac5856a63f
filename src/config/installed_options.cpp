/*
 * Keeps one pair of option records behind a mutex and replaces both under one lock. A text is
 * first parsed and validated into local records with no lock held and then moved into the store,
 * so a refusal or an exception on the way leaves the installed pair untouched. Readers get copies
 * taken under the same mutex.
 */
#include "config/installed_options.hpp"

#include <utility>

#include "config/option_reader.hpp"
#include "config/run_options_document.hpp"

namespace kyv::abi {
namespace {

struct Store {
  std::mutex mutex;
  config::RunOptions run = config::run_options_defaults();
  config::DiagnosticOptions diagnostics = config::diagnostic_options_defaults();
};

// Being a function-local static, the store is built on first use, so a call from another file's
// static initialiser also finds it ready.
Store& store() {
  static Store s;
  return s;
}

// The defaults are installed when the library loads.
[[maybe_unused]] const bool installed_at_load = (store(), true);

void install(config::RunOptions&& run, config::DiagnosticOptions&& diagnostics) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.run = std::move(run);
  s.diagnostics = std::move(diagnostics);
}

}  // namespace

config::RunOptions current_run_options() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.run;
}

config::DiagnosticOptions current_diagnostic_options() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.diagnostics;
}

// This is the mutex that install() and the two copying getters lock. It is not recursive, so
// calling them while holding it would deadlock.
std::mutex& settings_mutex() { return store().mutex; }

config::RunOptions& installed_run_options() { return store().run; }

}  // namespace kyv::abi

extern "C" int kyv_run_options_from_text(const char* text) {
  try {
    kyv::config::RunOptions run;
    kyv::config::DiagnosticOptions diagnostics;
    const int code = kyv::config::run_options_from_text(text, run, diagnostics);
    if (code != KYV_OK) return code;
    kyv::abi::install(std::move(run), std::move(diagnostics));
    return KYV_OK;
  } catch (...) {
    return KYV_ERR_RUN_OPTIONS_INTERNAL;
  }
}

extern "C" int kyv_run_options_reset(void) {
  try {
    kyv::abi::install(kyv::config::run_options_defaults(), kyv::config::diagnostic_options_defaults());
    return KYV_OK;
  } catch (...) {
    return KYV_ERR_RUN_OPTIONS_INTERNAL;
  }
}
