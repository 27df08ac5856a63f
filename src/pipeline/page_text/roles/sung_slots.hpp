#pragma once
// Which staves a page sings, from its crops alone, and which slots sing: a
// slot is a place within the system (first staff, second, ...), and a page
// whose systems all hold the same number of staves prints the same voices in
// the same slots. Crops under a staff whose slot sings nothing are no lyrics.
#include <cstdint>
#include <optional>
#include <vector>

#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::pipeline::page_text {

struct RoleSwitches;

// The same flags as bytes (1 sung), for the page-text entry to store in the shape.
std::vector<std::uint8_t> sung_staff_flags(const PageTextResult& text, const PageShape& shape);

// One flag per page staff, whether its slot sings; none when the systems do
// not all hold the same number of staves (or there are fewer than two).
std::optional<std::vector<bool>> sung_slots(const std::vector<StaffToken>& crops, const PageShape& shape,
                                            const RoleSwitches& switches);

}  // namespace kyv::pipeline::page_text
