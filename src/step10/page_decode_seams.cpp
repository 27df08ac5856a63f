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

}  // namespace kyv::step10
