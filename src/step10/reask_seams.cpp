/*
 * Hands every answered staff its own stream back, with both lists empty and the other arguments
 * unread.
 */
#include "step10/reask_seams.hpp"

namespace kyv::step10 {

std::vector<PairAnswer> reask_pairs(const Array3<std::uint8_t>&, const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& streams,
                                    const std::optional<music::Fraction>&, const StaffDecoder&,
                                    const Step10Context&) {
  std::size_t staves = 0;
  for (const staff::MultiStaff& system : systems) staves += system.staves.size();
  std::vector<PairAnswer> answers;
  // Stops at the smaller count: three streams over two staves give two answers.
  for (std::size_t i = 0; i < streams.size() && i < staves; ++i) answers.push_back(PairAnswer{{}, streams[i], {}});
  return answers;
}

}  // namespace kyv::step10
