#pragma once
// A run-options document: {"run_options": {section: {option: value}},
// "diagnostic_options": {...}}, any subset of it. Validation walks the
// document against the option registry, turns each value into a canonical
// text under the option's environment names, and the option reader then fills
// both records from that map; options the document leaves out take their
// defaults (never the options installed before).
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "config/diagnostic_options.hpp"
#include "config/return_codes.hpp"
#include "config/run_options.hpp"

namespace kyv::config {

// Validates, converts and reads `text` (NUL-terminated, may be null). Returns
// KYV_OK or one of the refusal codes 1 to 7 of return_codes.hpp; throws where
// the install reports KYV_ERR_RUN_OPTIONS_INTERNAL (a text that is not JSON, a
// registry entry of the wrong shape, exhausted memory). The outputs are
// written only on KYV_OK. The first failure in the walk (keys in ascending
// byte order, group by group, section by section) decides the code.
int run_options_from_text(const char* text, RunOptions& run, DiagnosticOptions& diagnostics);

// The same, discarding the diagnostics.
int run_options_from_text(const char* text, RunOptions& run);

// Whether a value's JSON kind is allowed by a registry entry's "type": a type
// name or an array of them ("integer" takes no float; a name the registry
// does not define, or a type of another shape, allows everything).
bool matches_schema_type(const nlohmann::json& value, const nlohmann::json& type);

// Both records written back as a document, pretty-printed with sorted keys.
std::string options_document_text(const RunOptions& run, const DiagnosticOptions& diagnostics);

}  // namespace kyv::config
