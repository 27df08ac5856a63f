/*
 * Works out which part and bar a mark on a page staff belongs to, and which note stands under an x
 * position. mark_context gathers the page data that mark_part and mark_bar read. mark_bar collects
 * the candidate measures and leaves the choice to choose_mark_bar, while note_under works from the
 * slots and columns its caller passes. Failure comes back as an empty optional, so each result has
 * to be tested before use.
 */
#include "pipeline/page_text/marks/mark_bars.hpp"

#include <cmath>

#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

std::optional<MarkContext> mark_context(const mx::Document& document, const PageShape& shape,
                                        const std::optional<std::vector<PartOrigin>>& origins,
                                        std::vector<std::vector<double>> columns) {
  if (shape.staffs.empty()) return std::nullopt;
  const std::uint64_t per_system = staffs_per_system_of(shape);
  std::vector<std::string> ids = document.part_ids();
  if (ids.empty() || per_system == 0 || !origins_fit(origins, ids.size())) return std::nullopt;
  MarkContext context;
  context.ids = page_part_ids(per_system, std::move(ids));
  // ids was moved into context.ids just above, so the part count must be read from there, and only
  // after that step.
  context.parts = staff_parts(shape, origins, context.ids.part_ids.size());
  context.columns = std::move(columns);
  return context;
}

std::optional<MarkPart> mark_part(std::size_t staff, const PageShape& shape, const MarkContext& context) {
  if (staff >= shape.staffs.size() || staff >= context.parts.staff_part.size()) return std::nullopt;
  const std::optional<std::size_t> slot = context.parts.staff_part[staff];
  if (!slot || *slot >= context.ids.part_ids.size()) return std::nullopt;
  return MarkPart{context.ids.part_ids[*slot], *slot};
}

std::optional<MarkBar> choose_mark_bar(const std::optional<std::string>& own, const std::optional<std::string>& part,
                                       const std::vector<double>& columns, const std::vector<NoteSlot>& slots,
                                       std::size_t offset, double x) {
  // The order is the ranking: the staff's own bar lines, then those of another staff in the part,
  // then the nearest note column. The source records which one decided.
  if (own) return MarkBar{*own, MarkSource::printed};
  if (part) return MarkBar{*part, MarkSource::part};
  if (columns.empty()) return std::nullopt;
  if (std::optional<std::string> m = measure_by_column(columns, slots, offset, x))
    return MarkBar{std::move(*m), MarkSource::column};
  return std::nullopt;
}

std::optional<MarkBar> mark_bar(std::size_t staff, double x, const PageShape& shape, const MarkContext& context,
                                const PageBars& bars, const std::string& part_id, const std::vector<NoteSlot>& slots,
                                std::size_t offset) {
  const std::uint64_t per_system = context.ids.staffs_per_system;
  // A staff past the end of staff_part reads as having no part instead of being indexed out of
  // range.
  const auto entry = [&](std::size_t i) -> std::optional<std::size_t> {
    return i < context.parts.staff_part.size() ? context.parts.staff_part[i] : std::nullopt;
  };
  const std::optional<std::size_t> own_system = system_of(shape, staff);
  std::optional<std::string> part_measure;
  // Only staffs of the same system and part may stand in, and the search ends at the first one
  // that yields a measure. In a two-staff part, the lower staff can thus supply the bar for a mark
  // on the upper.
  for (std::size_t i = 0; i < shape.staffs.size() && !part_measure; ++i) {
    if (i == staff || system_of(shape, i) != own_system || entry(i) != entry(staff)) continue;
    part_measure = measure_at(bars, i, per_system, part_id, x);
  }
  const std::optional<std::string> own = measure_at(bars, staff, per_system, part_id, x);
  return choose_mark_bar(own, part_measure, columns_of_staff(context.columns, staff), slots, offset, x);
}

std::optional<mx::NoteAddress> note_under(const mx::Document& document, const std::string& part_id,
                                          std::int64_t staff_number, const std::vector<NoteSlot>& slots,
                                          std::size_t offset, const std::vector<double>& columns, double x,
                                          bool clamp) {
  if (columns.empty() || slots.empty()) return std::nullopt;
  std::size_t k = 0;
  // The strict comparison keeps the earlier column on a tie: with columns 10 and 20, x 15 picks
  // the first.
  for (std::size_t i = 1; i < columns.size(); ++i)
    if (std::abs(columns[i] - x) < std::abs(columns[k] - x)) k = i;
  // offset skips the slots before this staff's columns. Offset 12 and column 3 give slot 15; in a
  // list of 14 that is none, or slot 13 when clamping.
  std::size_t j = offset + k;
  if (j >= slots.size()) {
    if (!clamp) return std::nullopt;
    j = slots.size() - 1;
  }
  const mx::PartView* part = document.find_part(part_id);
  if (!part) return std::nullopt;
  for (std::size_t m = 0; m < part->measures.size(); ++m) {
    if (part->measures[m].number != slots[j].measure) continue;
    std::uint64_t counted = 0;
    const std::vector<mx::NoteView>& notes = part->measures[m].notes;
    for (std::size_t n = 0; n < notes.size(); ++n) {
      // Slot ordinals count from 0 over pitched notes of this staff, without rests and chord
      // members, so ordinal 2 is the third such note.
      if (!notes[n].has_pitch || notes[n].chord || notes[n].rest || notes[n].staff != staff_number) continue;
      if (counted++ == slots[j].ordinal) return mx::NoteAddress{notes[n].part, notes[n].measure, notes[n].note};
    }
    // The search ends with the first measure of that number, even if a later one repeats it.
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kyv::pipeline::page_text
