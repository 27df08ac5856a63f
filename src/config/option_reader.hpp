#pragma once
// The option reader: fills the run and diagnostic records by asking a lookup
// for each option's text under its environment name, taking the option's
// default from the default options document and applying the option's text
// rule. Three lookups exist: no texts at all (the defaults), the map that a
// document's validation builds (the install), and getenv. The engine's own
// entry points never use getenv: run options never come from the process
// environment.
#include <string>
#include <unordered_map>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "config/text_rules.hpp"

namespace kyv::config {

// Every field read in the record's order; document-only fields keep their
// defaults. Each call makes a new, undecided language decision. Throws only
// for faults of the compiled-in default document and for exhausted memory.
RunOptions resolve_run_options(Lookup lookup);
DiagnosticOptions resolve_diagnostic_options(Lookup lookup);

// The same over the process environment. Offered, but no entry point calls it.
RunOptions resolve_run_options();
DiagnosticOptions resolve_diagnostic_options();

// The reads without texts: every option at its default.
RunOptions run_options_defaults();
DiagnosticOptions diagnostic_options_defaults();

const char* no_text_lookup(const char* name);
const char* environment_lookup(const char* name);

// Environment name to canonical text, built by one validation.
using DocumentMap = std::unordered_map<std::string, std::string>;

// The lookup over the calling thread's document map; null for every name
// while no map is set.
const char* document_lookup(const char* name);

// Points the calling thread's document lookup at `map` for its lifetime.
class DocumentMapScope {
 public:
  explicit DocumentMapScope(const DocumentMap& map);
  ~DocumentMapScope();
  DocumentMapScope(const DocumentMapScope&) = delete;
  DocumentMapScope& operator=(const DocumentMapScope&) = delete;
};

}  // namespace kyv::config
