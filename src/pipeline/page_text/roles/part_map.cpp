/*
 * Links staves to parts and voices by place, by the ids read from the page text and by the tops in
 * a voice map. One path turns a staff's place in its system into a part id, and another files part
 * ids under voices and unpitched slots. A third numbers the systems that hold five-line staves,
 * matches voice tops to staves there, and lets unmatched staves take the voice above. That number
 * also indexes each voice's tops, so numbering and matching must work from the same staves, mask
 * and counts.
 */
#include "pipeline/page_text/roles/part_map.hpp"

#include <algorithm>
#include <cmath>

#include "pipeline/page_text/roles/part_list.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"

namespace kyv::pipeline::page_text {
namespace {

bool holds_id(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Skipped slots get default values: index 2 in a list of one makes three elements, the middle one
// empty. The reference holds only until the list grows again.
template <class T>
T& grown_to(std::vector<T>& list, std::size_t index) {
  if (list.size() <= index) list.resize(index + 1);
  return list[index];
}

}  // namespace

std::optional<std::string> part_id_of_staff(std::size_t staff, std::size_t staffs_per_system,
                                            const std::vector<std::string>& first_ids,
                                            const std::vector<std::string>& ids) {
  if (staffs_per_system == 0 || ids.empty()) return std::nullopt;
  const std::size_t k = staff % staffs_per_system;
  const std::size_t c = first_ids.size();
  if (k < c) return first_ids[k];
  std::vector<std::string> rest;
  for (const std::string& id : ids)
    if (!holds_id(first_ids, id)) rest.push_back(id);
  if (rest.empty()) return ids.back();
  // Here `k` is at least `c` and below `staffs_per_system`, so neither subtraction wraps. With
  // four staves, two first ids and P and Q left over, staff 7 has k = 3 and takes index 1, Q.
  return spread_over_parts(rest, k - c, staffs_per_system - c);
}

const std::string& spread_over_parts(const std::vector<std::string>& parts, std::size_t k, std::size_t staves) {
  const double span = staves > 1 ? static_cast<double>(staves) : 1.0;
  // Three staves over two parts give a step of 1.5, so k = 0, 1, 2 becomes 0, 0.67, 1.33 and picks
  // parts 0, 0, 1.
  const double at = static_cast<double>(k) / (span / static_cast<double>(parts.size()));
  return parts[std::min(static_cast<std::size_t>(at), parts.size() - 1)];
}

PartMap part_map_of(std::string_view text, const std::optional<std::vector<PartOrigin>>& origins) {
  const std::vector<std::string> ids = score_part_tags(text);
  const std::vector<std::string> drums = drum_part_ids(text);
  PartMap map;
  // Parts that share a voice index are gathered in that voice in list order.
  if (origins && !origins->empty() && origins->size() == ids.size()) {
    for (std::size_t i = 0; i < ids.size(); ++i) {
      const PartOrigin& origin = (*origins)[i];
      if (origin.kind != 0)
        grown_to(map.unpitched, origin.index) = ids[i];
      else
        grown_to(map.voices, origin.index).push_back(ids[i]);
    }
  } else {
    for (const std::string& id : ids) {
      if (holds_id(drums, id))
        map.unpitched.emplace_back(id);
      else
        map.voices.push_back({id});
    }
  }
  map.first_group = first_pitched_group(text, drums).value_or(std::vector<std::string>{});
  return map;
}

std::vector<std::optional<std::size_t>> pitched_system_ordinals(
    std::size_t staff_count, const std::vector<std::uint8_t>& one_line,
    const std::optional<std::vector<std::uint64_t>>& counts) {
  const std::vector<std::size_t> system = system_of_each_staff(staff_count, counts);
  std::vector<std::optional<std::size_t>> of_system;
  // Systems with a five-line staff are marked first and numbered after. If the middle one of three
  // systems has only one-line staves, the others get 0 and 1.
  for (std::size_t i = 0; i < staff_count; ++i)
    if (!is_one_line(one_line, i)) grown_to(of_system, system[i]).emplace(0);
  std::size_t next = 0;
  for (std::optional<std::size_t>& ordinal : of_system)
    if (ordinal) ordinal = next++;
  std::vector<std::optional<std::size_t>> out(staff_count);
  for (std::size_t i = 0; i < staff_count; ++i)
    if (!is_one_line(one_line, i)) out[i] = of_system[system[i]];
  return out;
}

std::optional<std::size_t> staff_of_top(const std::vector<StaffGeom>& staffs,
                                        const std::vector<std::optional<std::size_t>>& ordinals, std::size_t ordinal,
                                        double y) {
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < staffs.size() && i < ordinals.size(); ++i)
    if (ordinals[i] == ordinal && (!best || std::abs(staffs[i].top - y) < std::abs(staffs[*best].top - y))) best = i;
  if (!best) return std::nullopt;
  // With a unit of 10 a top at 100 answers for y up to 105 and not beyond.
  const double reach = staffs[*best].unit > 0.0 ? staffs[*best].unit / 2.0 : 0.5;
  if (std::abs(staffs[*best].top - y) > reach) return std::nullopt;
  return best;
}

std::vector<std::optional<std::size_t>> voice_label_slots(const std::vector<StaffGeom>& staffs,
                                                          const std::vector<std::uint8_t>& one_line,
                                                          const std::optional<std::vector<std::uint64_t>>& counts,
                                                          const std::optional<VoiceMap>& voice_map) {
  const std::vector<std::size_t> system = system_of_each_staff(staffs.size(), counts);
  const std::vector<std::optional<std::size_t>> ordinals = pitched_system_ordinals(staffs.size(), one_line, counts);
  std::vector<std::optional<std::size_t>> slots(staffs.size());
  for (std::size_t i = 0; i < staffs.size(); ++i) {
    if (!ordinals[i]) continue;
    const std::size_t ordinal = *ordinals[i];
    if (voice_map)
      for (std::size_t j = 0; j < voice_map->size() && !slots[i]; ++j) {
        const std::vector<std::optional<double>>& tops = (*voice_map)[j];
        if (ordinal < tops.size() && tops[ordinal] && staff_of_top(staffs, ordinals, ordinal, *tops[ordinal]) == i)
          slots[i] = j;
      }
    // Staves are settled in index order, so the nearest one above may itself have inherited its
    // voice. If voice 0 matches staff 0 and voice 1 staff 2 of one system, staff 1 takes voice 0.
    for (std::size_t above = i; !slots[i] && above-- > 0;)
      if (system[above] == system[i] && ordinals[above] && slots[above]) slots[i] = slots[above];
  }
  return slots;
}

}  // namespace kyv::pipeline::page_text
