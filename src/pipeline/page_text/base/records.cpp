/*
 * Gives text roles their names and turns a word's crop into a page line.
 */
#include "pipeline/page_text/base/records.hpp"

#include <array>

namespace kyv::pipeline::page_text {

std::string_view role_name(std::uint8_t role) {
  // Indexed by the numeric value of TextRole, so the order here must follow that enum.
  static constexpr std::array<std::string_view, 9> kNames = {"lyric",   "dynamic", "tempo", "part-label",   "title",
                                                             "creator", "unknown", "chord", "speaker-label"};
  return role < kNames.size() ? kNames[role] : std::string_view("unknown");
}

OtherLine line_of_crop(const StaffToken& t, TextRole role) {
  OtherLine l;
  l.x = t.x;
  l.y = t.y;
  l.text = t.text;
  l.conf = t.conf;
  // The crop's position is its centre, so the box extends half its size each way: x 100 and w 30
  // give 85 to 115.
  l.x0 = t.x - t.w / 2.0;
  l.x1 = t.x + t.w / 2.0;
  l.y0 = t.y - t.h / 2.0;
  l.y1 = t.y + t.h / 2.0;
  l.role = role;
  return l;
}

}  // namespace kyv::pipeline::page_text
