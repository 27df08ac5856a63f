#include "step10/page_decode_seams.hpp"

namespace kyv::step10 {

namespace grey_heads {

std::vector<HeadShade> grey_heads_of_page(const Array3<std::uint8_t>&, const std::vector<staff::MultiStaff>&) {
  return {};
}

bool has_grey_heads(const std::vector<HeadShade>&) { return false; }

Array3<std::uint8_t> threshold_page(const Array3<std::uint8_t>& page) { return page; }

}  // namespace grey_heads

std::pair<std::optional<Array3<std::uint8_t>>, std::string> faint_barlines(const Array3<std::uint8_t>&,
                                                                           const Array3<std::uint8_t>&,
                                                                           const std::vector<staff::MultiStaff>&) {
  return {std::nullopt, std::string()};
}

std::vector<music::SymbolStream> sign_reread_asks(std::vector<music::SymbolStream> streams,
                                                  const std::vector<music::SymbolStream>&) {
  return streams;
}

std::vector<staff::MultiStaff> one_line_staves(const std::vector<staff::MultiStaff>& systems) {
  std::vector<staff::MultiStaff> out;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves)
      if (s.kind == staff::StaffKind::one_line)
        out.emplace_back(std::vector<staff::Staff>{s}, std::vector<geometry::RotatedBoundingBox>{});
  return out;
}

music::SymbolStream perc_decode(const music::SymbolStream& stream) { return stream; }

void perc_decode_log(std::size_t, const music::SymbolStream&, bool) {}

}  // namespace kyv::step10
