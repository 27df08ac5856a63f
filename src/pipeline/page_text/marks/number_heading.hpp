#pragma once
// The heading of a Number in a collection: its printed number and its title,
// read from the page lines the page text recorded where the Number begins.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline::page_text {

// A page line as the collection keeps it, with the page it was read on.
struct CollectionPageLine {
  OtherLine line;
  std::uint64_t page = 0;
};

struct Heading {
  std::optional<std::string> number;  // ASCII digits as printed
  std::optional<std::string> text;
  bool operator==(const Heading&) const = default;
};

// The heading of the lines of `page` that stand in the band [top, bottom]
// and, when left < right, centred within 15 % of the span [left, right].
Heading number_heading(std::uint64_t page, const std::vector<CollectionPageLine>& lines, double top, double bottom,
                       double left, double right);
// Those lines, copied, stably sorted by y0.
std::vector<OtherLine> lines_in_place(std::uint64_t page, const std::vector<CollectionPageLine>& lines, double top,
                                      double bottom, double left, double right);
Heading heading_of_lines(const std::vector<OtherLine>& lines);
// The digits of a number heading ("№ 12.", "No. 5", "3.") and the text after
// them (past one full stop); none when the text opens with no number.
std::optional<std::pair<std::string, std::string>> parse_number_heading(std::string_view text);
// Without ASCII 0x09 to 0x0D, spaces and no-break spaces at either end.
std::string_view trim_blanks(std::string_view text);

}  // namespace kyv::pipeline::page_text
