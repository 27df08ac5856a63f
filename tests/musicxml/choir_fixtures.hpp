#pragma once
// Hand-built choir parts for the choral part rules' tests.

#include <string>
#include <vector>

#include "fixtures.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml::testing {

// Attributes of the divisions and one clef.
Attributes clef_attributes(std::int64_t divisions, const std::string& sign, std::int32_t line,
                           std::optional<std::int32_t> octave = std::nullopt);

// A pitched note; `chord` marks a chord member.
Note sung(const std::string& step, std::int32_t octave, std::int64_t duration, const std::string& voice = "1",
          bool chord = false, std::int32_t staff = 1);

// A part of the measures, each numbered from 1; the first measure opens with
// the attributes.
Part part_of(const Attributes& head, const std::vector<std::vector<MeasureElement>>& measures);

// A score of the parts with the default part list.
Score score_of(const std::vector<Part>& parts);

}  // namespace kyv::musicxml::testing
