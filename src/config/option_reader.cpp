/*
 * Supplies the lookups that the resolvers ask for texts, and the overloads that bind one of them.
 * The document lookup goes through a thread-local pointer because a Lookup is a plain function
 * pointer and cannot carry a map.
 */
#include "config/option_reader.hpp"

#include <cstdlib>

namespace kyv::config {
namespace {

thread_local const DocumentMap* document_map = nullptr;

}  // namespace

const char* no_text_lookup(const char*) { return nullptr; }

const char* environment_lookup(const char* name) { return std::getenv(name); }

const char* document_lookup(const char* name) {
  if (document_map == nullptr) return nullptr;
  const auto it = document_map->find(name);
  // The result points into the map's own string, so it must be used before the map changes or
  // dies.
  return it == document_map->end() ? nullptr : it->second.c_str();
}

DocumentMapScope::DocumentMapScope(const DocumentMap& map) { document_map = &map; }

// Clears the pointer instead of restoring an earlier one, so scopes on one thread must not nest.
DocumentMapScope::~DocumentMapScope() { document_map = nullptr; }

RunOptions resolve_run_options() { return resolve_run_options(environment_lookup); }

DiagnosticOptions resolve_diagnostic_options() { return resolve_diagnostic_options(environment_lookup); }

RunOptions run_options_defaults() { return resolve_run_options(no_text_lookup); }

DiagnosticOptions diagnostic_options_defaults() { return resolve_diagnostic_options(no_text_lookup); }

}  // namespace kyv::config
