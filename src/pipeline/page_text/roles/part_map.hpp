#pragma once
// The page's parts as page text sees them on its staves: the part id a
// staff's place in its system gives, the parts of each voice, the unpitched
// parts and the first pitched bracket group, and the voice each staff
// carries by the page's voice map.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/page_text/base/shape.hpp"

namespace kyv::pipeline::page_text {

// How the page run filed one part of the page's MusicXML, in part-list
// order: kind 0 from pitched voice slot `index`, any other kind from
// unpitched (one-line) slot `index`.
struct PartOrigin {
  std::int32_t kind = 0;
  std::size_t index = 0;
  bool operator==(const PartOrigin&) const = default;
};

struct PartMap {
  std::vector<std::vector<std::string>> voices;       // part ids per voice, part-list order
  std::vector<std::optional<std::string>> unpitched;  // part id per unpitched slot
  std::vector<std::string> first_group;               // the first bracket group without percussion
  bool operator==(const PartMap&) const = default;
};

// The part of staff `staff` by its place in its system: the first ids name
// the top staves one each, the staves below them are spread evenly over the
// other ids. None for no staffs per system or no ids.
std::optional<std::string> part_id_of_staff(std::size_t staff, std::size_t staffs_per_system,
                                            const std::vector<std::string>& first_ids,
                                            const std::vector<std::string>& ids);

// The part at index floor(k / (span / m)) of the m parts, span = `staves`
// when that exceeds 1, else 1: `staves` staves spread evenly over the parts.
// The parts must not be empty.
const std::string& spread_over_parts(const std::vector<std::string>& parts, std::size_t k, std::size_t staves);

// Non-zero in the one-line staff mask; false past its end.
inline bool is_one_line(const std::vector<std::uint8_t>& mask, std::size_t staff) {
  return staff < mask.size() && mask[staff] != 0;
}

// The origins are used only when they are as many as the part ids;
// otherwise each percussion part takes the next unpitched slot and every
// other part opens a voice of its own.
PartMap part_map_of(std::string_view text, const std::optional<std::vector<PartOrigin>>& origins);

// Per staff the ordinal of its system among the systems that hold a
// five-line staff; none for one-line staves (mask byte non-zero). Systems as
// `system_of_each_staff` gives them.
std::vector<std::optional<std::size_t>> pitched_system_ordinals(
    std::size_t staff_count, const std::vector<std::uint8_t>& one_line,
    const std::optional<std::vector<std::uint64_t>>& counts);

// The staff a voice-map top `y` of the pitched system numbered `ordinal`
// stands for: the five-line staff of that system whose top is nearest (the
// first on a tie), when it lies within half the staff's unit (half a pixel
// for no unit); else none. The map's tops are those staves' own tops, so
// page text and the underlay both match them here and agree on the staff.
std::optional<std::size_t> staff_of_top(const std::vector<StaffGeom>& staffs,
                                        const std::vector<std::optional<std::size_t>>& ordinals, std::size_t ordinal,
                                        double y);

// Per staff the voice it carries: the voice map's first voice whose top in
// the staff's system is the staff's (`staff_of_top`), else that of the
// nearest staff above it in its system that has one; none for one-line
// staves (mask byte non-zero).
std::vector<std::optional<std::size_t>> voice_label_slots(const std::vector<StaffGeom>& staffs,
                                                          const std::vector<std::uint8_t>& one_line,
                                                          const std::optional<std::vector<std::uint64_t>>& counts,
                                                          const std::optional<VoiceMap>& voice_map);

}  // namespace kyv::pipeline::page_text
