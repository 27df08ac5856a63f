#pragma once
// Internal: the parse every embedded staff document goes through (no
// comments, errors thrown). Only the module's sources include this.
#include <string_view>

#include <nlohmann/json.hpp>

namespace kyv::staff::detail {

inline nlohmann::json parse_document(std::string_view text) {
  return nlohmann::json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true,
                               /*ignore_comments=*/false);
}

}  // namespace kyv::staff::detail
