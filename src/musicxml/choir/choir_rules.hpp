#pragma once
// The choral part rules the score builder calls: the part pass over the
// page's singer lines, the choral bracket pair, the singer naming and
// assignment, the divided-bass merge and the part-group makers. A rule that
// does not apply answers nothing and leaves the score as it was.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// Re-files the parts as the page's singer lines; when it answers, the stream
// each resulting part came from.
std::optional<std::vector<std::size_t>> refile_singer_lines(Score& score,
                                                            const std::vector<music::SingerLine>& part_plan);

// Removes a divided bass part merged into the part above; the index removed.
// The symbol lists are per score part, absent when they do not match the parts.
std::optional<std::size_t> merge_divided_bass_parts(Score& score,
                                                    const std::optional<std::vector<std::string>>& symbols,
                                                    const std::optional<std::vector<std::string>>& nested);

// Groups nested inside the existing bracket groups.
std::vector<PartGroup> brace_and_bracket_groups(const std::vector<PartGroup>& groups,
                                                const std::vector<std::size_t>& sources, const PartSymbols& nested,
                                                const std::vector<bool>& two_staff);
// Brace groups over the parts no existing group covers.
std::vector<PartGroup> brace_groups(const std::vector<std::size_t>& sources, const PartSymbols& symbols,
                                    const std::vector<bool>& two_staff, const std::vector<PartGroup>& groups);
// One bracket group per uncovered run of bracketed parts.
std::vector<PartGroup> lone_bracket_groups(const std::vector<std::size_t>& sources, const PartSymbols& symbols,
                                           const std::vector<PartGroup>& groups);

namespace choir {

// What the builder knows of the two staves of a choral bracket pair.
struct PairFacts {
  bool upper_sung = false;
  bool lower_sung = false;
  bool upper_divided = false;
  bool lower_divided = false;
  bool upper_treble = false;  // the staff opens with a plain treble clef
  bool lower_treble = false;
  // The staff's printed label names one singer: its one line is that
  // singer's, never a unison of two.
  bool upper_one_singer = false;
  bool lower_one_singer = false;
};

// Replaces the parts of the pair with its singers' parts; the counts made of
// the upper and of the lower staff when it did.
std::optional<std::pair<std::size_t, std::size_t>> refile_bracket_pair(Score& score, std::size_t upper,
                                                                       std::size_t lower, const PairFacts& facts,
                                                                       bool three_over_one, bool bass_divisi_chord);

// True when it rebuilt the score as one part per named singer.
bool name_singer_parts(Score& score, const std::vector<PartLabel>& labels,
                       const std::vector<std::int64_t>& choir_labels);

// When it re-files the parts, per new part the position of the old part it came from.
std::optional<std::vector<std::size_t>> assign_singers(Score& score, const std::vector<PartLabel>& labels,
                                                       const std::vector<std::string>& names,
                                                       const std::vector<std::string>& staff_names);

}  // namespace choir
}  // namespace kyv::musicxml
