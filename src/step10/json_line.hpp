#pragma once
// A value as one line of JSON for Step 10's trace and decision records: no
// indentation, and bytes that are not UTF-8 written as U+FFFD instead of
// refused, since the texts come from the decoder and the page.
#include <string>

#include <nlohmann/json.hpp>

namespace kyv::step10 {

inline std::string json_line(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace kyv::step10
