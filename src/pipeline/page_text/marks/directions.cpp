/*
 * Turns recognised dynamics, words and segno signs into directions placed on a part and a measure
 * of the document. For dynamics, candidates are gathered from staff tokens and loose text lines;
 * each then gets a staff, a part and a measure, with corrections for one-line staves and for the
 * gap inside a keyboard pair. Segno signs take a shorter path of their own. Both passes ask the
 * bar lines first and fall back on counting note columns against the part's note slots, and a mark
 * that ends without a part or a measure is not written.
 */
#include "pipeline/page_text/marks/directions.hpp"

#include <algorithm>

#include "pipeline/page_text/base/note_columns.hpp"
#include "pipeline/page_text/roles/part_list.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/roles/text_tests.hpp"
#include "pipeline/page_text/base/thresholds.hpp"
#include "score/directions.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

namespace {

// The working shape of a pass: the staves, their counts and one-line flags.
PageShape working_shape(const PageShape& shape) {
  // The staves are blank and only their number carries over, so positions must be read from the
  // original shape.
  PageShape work(std::vector<StaffGeom>(shape.staffs));
  work.staffs_per_system = shape.staffs_per_system;
  work.page_staffs_per_system = page_counts(shape);
  work.staff_kinds = shape.staff_kinds;
  work.voice_map = shape.voice_map;
  return work;
}

// A missing part and an unknown id both give an empty list, so callers can pass an unresolved
// part.
std::vector<NoteSlot> slots_of(const mx::Document& document, const std::optional<std::string>& part) {
  if (!part) return {};
  const mx::PartView* view = document.find_part(*part);
  return view ? all_note_slots(*view) : std::vector<NoteSlot>{};
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool reads_as_word(std::string_view text) {
  std::size_t letters = 0;
  char letter = 0;
  for (const char c : text) {
    if (c >= '0' && c <= '9') return false;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      ++letters;
      // Setting bit 0x20 lowers an ASCII letter, so one list of vowels covers both cases.
      letter = static_cast<char>(c | 0x20);
    }
  }
  if (letters == 0) return false;
  // A lone letter counts as a word only if it is a vowel: "a" does, "p" does not, and "mf" does by
  // its length. Digits rule the text out earlier, while other characters are passed over.
  return letters > 1 || std::string_view("aeiou").find(letter) != std::string_view::npos;
}

std::vector<DirectionCandidate> direction_candidates(const PageTextResult& result,
                                                     const std::vector<StaffGeom>& staffs) {
  std::vector<DirectionCandidate> out;
  for (const StaffToken& t : result.staffs) {
    if (t.role != Role::dynamic) continue;
    const std::optional<DynamicMark> reading = dynamic_of_text(t.text);
    if (!reading) continue;
    DirectionCandidate c;
    // Clamped before the narrowing, so that a huge staff index cannot turn negative.
    c.staff = static_cast<std::int32_t>(std::min<std::uint64_t>(t.staff, INT32_MAX));
    c.x = t.x;
    c.y = t.y;
    c.kind = static_cast<std::uint8_t>(reading->kind);
    c.mark = reading->text;
    c.text = t.text;
    c.conf = t.conf;
    c.source = "token";
    // The token gives a centre and a size; a negative size counts as 0 and leaves the box a point.
    const double hw = std::max(t.w, 0.0) / 2.0, hh = std::max(t.h, 0.0) / 2.0;
    c.x0 = t.x - hw;
    c.x1 = t.x + hw;
    c.y0 = t.y - hh;
    c.y1 = t.y + hh;
    out.push_back(std::move(c));
  }
  for (const OtherLine& l : result.other) {
    if (l.role != Role::dynamic) continue;
    const std::optional<DynamicMark> reading = dynamic_of_text(l.text);
    if (!reading) continue;
    DirectionCandidate c;
    // A loose line names no staff, so this is a first guess by height. Setting has_y lets the
    // later steps move the mark to another staff.
    c.staff = static_cast<std::int32_t>(nearest_staff(staffs, l.y));
    c.x = l.x;
    c.y = l.y;
    c.has_y = true;
    c.kind = static_cast<std::uint8_t>(reading->kind);
    c.mark = reading->text;
    c.text = l.text;
    c.conf = l.conf;
    c.source = "other";
    c.x0 = l.x0;
    c.y0 = l.y0;
    c.x1 = l.x1;
    c.y1 = l.y1;
    out.push_back(std::move(c));
  }
  return out;
}

void write_words_and_dynamics(mx::Document& document, const PageTextResult& result,
                              const Array2<std::uint8_t>& notehead_mask, const PageShape& shape, const PageBars* bars,
                              const std::optional<std::vector<PartOrigin>>& origins) {
  const std::vector<StaffGeom>& staffs = shape.staffs;
  if (staffs.empty()) return;
  std::vector<DirectionCandidate> candidates = direction_candidates(result, staffs);
  if (candidates.empty()) return;
  const std::vector<std::vector<double>> columns = column_xs_by_staff(notehead_columns_by_staff(notehead_mask, staffs));
  const std::uint64_t per_system = staffs_per_system_of(shape);
  const PagePartIds ids = page_part_ids(per_system, document.part_ids());
  // Without usable part ids or fitting origins a mark could land in the wrong part, so nothing is
  // written.
  if (ids.part_ids.empty() || per_system == 0 || !origins_fit(origins, ids.part_ids.size())) return;
  const PageShape work = working_shape(shape);
  const StaffParts parts = staff_parts(work, origins, ids.part_ids.size());
  const std::vector<std::size_t> systems = system_of_each_staff(
      staffs.size(), work.page_staffs_per_system.empty() ? std::nullopt : std::optional(work.page_staffs_per_system));
  const std::vector<std::uint8_t>* one_line = shape.staff_kinds.empty() ? nullptr : &shape.staff_kinds;
  const std::vector<std::string> drums = drum_part_ids(document.text());
  const std::string& last_id = ids.part_ids.back();
  const double min_conf = role_thresholds().extra_glyph_min_conf;
  // The part entry of a staff, or none for an index past the table.
  const auto entry_of = [&](std::size_t s) -> std::optional<std::size_t> {
    return s < parts.staff_part.size() ? parts.staff_part[s] : std::nullopt;
  };

  for (DirectionCandidate& c : candidates) {
    const std::optional<DynamicMark> reading = dynamic_of_text(c.text);
    if (!reading) continue;
    std::size_t staff = static_cast<std::size_t>(std::max(c.staff, 0));
    std::optional<std::string> entry_part;
    // Short marks that do not read as words are easily confused with other glyphs, so they alone
    // must pass the confidence and notehead tests, and they alone take their part from the staff's
    // entry.
    if (reading->kind == DynamicKind::printed_mark && !reads_as_word(c.text)) {
      if (c.conf < min_conf) continue;
      bool guarded = false;
      if (shape.head_positions)
        for (const HeadPosition& p : *shape.head_positions)
          guarded = guarded || (c.x0 <= p.x && p.x <= c.x1 && c.y0 <= p.y && p.y <= c.y1);
      // A notehead centre inside the mark's box, edges included, drops the mark.
      if (guarded) continue;
      if (c.has_y)
        if (const std::optional<std::size_t> below = staff_below_gap(staff, staffs, one_line, parts, c.y))
          staff = *below;
      if (const std::optional<std::size_t> e = entry_of(staff); e && *e < ids.part_ids.size())
        entry_part = ids.part_ids[*e];
    }
    // Looked up after the staff may have moved, so that part and staff belong together.
    const std::optional<std::string> positional = positional_part(ids, staff);
    std::optional<std::string> part = entry_part ? entry_part : positional;
    std::vector<NoteSlot> slots = slots_of(document, part);
    std::uint64_t offset = 0;
    // The entry disagrees with the plain staff order, so the notes before this staff are counted
    // by entry: columns of 12 and 9 on the same entry's staves in two earlier systems give an
    // offset of 21. Staves of the same system add nothing.
    if (entry_part && entry_part != positional) {
      for (std::size_t i = 0; i < std::min(staff, columns.size()); ++i)
        if (entry_of(i) == entry_of(staff) && i < systems.size() && staff < systems.size() &&
            systems[i] < systems[staff])
          offset += columns[i].size();
    } else {
      offset = notes_before_staff(staff, ids, columns);
    }
    std::optional<std::string> measure;
    if (bars) measure = measure_at(*bars, staff, per_system, part, c.x);
    // The offset skips the slots used up by earlier systems; without it the column would be
    // matched from the start of the part.
    if (!measure) measure = measure_by_column(columns_of_staff(columns, staff), slots, offset, c.x);

    const KeyboardContext k = keyboard_context(c.y, c.has_y, staff, staffs, one_line);
    bool one_line_branch = false;
    if (k.one_line) {
      std::optional<std::string> own = one_line_part_id(*k.one_line, one_line, drums);
      if (!own) own = positional_part(ids, *k.one_line);
      if (own) {
        one_line_branch = true;
        // The measure found for the earlier staff is held back as a last resort, since the lookups
        // for the one-line staff may both fail.
        const std::optional<std::string> kept = measure;
        staff = *k.one_line;
        part = own;
        measure = bars ? measure_at(*bars, staff, per_system, part, c.x) : std::nullopt;
        if (k.pair && !measure) {
          const std::optional<KeyboardBar> bar =
              keyboard_bar({k.upper, k.lower}, k.upper, per_system, bars, last_id, slots_of(document, last_id),
                           columns_of_staff(columns, k.upper), c.x);
          if (bar) measure = std::visit([](const auto& b) { return b.measure; }, *bar);
        }
        if (!measure) measure = kept;
      }
    }
    // A mark between the two staves of a keyboard pair goes to the upper one when both staves
    // belong to one part that has several staves.
    if (!one_line_branch && c.has_y && staffs.size() >= 2) {
      for (std::size_t i = 1; i < staffs.size(); ++i) {
        if (!keyboard_pair(staffs, i) || !(staffs[i - 1].bottom < c.y && c.y < staffs[i].top)) continue;
        if (is_one_line(shape.staff_kinds, i - 1) || is_one_line(shape.staff_kinds, i)) break;
        const std::optional<std::size_t> a = entry_of(i - 1), b = entry_of(i);
        if (a && b && *a == *b && *a < ids.part_ids.size() && *a < parts.per_part.size() && parts.per_part[*a] > 1) {
          staff = i - 1;
          part = ids.part_ids[*a];
          const std::optional<KeyboardBar> bar = keyboard_bar(
              {i - 1}, i - 1, per_system, bars, part, slots_of(document, part), columns_of_staff(columns, i - 1), c.x);
          // A measure found by bar line replaces the earlier one, while one found by notehead only
          // fills a blank.
          if (bar && std::holds_alternative<KeyboardBarByBarline>(*bar))
            measure = std::get<KeyboardBarByBarline>(*bar).measure;
          else if (bar && !measure)
            measure = std::get<KeyboardBarByNotehead>(*bar).measure;
        }
        // The gap that holds the mark has been found, so the search ends whether or not it changed
        // anything.
        break;
      }
    }
    // Last attempt for a mark still without a measure: it is looked up in the page's last part,
    // across both staves of the pair.
    if (!one_line_branch && c.has_y && !measure && staffs.size() >= 2) {
      for (std::size_t i = 1; i < staffs.size(); ++i) {
        if (!keyboard_pair(staffs, i) || !(staffs[i - 1].bottom < c.y && c.y < staffs[i].top)) continue;
        const std::optional<KeyboardBar> bar =
            keyboard_bar({i - 1, i}, i - 1, per_system, bars, last_id, slots_of(document, last_id),
                         columns_of_staff(columns, i - 1), c.x);
        if (bar) {
          staff = std::visit([](const auto& b) { return b.staff; }, *bar);
          part = last_id;
          measure = std::visit([](const auto& b) { return b.measure; }, *bar);
        }
        break;
      }
    }
    std::string placement = "below";
    if (staff < staffs.size()) {
      const StaffGeom& g = staffs[staff];
      // Without a height of its own the mark is taken to sit one unit under the staff, which gives
      // "below" for a positive unit.
      const double y = c.has_y ? c.y : g.bottom + g.unit;
      placement = y < (g.top + g.bottom) / 2.0 ? "above" : "below";
    }
    if (!part || !measure) continue;
    mx::DirectionMark mark;
    mark.placement = placement;
    // Words keep the text as read, whereas a printed mark is written in the form the reading gave
    // it.
    if (reading->kind == DynamicKind::dynamic_word)
      mark.payload = mx::Words{c.text};
    else
      mark.payload = mx::Dynamics{reading->text};
    document.insert_direction(*part, *measure, mark);
  }
}

bool is_segno_text(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  // The whole trimmed text must match, so a sign inside a longer text does not count. The view is
  // a copy, and trimming it leaves the caller's text alone.
  return text == "%" || text == "\xEF\xBC\x85" || text == "\xC2\xA7";
}

std::optional<std::size_t> segno_staff(const OtherLine& line, const std::vector<StaffGeom>& staffs) {
  if (staffs.empty() || line.role != Role::unknown || !is_segno_text(line.text)) return std::nullopt;
  const double y = line.y;
  // Signs more than half a unit above the first staff or below the last one are turned down.
  if (y < staffs.front().top - staffs.front().unit / 2.0 || y > staffs.back().bottom + staffs.back().unit / 2.0)
    return std::nullopt;
  // In a gap the sign goes to the lower staff when that is nearer: with a bottom at 100 and the
  // next top at 140, y = 125 is 15 from the lower staff and 25 from the upper. A tie is left to
  // nearest_staff.
  for (std::size_t i = 1; i < staffs.size(); ++i)
    if (staffs[i - 1].bottom < y && y < staffs[i].top && staffs[i].top - y < y - staffs[i - 1].bottom) return i;
  return nearest_staff(staffs, y);
}

void write_segno_directions(mx::Document& document, const PageTextResult& result, const PageShape& shape,
                            const PageBars* bars, const std::optional<std::vector<PartOrigin>>& origins,
                            const Array2<std::uint8_t>* notehead_mask) {
  const std::vector<StaffGeom>& staffs = shape.staffs;
  if (staffs.empty()) return;
  const std::uint64_t per_system = staffs_per_system_of(shape);
  const PagePartIds ids = page_part_ids(per_system, document.part_ids());
  if (ids.part_ids.empty() || per_system == 0 || !origins_fit(origins, ids.part_ids.size())) return;
  const PageShape work = working_shape(shape);
  const StaffParts parts = staff_parts(work, origins, ids.part_ids.size());
  const std::vector<std::uint64_t>& counts = work.page_staffs_per_system;
  // Stays empty without a notehead mask, which turns off the column fallback below.
  std::vector<std::vector<double>> columns;
  if (notehead_mask) columns = column_xs_by_staff(notehead_columns_by_staff(*notehead_mask, staffs));

  for (const OtherLine& line : result.other) {
    const std::optional<std::size_t> s = segno_staff(line, staffs);
    if (!s) continue;
    std::optional<std::string> part;
    // The staff's own entry comes first, and its position in the system is used when the entry is
    // absent or out of range.
    if (*s < parts.staff_part.size() && parts.staff_part[*s] && *parts.staff_part[*s] < ids.part_ids.size())
      part = ids.part_ids[*parts.staff_part[*s]];
    else
      part = positional_part(ids, *s);
    if (!part) continue;
    // Slots are taken for this staff of the part alone, so the offset has to be counted for the
    // same staff number.
    const std::uint64_t k = staff_number_in_part(*s, ids, counts, parts);
    const mx::PartView* view = document.find_part(*part);
    const std::vector<NoteSlot> slots =
        view ? note_slots(*view, static_cast<std::int64_t>(k), true) : std::vector<NoteSlot>{};
    const std::uint64_t offset = notes_before_system(*s, k, ids, counts, parts, columns);
    std::optional<std::string> measure;
    if (bars) measure = measure_at(*bars, *s, per_system, part, line.x);
    const std::vector<double>& xs = columns_of_staff(columns, *s);
    if (!measure && !xs.empty() && !slots.empty()) measure = measure_by_column(xs, slots, offset, line.x);
    // A part with a single measure leaves no choice, so neither bar lines nor columns are needed.
    if (!measure && view && view->measures.size() == 1) measure = view->measures.front().number;
    if (!measure) continue;
    mx::DirectionMark mark;
    mark.placement = "above";
    mark.payload = mx::Segno{};
    document.insert_direction(*part, *measure, mark);
  }
}

}  // namespace kyv::pipeline::page_text
