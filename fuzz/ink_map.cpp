// The ink map's reader: any text is a map, no map, or an error of the JSON
// library or of a number out of its range; a map read is written to a text
// that reads again, and from there writing and reading are exact inverses.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <optional>
#include <string>

#include "pipeline/ink_map.hpp"

namespace kp = kyv::pipeline;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::optional<kp::InkMap> map;
  try {
    map = kp::parse_ink_map_json(text);
  } catch (const std::exception&) {
    return 0;
  }
  if (!map) return 0;
  const std::string once = kp::write_ink_map_json(*map);
  std::optional<kp::InkMap> again;
  try {
    again = kp::parse_ink_map_json(once);
  } catch (const std::exception&) {
    std::abort();  // what the writer writes must read
  }
  if (!again || kp::write_ink_map_json(*again) != once) std::abort();
  return 0;
}
