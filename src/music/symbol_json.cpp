/*
 * Turns symbols into JSON objects and back, with the stream functions applying the single-symbol
 * ones element by element. Reading is lenient: wrong shapes become default values instead of
 * errors.
 */
#include "music/symbol_json.hpp"

#include <nlohmann/json.hpp>

namespace kyv::music {

namespace {

std::string token_of(const nlohmann::json& value, const char* key) {
  if (value.is_object()) {
    const auto it = value.find(key);
    if (it != value.end() && it->is_string()) return it->get<std::string>();
  }
  return NONOTE;
}

}  // namespace

nlohmann::json to_json(const EncodedSymbol& s) {
  return nlohmann::json{{"rhythm", s.rhythm},
                        {"pitch", s.pitch},
                        {"lift", s.lift},
                        {"articulation", s.articulation},
                        {"position", s.position}};
}

EncodedSymbol from_json(const nlohmann::json& value) {
  EncodedSymbol s(token_of(value, "rhythm"), token_of(value, "pitch"), token_of(value, "lift"),
                  token_of(value, "articulation"), token_of(value, "position"));
  if (value.is_object()) {
    const auto it = value.find("stem");
    // The string check must precede get_ref, which throws when the stored value has another type.
    if (it != value.end() && it->is_string()) {
      const std::string& stem = it->get_ref<const std::string&>();
      s.stem = stem == "up" ? Stem::up : stem == "down" ? Stem::down : Stem::none;
    }
  }
  return s;
}

nlohmann::json symbols_to_json(const SymbolStream& stream) {
  // Starting from an explicit array makes an empty stream come out as [] and not as null.
  nlohmann::json out = nlohmann::json::array();
  for (const EncodedSymbol& s : stream) out.push_back(to_json(s));
  return out;
}

SymbolStream symbols_from_json(const nlohmann::json& value) {
  SymbolStream out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  // Elements that are not objects still give a symbol, all five tokens NONOTE, so positions in the
  // stream match positions in the array.
  for (const nlohmann::json& element : value) out.push_back(from_json(element));
  return out;
}

}  // namespace kyv::music
