/*
 * Turns short words found on a page into words directions in the score document. hand_mark_words
 * and no_chord_marks each build a list of HandMark records sorted by staff and then by x.
 * write_hand_marks takes such a list and resolves the part, the staff number within that part and
 * the bar of each mark before inserting it. A mark whose part or bar can't be found is skipped,
 * and the rest are still written.
 */
#include "pipeline/page_text/marks/hand_marks.hpp"

#include <algorithm>

#include "pipeline/page_text/roles/chord_rows.hpp"
#include "pipeline/page_text/marks/mark_bars.hpp"
#include "score/directions.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

namespace {

// Blanks go wherever they stand, so "R. H." becomes "r.h."; only ASCII letters are folded and
// other bytes pass unchanged.
std::string lower_key(std::string_view text) {
  std::string key;
  for (const char c : text) {
    if (c == ' ' || (c >= '\t' && c <= '\r')) continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

void sort_marks(std::vector<HandMark>& marks) {
  std::stable_sort(marks.begin(), marks.end(), [](const HandMark& a, const HandMark& b) {
    return a.staff != b.staff ? a.staff < b.staff : a.x < b.x;
  });
}

}  // namespace

std::optional<std::string> hand_mark_word(std::string_view text) {
  const std::string key = lower_key(text);
  if (key == "r.h." || key == "r.h") return "R.H.";
  if (key == "l.h." || key == "l.h") return "L.H.";
  // These come back in lower case whatever the print, so "M. D." gives "m.d.", while the two pairs
  // above come back in capitals.
  if (key == "m.d." || key == "m.s." || key == "m.g.") return key;
  return std::nullopt;
}

std::optional<std::string> simile_word(std::string_view text) {
  const std::string key = lower_key(text);
  if (key == "sim.") return "sim.";
  if (key == "simile" || key == "simile.") return "simile";
  return std::nullopt;
}

std::vector<HandMark> hand_mark_words(const PageTextResult& result, bool simile) {
  std::vector<HandMark> marks;
  for (const StaffToken& t : result.staffs) {
    std::optional<std::string> mark = hand_mark_word(t.text);
    if (!mark && simile) mark = simile_word(t.text);
    if (mark) marks.push_back({static_cast<std::size_t>(t.staff), t.x, t.y, std::move(*mark), false});
  }
  sort_marks(marks);
  return marks;
}

void file_no_chord_mark(std::string_view text, double x, double y, const PageShape& shape,
                        std::vector<HandMark>& marks) {
  const std::optional<std::string> key = no_chord_mark(text);
  if (!key) return;
  // y grows downward, so this takes the first staff that starts below the mark. With tops at 100
  // and 300, y 250 files to staff 1, and y 320 files nothing.
  for (std::size_t i = 0; i < shape.staffs.size(); ++i)
    if (shape.staffs[i].top > y) {
      marks.push_back({i, x, y, *key, true});
      return;
    }
}

std::vector<HandMark> no_chord_marks(const PageTextResult& result, const PageShape& shape) {
  std::vector<HandMark> marks;
  for (const StaffToken& t : result.staffs) file_no_chord_mark(t.text, t.x, t.y, shape, marks);
  for (const OtherLine& l : result.other) file_no_chord_mark(l.text, l.x, l.y, shape, marks);
  sort_marks(marks);
  return marks;
}

void write_hand_marks(mx::Document& document, const PageShape& shape, const PageBars& bars,
                      const std::vector<HandMark>& marks, const std::vector<std::vector<double>>& columns,
                      const std::optional<std::vector<PartOrigin>>& origins) {
  if (marks.empty()) return;
  const std::optional<MarkContext> context = mark_context(document, shape, origins, columns);
  if (!context) return;
  const std::vector<std::uint64_t>& counts = page_counts(shape);
  for (const HandMark& m : marks) {
    const std::optional<MarkPart> part = mark_part(m.staff, shape, *context);
    if (!part) continue;
    const std::uint64_t number = staff_number_in_part(m.staff, context->ids, counts, context->parts);
    const mx::PartView* view = document.find_part(part->id);
    // Without a view there are no slots, but the bar lines can still place the mark.
    const std::vector<NoteSlot> slots =
        view ? note_slots(*view, static_cast<std::int64_t>(number), true) : std::vector<NoteSlot>{};
    const std::uint64_t offset =
        notes_before_system(m.staff, number, context->ids, counts, context->parts, context->columns);
    const std::optional<MarkBar> bar = mark_bar(m.staff, m.x, shape, *context, bars, part->id, slots, offset);
    if (!bar) continue;
    // mark_part has already refused a staff index past shape.staffs, so this index is in range.
    const StaffGeom& g = shape.staffs[m.staff];
    mx::DirectionMark direction;
    // The staff's middle decides: with top 100 and bottom 140, a mark at y 150 lies past 120 and
    // goes below, and one at exactly 120 goes above.
    direction.placement = !m.no_chord && (g.top + g.bottom) / 2.0 < m.y ? "below" : "above";
    direction.payload = mx::StaffWords{m.text, number};
    document.insert_direction(part->id, bar->measure, direction);
  }
}

}  // namespace kyv::pipeline::page_text
