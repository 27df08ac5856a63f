#pragma once
// The ink map of a page and the transposition of its score are not built
// yet. The page run calls them here, and they answer as if there were nothing
// to do: a page's map has no notes and no layer entries (so the page has no
// ink map), and a score stays at the pitch it was read in. The two band and
// staff-number rules the partitions of a page need are here in full.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/voice_assembly.hpp"
#include "pipeline/ink_map.hpp"
#include "pipeline/page_layout.hpp"
#include "staff/records.hpp"
#include "staff/staff_pipeline.hpp"

namespace kyv::musicxml {
struct Score;
}

namespace kyv::pipeline {

namespace ink_map {

// What the layers are drawn from: the page's staves in order, whether each
// is a one-line staff, and the unpitched record of each.
struct LayerSource {
  std::vector<bool> one_line;
  std::vector<UnpitchedRecord> unpitched;
};

LayerSource layer_source(const staff::StaffPage& page);

// The base map of the page with its notes.
InkMap page_map(const musicxml::Score& score, const PageFrame& transform, std::uint32_t page,
                const std::string& image_name);

void page_layers(InkMap& map, const LayerSource& source, const PageFrame& transform, std::uint32_t page);

// Keeps in each layer the entries whose vertical centre lies in [lo, hi).
void keep_band(InkMap& map, double lo, double hi);

// False when the map's notes cannot be found again in the final MusicXML.
bool readdress(InkMap& map, const std::string& xml);

// The y band of systems first..last: from halfway between system first - 1
// and system first (minus infinity for system 0) to halfway between system
// last and system last + 1 (plus infinity for the last system); (0, 0) when
// last < first or last is past the end.
std::pair<double, double> systems_band(const std::vector<staff::MultiStaff>& systems, std::size_t first,
                                       std::size_t last);

// The slots with the staves of the first n systems (at most all) added to
// every staff number present.
std::vector<music::VoiceSlot> page_voice_slots(std::vector<music::VoiceSlot> slots,
                                               const std::vector<staff::MultiStaff>& systems, std::size_t n);

}  // namespace ink_map

// A page's MusicXML transposed for an instrument or a capo, with the record
// of what was done; unchanged and without a record until transposition is
// built.
struct TransposedPage {
  std::string xml;
  std::optional<std::string> record;
};
TransposedPage transpose_page(std::string xml, const std::string& transpose_for, std::uint32_t capo,
                              bool label_transposition);

}  // namespace kyv::pipeline
