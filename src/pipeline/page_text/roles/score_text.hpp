#pragma once
// The score text of a page: its header (work title, movement title,
// composer) and the printed part names written into the Step 11 MusicXML by
// text surgery at fixed anchors. A text without an anchor stays as it was.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/run_options.hpp"
#include "pipeline/page_text/roles/header_contest.hpp"
#include "pipeline/page_text/roles/part_list.hpp"
#include "pipeline/page_text/roles/part_map.hpp"
#include "pipeline/page_text/base/records.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::pipeline::page_text {

// What the page run knows of the page's parts; absent when it does not say.
struct PagePartRecords {
  std::optional<std::vector<PartOrigin>> origins;
  std::optional<BasisCodes> basis_codes;
};

// The header, then the part names bound the percussion way (one-line
// staves and percussion parts), by voice (systems of different sizes, with a
// voice map) or by place in the system. The staves, one-line mask, voice map,
// staff counts, entries and unpitched slots come from the shape. A part list
// whose ids and score-parts differ in number names no part.
std::string assemble_score_text(const config::PageTextOptions& options, std::string musicxml,
                                const PageTextResult& result, const PageShape& shape, double page_width,
                                const PagePartRecords& parts);

// The composer, the lyricist (<creator type="lyricist">) and the arranger,
// each written once, the first credit of its type winning.
std::string write_header(std::string text, const PageHeader& header);

// One person credited in a header line, with the MusicXML creator type.
struct Credit {
  std::string type;
  std::string name;
  bool operator==(const Credit&) const = default;
};
// The credits of a header line: its pieces between semicolons, each typed by
// its credit word ("Words by", "music:", "arr.", "слова") with that word cut,
// or `fallback_type` and the whole piece without one.
std::vector<Credit> header_credits(std::string_view text, std::string_view fallback_type);
// "Music by: K. L. Marsh" gives "K. L. Marsh"; a prefix with nothing after
// it stays.
std::string strip_creator_prefix(std::string_view text);
// Digits, then "fr" or "FR": "3fr".
bool is_price_mark(std::string_view text);
// The first <work> element with its line's indent and line feed.
void remove_work_element(std::string& text);

// The page lines with the part-label crops merged in by y.
std::vector<OtherLine> lines_with_label_crops(const PageTextResult& result);
// Per one-line staff in staff order the name of the label it took; empty
// unless the mask holds one byte per staff and marks a one-line staff.
std::vector<std::optional<std::string>> one_line_staff_label_names(const PageTextResult& result,
                                                                   const std::vector<StaffGeom>& staffs,
                                                                   const std::vector<std::uint8_t>& one_line,
                                                                   bool label_form);

}  // namespace kyv::pipeline::page_text
