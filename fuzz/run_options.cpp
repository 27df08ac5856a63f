// Run-options documents: any text is installed or refused with a code, and
// what the writer makes of an installed document installs again as itself.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "config/run_options_document.hpp"

namespace {

int install(const std::string& text, kyv::config::RunOptions& run, kyv::config::DiagnosticOptions& diag) {
  try {
    return kyv::config::run_options_from_text(text.c_str(), run, diag);
  } catch (const nlohmann::json::exception&) {
    return KYV_ERR_RUN_OPTIONS_INTERNAL;  // not JSON: the install reports it so
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The interface takes a C string: what follows a NUL is never seen.
  const std::string text(reinterpret_cast<const char*>(data), size);
  kyv::config::RunOptions run;
  kyv::config::DiagnosticOptions diag;
  const int code = install(text, run, diag);
  if (code < KYV_OK || code > KYV_ERR_RUN_OPTIONS_INTERNAL) std::abort();
  if (code != KYV_OK) return 0;
  const std::string written = kyv::config::options_document_text(run, diag);
  kyv::config::RunOptions again;
  kyv::config::DiagnosticOptions again_diag;
  if (install(written, again, again_diag) != KYV_OK) std::abort();
  if (kyv::config::options_document_text(again, again_diag) != written) std::abort();
  return 0;
}
