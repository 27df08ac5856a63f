#pragma once
// The verse rows under one staff (one row per stanza), whether a row is prose
// printed under the staff rather than underlay, and the recited line: a run
// of words held on one note, which stays with its later words removed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/lyrics/row_syllables.hpp"

namespace kyv::pipeline::page_text {

// The row of every crop, rows numbered from the top. Crops closer than
// `lyric.verse_row_gap_units` in y share a row; a row of too few crops, none
// of them protected, merges into its nearer neighbour.
std::vector<std::size_t> verse_rows(const std::vector<StaffToken>& crops, const std::vector<bool>& protected_crops,
                                    double unit);
// More syllables than max(1.5 c, c + 3), c the columns within the row's span.
bool is_prose_row(const std::vector<double>& syllable_xs, const std::vector<double>& column_xs);
// The row to bind, or none for a prose row that is dropped.
std::optional<std::vector<UnderlaySyllable>> recited_line_row(const std::vector<UnderlaySyllable>& row,
                                                              const std::vector<double>& column_xs, bool prose_on,
                                                              bool recited_on, double unit, double staff_right);
// Syllables in every row of one staff; 0 for a staff out of range.
std::uint64_t syllables_on_staff(const std::vector<std::vector<std::vector<UnderlaySyllable>>>& rows_per_staff,
                                 std::int64_t staff);

}  // namespace kyv::pipeline::page_text
