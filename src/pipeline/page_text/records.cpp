/*
 * Uses the role number as an index, so the table's order must match the stored numbers; 9 and
 * above read "unknown", like 6.
 */
#include "pipeline/page_text/records.hpp"

#include <array>

namespace kyv::pipeline::page_text {

std::string_view role_name(std::uint8_t role) {
  static constexpr std::array<std::string_view, 9> kNames = {"lyric",   "dynamic", "tempo", "part-label",   "title",
                                                             "creator", "unknown", "chord", "speaker-label"};
  return role < kNames.size() ? kNames[role] : std::string_view("unknown");
}

}  // namespace kyv::pipeline::page_text
