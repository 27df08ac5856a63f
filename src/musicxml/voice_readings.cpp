/*
 * Turns a clef token into a small kind number and a slash-separated singer label into a bit set;
 * union_of_bits merges such sets.
 */
#include "musicxml/voice_readings.hpp"

namespace kyv::musicxml {

std::uint8_t clef_kind_of_token(std::string_view token) {
  if (token == "clef_G2") return 0;
  if (token == "clef_G2-8") return 1;
  if (token == "clef_F4") return 2;
  return 3;
}

std::uint8_t singer_bits(std::string_view label) {
  std::uint8_t bits = 0;
  // Each pass reads the part up to the next slash and returns after the last one. "Soprano/Bass"
  // gives 1 | 24 = 25. Parts must match exactly, and an empty or unknown part adds no bit.
  for (std::size_t start = 0;;) {
    const std::size_t slash = label.find('/', start);
    const std::string_view part = label.substr(start, slash == std::string_view::npos ? label.npos : slash - start);
    if (part == "Soprano") bits |= 1;
    else if (part == "Alto") bits |= 2;
    else if (part == "Tenor") bits |= 4;
    else if (part == "Bass") bits |= 24;
    if (slash == std::string_view::npos) return bits;
    start = slash + 1;
  }
}

std::uint8_t union_of_bits(const std::vector<std::uint8_t>& bytes) {
  std::uint8_t bits = 0;
  for (const std::uint8_t b : bytes) bits |= b;
  return bits;
}

std::vector<std::uint8_t> label_voices_by_cost(const std::vector<std::uint16_t>&, std::uint8_t) { return {}; }

std::vector<SingerLine> voice_names_of_staffs(const std::vector<std::vector<std::optional<std::uint8_t>>>&) {
  return {};
}

}  // namespace kyv::musicxml
