#pragma once
// Inside the config module: the generated per-option code (option_table.cpp)
// and the small helpers it is written with.
#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config/option_reader.hpp"

namespace kyv::config {

// Copies the document-only options straight from a validated document, each
// only when its group and section are objects and the value has the right kind.
void copy_document_only(const nlohmann::json& document, RunOptions& run, DiagnosticOptions& diag);

// Both records as one options document; the inverse of a read, so a record
// read from a document gives that document back (nostaff_inset has no field
// and is left out).
nlohmann::json options_document(const RunOptions& run, const DiagnosticOptions& diag);

// The section object of a document, or null when the group or the section is
// missing or not an object.
inline const nlohmann::json* document_section(const nlohmann::json& document, const char* group, const char* section) {
  if (!document.is_object()) return nullptr;
  const auto g = document.find(group);
  if (g == document.end() || !g->is_object()) return nullptr;
  const auto s = g->find(section);
  if (s == g->end() || !s->is_object()) return nullptr;
  return &*s;
}

inline void copy_boolean(const nlohmann::json& section, const char* name, bool& field) {
  const auto v = section.find(name);
  if (v != section.end() && v->is_boolean()) field = v->get<bool>();
}

template <typename T>
void copy_number(const nlohmann::json& section, const char* name, T& field) {
  const auto v = section.find(name);
  if (v != section.end() && v->is_number()) field = v->get<T>();
}

inline void copy_string(const nlohmann::json& section, const char* name, std::string& field) {
  const auto v = section.find(name);
  if (v != section.end() && v->is_string()) field = v->get<std::string>();
}

// A non-empty text sets the optional; the empty text makes it absent.
inline void copy_optional_string(const nlohmann::json& section, const char* name, std::optional<std::string>& field) {
  const auto v = section.find(name);
  if (v == section.end() || !v->is_string()) return;
  std::string text = v->get<std::string>();
  if (text.empty())
    field.reset();
  else
    field = std::move(text);
}

inline nlohmann::json optional_text_json(const std::optional<std::string>& v) { return v ? *v : std::string(); }

inline nlohmann::json optional_int64_json(const std::optional<std::int64_t>& v) {
  return v ? nlohmann::json(*v) : nlohmann::json(nullptr);
}

}  // namespace kyv::config
