#include "step10/reask_seams.hpp"

namespace kyv::step10 {

void reask_page(const std::vector<staff::MultiStaff>&, const std::vector<std::optional<StaffDecoder::Kept>>&,
                const StaffDecoder&, std::vector<music::SymbolStream>&, bool) {}

std::vector<PairAnswer> reask_pairs(const Array3<std::uint8_t>&, const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& streams,
                                    const std::optional<music::Fraction>&, const StaffDecoder&,
                                    const Step10Context&) {
  std::size_t staves = 0;
  for (const staff::MultiStaff& system : systems) staves += system.staves.size();
  std::vector<PairAnswer> answers;
  for (std::size_t i = 0; i < streams.size() && i < staves; ++i) answers.push_back(PairAnswer{{}, streams[i], {}});
  return answers;
}

namespace marker_note {

std::vector<Marker> find_markers(const music::SymbolStream&) { return {}; }

std::string record_json(std::size_t staff, const music::SymbolStream&, const Marker& marker) {
  return "{\"at\":" + std::to_string(marker.first) + ",\"staff\":" + std::to_string(staff) + "}";
}

music::SymbolStream bind_markers(music::SymbolStream stream, const std::vector<Marker>&) { return stream; }

}  // namespace marker_note

namespace bar_reread {

void reread_bars(const Array3<std::uint8_t>&, const std::vector<staff::MultiStaff>&, std::vector<music::SymbolStream>&,
                 const std::vector<std::vector<std::uint64_t>>&, const StaffDecoder&, const Step10Context&) {}

}  // namespace bar_reread
}  // namespace kyv::step10
