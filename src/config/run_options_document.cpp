/*
 * Turns a document's text into the two option records. run_options_from_text() parses it,
 * validate() walks it against the registry and collects texts by environment name, and the
 * resolvers read those texts back through document_lookup(). copy_document_only() then adds the
 * values that do not travel as text. The whole document is validated before a record is filled, so
 * a late refusal never leaves half of it applied.
 */
#include "config/run_options_document.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "config/default_document.hpp"
#include "config/option_reader.hpp"
#include "config/option_table.hpp"

namespace kyv::config {
namespace {

using json = nlohmann::json;

bool matches_type_name(const json& value, const std::string& name) {
  if (name == "boolean") return value.is_boolean();
  // True for signed and unsigned integers alike, but not for 2.0, which the parser stores as a
  // float.
  if (name == "integer") return value.is_number_integer();
  if (name == "number") return value.is_number();
  if (name == "string") return value.is_string();
  if (name == "null") return value.is_null();
  return true;
}

// Both integers: compared exactly, an unsigned value past the signed 64-bit
// range included. Otherwise as doubles.
int compare_with_bound(const json& value, const json& bound) {
  if (value.is_number_integer() && bound.is_number_integer()) {
    // __int128 holds both 64-bit ranges, so no sign or digit is lost. As doubles, 9007199254740993
    // and 9007199254740992 would compare equal.
    auto wide = [](const json& v) -> __int128 {
      return v.is_number_unsigned() ? static_cast<__int128>(v.get<std::uint64_t>())
                                    : static_cast<__int128>(v.get<std::int64_t>());
    };
    const __int128 a = wide(value), b = wide(bound);
    return a < b ? -1 : (a > b ? 1 : 0);
  }
  const double a = value.get<double>(), b = bound.get<double>();
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Numbers of the registry's "number" type are held as float: a value beyond
// float's range would be held as an infinity, which no document can write back.
bool finite_as_held(const json& value, const json& entry) {
  // Integers are never infinite, so their size is judged by the registry's bounds alone.
  if (!value.is_number_float()) return true;
  const double v = value.get<double>();
  if (!std::isfinite(v)) return false;
  const auto type = entry.find("type");
  const bool held_as_float = type != entry.end() && type->is_string() && type->get<std::string>() == "number";
  if (!held_as_float) return true;
  // 1e39 is refused here, as float ends near 3.4e38. 1e-50 passes this line but fails the next
  // test, while a written 0.0 passes both.
  if (std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max())) return false;
  // Nor may a value vanish: one too small for a float would be held as 0.
  return v == 0.0 || static_cast<float>(v) != 0.0f;
}

// Values that are not numbers pass, since a null or a string has no range. Both bounds are
// optional and inclusive.
bool within_range(const json& value, const json& entry) {
  if (!value.is_number()) return true;
  if (!finite_as_held(value, entry)) return false;
  const auto lo = entry.find("minimum");
  if (lo != entry.end() && compare_with_bound(value, *lo) < 0) return false;
  const auto hi = entry.find("maximum");
  if (hi != entry.end() && compare_with_bound(value, *hi) > 0) return false;
  return true;
}

// The text the reader sees for a document value; none for a switch that an
// absent text turns off, for null and for other kinds.
std::optional<std::string> canonical_text(const json& value, const json& entry) {
  switch (value.type()) {
    case json::value_t::string:
      return value.get<std::string>();
    case json::value_t::boolean: {
      if (value.get<bool>()) return std::string("1");
      const auto off = entry.find("x-env-off");
      if (off != entry.end() && off->get<std::string>() == "unset") return std::nullopt;
      return std::string("0");
    }
    case json::value_t::number_integer:
      return std::to_string(value.get<std::int64_t>());
    case json::value_t::number_unsigned:
      return std::to_string(value.get<std::uint64_t>());
    case json::value_t::number_float:
      // dump() writes a text that reads back as the same double, where std::to_string() would keep
      // six decimals and turn 1e-7 into 0.000000.
      return value.dump();
    default:
      return std::nullopt;
  }
}

// One option of the document against its registry entry.
int check_option(const json& value, const json& entry, DocumentMap& map) {
  // The type is judged before the range, so a string given for a numeric option reports the type
  // code.
  const auto type = entry.find("type");
  if (type != entry.end() && !matches_schema_type(value, *type)) return KYV_ERR_RUN_OPTIONS_TYPE;
  if (!within_range(value, entry)) return KYV_ERR_RUN_OPTIONS_RANGE;
  // An option without environment names is still checked above, but adds no text to the map, so
  // the resolvers cannot see its value.
  const auto names = entry.find("x-env");
  if (names == entry.end()) return KYV_OK;
  std::optional<std::string> text = canonical_text(value, entry);
  if (!text) return KYV_OK;
  // Every name gets the same text, so the value is found under whichever name is asked. If two
  // options share a name, the one walked last wins.
  for (const json& name : *names) map[name.get<std::string>()] = *text;
  return KYV_OK;
}

// Stops at the first refusal, which may leave the map partly filled, so the map is meant for use
// only after KYV_OK. An empty object is accepted and leaves the map as it was.
int validate(const json& document, DocumentMap& map) {
  if (!document.is_object()) return KYV_ERR_RUN_OPTIONS_PARSE;
  const json& groups = option_registry().at("properties");
  for (const auto& [group_name, group] : document.items()) {
    const auto g = groups.find(group_name);
    // The name is judged before the shape: an unknown group holding a number reports the unknown
    // group, not a parse refusal. Sections follow the same order.
    if (g == groups.end()) return KYV_ERR_RUN_OPTIONS_UNKNOWN_GROUP;
    if (!group.is_object()) return KYV_ERR_RUN_OPTIONS_PARSE;
    const json& sections = g->at("properties");
    for (const auto& [section_name, section] : group.items()) {
      const auto s = sections.find(section_name);
      if (s == sections.end()) return KYV_ERR_RUN_OPTIONS_UNKNOWN_SECTION;
      if (!section.is_object()) return KYV_ERR_RUN_OPTIONS_PARSE;
      const json& entries = s->at("properties");
      for (const auto& [option_name, value] : section.items()) {
        const auto e = entries.find(option_name);
        if (e == entries.end()) return KYV_ERR_RUN_OPTIONS_UNKNOWN_FIELD;
        const int code = check_option(value, *e, map);
        if (code != KYV_OK) return code;
      }
    }
  }
  return KYV_OK;
}

}  // namespace

bool matches_schema_type(const json& value, const json& type) {
  if (type.is_string()) return matches_type_name(value, type.get<std::string>());
  // One matching name is enough, and an entry that is not a string matches everything. An empty
  // array allows nothing.
  if (type.is_array()) {
    for (const json& name : type)
      if (!name.is_string() || matches_type_name(value, name.get<std::string>())) return true;
    return false;
  }
  return true;
}

int run_options_from_text(const char* text, RunOptions& run, DiagnosticOptions& diagnostics) {
  if (text == nullptr) return KYV_ERR_RUN_OPTIONS_NULL;
  const json document = json::parse(text, nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  DocumentMap map;
  const int code = validate(document, map);
  if (code != KYV_OK) return code;
  // Filled as locals so that an exception from a resolver or from the copy below leaves the
  // caller's records as they were.
  RunOptions read_run;
  DiagnosticOptions read_diagnostics;
  {
    // The inner block ends the scope as soon as both resolvers are done, and also when one throws,
    // so the thread's pointer never outlives the map.
    DocumentMapScope scope(map);
    read_run = resolve_run_options(document_lookup);
    read_diagnostics = resolve_diagnostic_options(document_lookup);
  }
  // Must follow the two assignments above, which replace whole records and would wipe the values
  // copied here.
  copy_document_only(document, read_run, read_diagnostics);
  run = std::move(read_run);
  diagnostics = std::move(read_diagnostics);
  return KYV_OK;
}

int run_options_from_text(const char* text, RunOptions& run) {
  DiagnosticOptions discarded;
  return run_options_from_text(text, run, discarded);
}

std::string options_document_text(const RunOptions& run, const DiagnosticOptions& diagnostics) {
  return options_document(run, diagnostics).dump(2);
}

}  // namespace kyv::config
