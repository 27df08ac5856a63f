#pragma once
// Step letters and MusicXML's accidental names.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kyv::core {

inline constexpr std::string_view kStepLetters = "CDEFGAB";

// The letter's place in C D E F G A B (C 0, B 6); none for any other byte,
// lower case included.
constexpr std::optional<int> step_index(char letter) {
  const std::size_t at = kStepLetters.find(letter);
  if (at == std::string_view::npos) return std::nullopt;
  return static_cast<int>(at);
}

// The accidental printed for an alteration of -2 to 2 semitones; none for any other.
constexpr std::optional<std::string_view> accidental_name(std::int64_t alter) {
  switch (alter) {
    case -2:
      return "flat-flat";
    case -1:
      return "flat";
    case 0:
      return "natural";
    case 1:
      return "sharp";
    case 2:
      return "double-sharp";
    default:
      return std::nullopt;
  }
}

}  // namespace kyv::core
