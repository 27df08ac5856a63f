#pragma once
// One part per singer of a page that prints a single sung line: the singer
// names in force at each measure and the measures of another singer emptied.

#include <cstdint>
#include <string>
#include <vector>

#include "musicxml/base/records.hpp"
#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// Per measure, the number of measures up to and including it, the first not
// counted, that open a new system: the print of a system break stands at the
// head of the new system's first measure.
std::vector<std::size_t> measure_systems(const Part& part);

}  // namespace kyv::musicxml

namespace kyv::musicxml::choir {

inline constexpr const char* kSingers[] = {"Soprano", "Alto", "Tenor", "Bass"};

// "Tenor" and "Bass" when the first clef is an F clef or sounds octaves
// lower, else "Soprano" and "Alto" (also without a clef).
std::vector<std::string> default_singer_pair(const Part& part);

// The singer names in force at each measure: the default pair, replaced by a
// label from its measure on, and back to the default pair where the system
// changes and the two systems' choir numbers differ.
std::vector<std::vector<std::string>> singers_by_measure(const Part& part, const std::vector<PartLabel>& labels,
                                                         const std::vector<std::int64_t>& choir_labels);

// Removes notes, backups and forwards; the marks stay in order.
void strip_notes(Measure& measure);

}  // namespace kyv::musicxml::choir
