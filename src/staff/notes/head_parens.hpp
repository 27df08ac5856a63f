#pragma once
// Step 8's last pass: round brackets printed round a note head. Thin, nearly
// upright strokes of ink are followed in a window on each side of every
// attached head; a stroke of a bracket's height, level with the head and
// bowing away from it, is a bracket, and a facing pair marks the Note.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "staff/base/domain.hpp"
#include "staff/base/records.hpp"

namespace kyv::staff {

enum class BracketSide { left, right };  // the opening bracket stands left, the closing one right

// (first row, last row) of a bracket's stroke.
using FoundBracket = std::pair<std::int64_t, std::int64_t>;

// The local line spacing at a head: the nearest sample's five-line group whose
// middle line is nearest y; the stored unit without a full group.
double head_line_gap(const Staff& staff, double x, double y);

std::vector<FoundBracket> find_head_brackets(const Array3<std::uint8_t>& page, BracketSide side,
                                             const ParenNumbers& numbers, double head_x, double head_y, double u);
bool bracket_on_side(const Array3<std::uint8_t>& page, BracketSide side, const ParenNumbers& numbers, double head_x,
                     double head_y, double u);
// A left and a right bracket whose tops, and whose bottoms, lie within pair × u.
bool head_has_parens(const Array3<std::uint8_t>& page, const ParenNumbers& numbers, double head_x, double head_y,
                     double u);

// Every Note of every staff gets its brackets flag, true or false.
std::vector<Staff> read_head_parens(std::vector<Staff> staves, const Array3<std::uint8_t>& page,
                                    const ParenNumbers& numbers);

}  // namespace kyv::staff
