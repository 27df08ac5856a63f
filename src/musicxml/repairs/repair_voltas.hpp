#pragma once
// Repeat and ending marks across the parts of a page: marks most parts agree
// on are spread to the others, and a volta read one measure late is moved back
// over the measure that closes with the backward repeat.

#include <optional>
#include <string>
#include <vector>

#include "musicxml/base/score.hpp"

namespace kyv::musicxml {

// The repeat and ending one barline carries, carried to another.
struct BarlineMarks {
  std::optional<std::string> repeat;
  std::optional<std::string> ending_type;
  std::optional<std::string> ending_number;
};

// The last barline of the measure at `location` ("left" or "right"), if any.
Barline* barline_at_location(Measure& measure, const std::string& location);
const Barline* barline_at_location(const Measure& measure, const std::string& location);

BarlineMarks barline_marks_of(const Barline* barline);

// The value most parts show, absence counting as a value: none on a tie, when
// absence wins, or when fewer than two parts show it.
std::optional<std::string> agreed_repeat(const std::vector<std::optional<std::string>>& repeats);

// The ending every part that read one agrees on; none when two differ.
std::optional<Ending> agreed_ending(const std::vector<std::optional<Ending>>& endings);

// Gives the barline at `location` the marks of `summary` it lacks, making the
// barline when the measure has none. A mark already there is kept.
void add_barline_marks(Measure& measure, const std::string& location, const BarlineMarks& summary);

// A left barline after the leading attributes, any other before the trailing
// print elements.
void insert_barline(Measure& measure, Barline barline);

// The number of the volta that starts at the measure's left barline.
std::optional<std::string> volta_start_number(const Measure& measure);

// Forward repeats moved from right to left barlines, then the marks the parts
// agree on, measure by measure, given to every part.
void align_barline_marks(std::vector<Part>& parts);

}  // namespace kyv::musicxml
