#pragma once
// The hand-checked token rows of the decoder's fixture staves.

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "music/symbol_json.hpp"

namespace kyv::music::testing {

inline std::vector<SymbolStream> fixture_staves() {
  std::ifstream in(std::string(KYV_SOURCE_DIR) + "/tests/decoder_models/fixtures/rows.jsonl");
  std::vector<SymbolStream> staves;
  for (std::string line; std::getline(in, line);)
    staves.push_back(symbols_from_json(nlohmann::json::parse(line)["rows"]));
  return staves;
}

}  // namespace kyv::music::testing
