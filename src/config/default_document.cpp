/*
 * Parses the compiled-in texts into function-local statics, so concurrent first callers wait for a
 * single parse, and a parse that throws is tried again at the next call.
 */
#include "config/default_document.hpp"

#include <string>

#include <nlohmann/json.hpp>

namespace kyv::config {
namespace {

nlohmann::json parse_strictly(std::string_view text) {
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                               /*ignore_comments=*/false);
}

}  // namespace

const nlohmann::json& default_options_document() {
  static const nlohmann::json doc = parse_strictly(default_options_text());
  return doc;
}

const nlohmann::json& option_registry() {
  static const nlohmann::json registry = parse_strictly(option_registry_text());
  return registry;
}

const nlohmann::json& default_section(std::string_view group, std::string_view section) {
  // at() throws for a missing key, where operator[] on a const document would be undefined.
  return default_options_document().at(std::string(group)).at(std::string(section));
}

}  // namespace kyv::config
