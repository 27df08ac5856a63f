#pragma once
// Captions printed over choral staves that say who sings from there on (S A,
// TB, Tenor, tutti) or which character of a staged work, and the roles that
// name a staff when its role captions agree across the page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

struct SingerCaption {
  std::size_t staff = 0;             // index in the staff list given
  double x = 0.0;                    // left edge of the caption: where it holds from
  std::vector<std::string> singers;  // "Soprano" ... "Bass", printed order
  bool named = false;                // particular singers, a role, or a joined stack
  std::string role;
  std::string text;  // trimmed; a joined stack's two texts with a blank between
  double conf = 0.0;
  bool operator==(const SingerCaption&) const = default;
};

// A staff's place in its system.
struct StaffPlace {
  std::uint64_t count = 0;  // staves of the system
  std::uint64_t index = 0;  // from the top
  bool valid = false;
};

// The singers a caption names: all four for "tutti", initials ("SATB", "S A",
// Cyrillic too) or the singers' names. With `capitals`, initials count only
// when the caption prints a capital letter.
std::optional<std::vector<std::string>> singers_of_caption(std::string_view text, bool capitals);

// Every caption over or under a staff, sorted by staff and then x. A non-zero
// `no_role` byte forbids reading a role over that staff. With `all_lines`,
// two singer labels printed one above the other across a staff become one
// caption, and a caption of singers out of score order names none.
std::vector<SingerCaption> name_staffs_by_singer(const std::vector<OtherLine>& lines,
                                                 const std::vector<StaffGeom>& geoms,
                                                 const std::optional<std::vector<std::uint8_t>>& no_role,
                                                 const std::optional<std::vector<OtherLine>>& all_lines, bool capitals);

// Per staff, the role that names it: one role caption that stands only at
// that place of the systems, and the only role at that place. Captions beside
// a line of prose are narration and name nothing.
std::vector<std::optional<std::string>> name_staffs(const std::vector<OtherLine>& lines,
                                                    const std::vector<StaffGeom>& geoms,
                                                    const std::optional<std::vector<std::uint8_t>>& no_role,
                                                    const std::vector<StaffPlace>& places);

}  // namespace kyv::pipeline::page_text
