// Until the choral part rules are built, each leaves the score as it is.

#include "musicxml/choir_seams.hpp"

namespace kyv::musicxml {

// Gives nullopt whatever the lines hold; the score is neither read nor changed.
std::optional<std::vector<std::size_t>> refile_singer_lines(Score&, const std::vector<SingerLine>&) {
  return std::nullopt;
}

// The nullopt stands for no merge at all, which a caller can tell apart from a count of 0.
std::optional<std::size_t> merge_divided_bass_parts(Score&, const std::optional<std::vector<std::string>>&,
                                                    const std::optional<std::vector<std::string>>&) {
  return std::nullopt;
}

// The result is empty even when the first argument holds groups, so assigning it over that list
// would lose them.
std::vector<PartGroup> brace_and_bracket_groups(const std::vector<PartGroup>&, const std::vector<std::size_t>&,
                                                const PartSymbols&, const std::vector<bool>&) {
  return {};
}

// Empty for any part indices, which are not checked against anything.
std::vector<PartGroup> brace_groups(const std::vector<std::size_t>&, const PartSymbols&, const std::vector<bool>&,
                                    const std::vector<PartGroup>&) {
  return {};
}

std::vector<PartGroup> lone_bracket_groups(const std::vector<std::size_t>&, const PartSymbols&,
                                           const std::vector<PartGroup>&) {
  return {};
}

namespace choir {

// Neither index is checked against the score, so one out of range gives nullopt as well.
std::optional<std::pair<std::size_t, std::size_t>> refile_bracket_pair(Score&, std::size_t, std::size_t,
                                                                      const PairFacts&, bool, bool) {
  return std::nullopt;
}

// False for any labels; the parts keep the names they have.
bool name_singer_parts(Score&, const std::vector<PartLabel>&, const std::vector<std::int64_t>&) { return false; }

// Gives nullopt also when both name lists are filled.
std::optional<std::vector<std::size_t>> assign_singers(Score&, const std::vector<PartLabel>&,
                                                       const std::vector<std::string>&,
                                                       const std::vector<std::string>&) {
  return std::nullopt;
}

}  // namespace choir
}  // namespace kyv::musicxml
