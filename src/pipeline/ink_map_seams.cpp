/*
 * Works out the vertical band a run of systems owns on a page, and turns staff numbers counted
 * from a later system into numbers counted from the top of the page. The other functions return
 * empty values or leave their arguments as they are.
 */
#include "pipeline/ink_map_seams.hpp"

#include <algorithm>
#include <limits>

namespace kyv::pipeline {
namespace ink_map {

LayerSource layer_source(const staff::StaffPage&) { return {}; }

InkMap page_map(const musicxml::Score&, const PageFrame&, std::uint32_t, const std::string&) { return {}; }

void page_layers(InkMap&, const LayerSource&, const PageFrame&, std::uint32_t) {}

void keep_band(InkMap&, double, double) {}

bool readdress(InkMap&, const std::string&) { return true; }

namespace {

// The highest and the lowest line of a system; (0, 0) without staves.
std::pair<double, double> lines_of(const staff::MultiStaff& system) {
  if (system.staves.empty()) return {0.0, 0.0};
  double top = system.staves.front().min_y, bottom = system.staves.front().max_y;
  for (const staff::Staff& s : system.staves) {
    top = std::min<double>(top, s.min_y);
    bottom = std::max<double>(bottom, s.max_y);
  }
  return {top, bottom};
}

}  // namespace

std::pair<double, double> systems_band(const std::vector<staff::MultiStaff>& systems, std::size_t first,
                                       std::size_t last) {
  // Past this check first <= last < systems.size() holds, which an empty list can never meet, so
  // the indexing below stays in range.
  if (last < first || last >= systems.size()) return {0.0, 0.0};
  constexpr double kInf = std::numeric_limits<double>::infinity();
  // Neighbouring runs share one boundary: with system 0 at 100 to 200 and system 1 at 300 to 400,
  // the band of system 0 ends at 250 and that of system 1 begins there.
  const double lo = first == 0 ? -kInf : (lines_of(systems[first - 1]).second + lines_of(systems[first]).first) / 2;
  const double hi =
      last + 1 == systems.size() ? kInf : (lines_of(systems[last]).second + lines_of(systems[last + 1]).first) / 2;
  return {lo, hi};
}

std::vector<music::VoiceSlot> page_voice_slots(std::vector<music::VoiceSlot> slots,
                                               const std::vector<staff::MultiStaff>& systems, std::size_t n) {
  std::size_t offset = 0;
  // Systems of 2 and 3 staves with n = 2 give an offset of 5, so staff 0 becomes staff 5.
  for (std::size_t i = 0; i < std::min(n, systems.size()); ++i) offset += systems[i].staves.size();
  for (music::VoiceSlot& slot : slots)
    for (std::optional<std::size_t>& entry : slot)
      if (entry) *entry += offset;
  return slots;
}

}  // namespace ink_map

TransposedPage transpose_page(std::string xml, const std::string&, std::uint32_t, bool) {
  return {std::move(xml), std::nullopt};
}

}  // namespace kyv::pipeline
