#pragma once
// A JSON value as text for every record and trace the engine writes. Bytes
// that are not UTF-8 are written as U+FFFD instead of refused: the engine's
// texts come from recognisers and pages and may hold any bytes.
#include <string>

namespace kyv::core {

// One line when `indent` is negative, else that many spaces per level. Any
// nlohmann JSON type, ordered or not, without this header depending on it.
template <class Json>
std::string json_text(const Json& value, int indent = -1) {
  return value.dump(indent, ' ', false, Json::error_handler_t::replace);
}

}  // namespace kyv::core
