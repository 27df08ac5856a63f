#pragma once
// The two documents compiled into the engine: the default options document
// (every option at its default) and the option registry (a JSON Schema that
// declares every option once). Both come from tools/config/generate.py.
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace kyv::config {

std::string_view default_options_text();
std::string_view option_registry_text();

// Each parsed on first use, once per process, and kept until exit.
const nlohmann::json& default_options_document();
const nlohmann::json& option_registry();

// A section of the default document, such as ("run_options", "step10"). A name
// the document lacks is a fault of the compiled-in data: the JSON library's
// out-of-range error.
const nlohmann::json& default_section(std::string_view group, std::string_view section);

}  // namespace kyv::config
