#pragma once
// What the small-mark passes share: the part context of a page, the bar of
// a mark by its own or its part's bar lines or by the nearest note column,
// and the note under a position.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/page_text/marks/placement.hpp"
#include "pipeline/page_text/base/shape.hpp"

namespace kyv::score::musicxml_model {
struct Document;
struct NoteAddress;
}  // namespace kyv::score::musicxml_model

namespace kyv::pipeline::page_text {

enum class MarkSource : std::uint8_t { printed = 0, part = 1, column = 2 };

struct MarkBar {
  std::string measure;
  MarkSource source = MarkSource::printed;
  bool operator==(const MarkBar&) const = default;
};

struct MarkContext {
  PagePartIds ids;
  StaffParts parts;
  std::vector<std::vector<double>> columns;  // per page staff
};

// None when the page has no staves, no part ids or no staffs per system.
std::optional<MarkContext> mark_context(const score::musicxml_model::Document& document, const PageShape& shape,
                                        const std::optional<std::vector<PartOrigin>>& origins,
                                        std::vector<std::vector<double>> columns);

struct MarkPart {
  std::string id;
  std::size_t slot = 0;
};
std::optional<MarkPart> mark_part(std::size_t staff, const PageShape& shape, const MarkContext& context);

std::optional<MarkBar> choose_mark_bar(const std::optional<std::string>& own, const std::optional<std::string>& part,
                                       const std::vector<double>& columns, const std::vector<NoteSlot>& slots,
                                       std::size_t offset, double x);
std::optional<MarkBar> mark_bar(std::size_t staff, double x, const PageShape& shape, const MarkContext& context,
                                const PageBars& bars, const std::string& part_id, const std::vector<NoteSlot>& slots,
                                std::size_t offset);

// The note of the slot under the column nearest x; past the slots, the last
// slot when clamping, else none.
std::optional<score::musicxml_model::NoteAddress> note_under(const score::musicxml_model::Document& document,
                                                             const std::string& part_id, std::int64_t staff_number,
                                                             const std::vector<NoteSlot>& slots, std::size_t offset,
                                                             const std::vector<double>& columns, double x, bool clamp);

}  // namespace kyv::pipeline::page_text
