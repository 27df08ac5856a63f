/*
 * Binds the tempo marks of a page to a part, a measure and a side of the staff, and writes them
 * into the MusicXML document as directions. write_tempo_directions collects and tidies the marks,
 * moves some to the next system, and hands them to write_tempo_marks. There the order of the
 * passes matters: the beat unit pass needs the measure found by the binding pass, and
 * metronome_partners needs both. From the pairing on, the partner and written lists refer to marks
 * by index, so the mark list must keep its size and order.
 */
#include "pipeline/page_text/marks/tempo_directions.hpp"

#include <algorithm>
#include <cstdlib>

#include "pipeline/page_text/marks/metronome_glyph.hpp"
#include "pipeline/page_text/roles/metronome_text.hpp"
#include "pipeline/page_text/base/note_columns.hpp"
#include "pipeline/page_text/roles/part_list.hpp"
#include "score/directions.hpp"
#include "score/document.hpp"

namespace kyv::pipeline::page_text {

namespace mx = score::musicxml_model;

namespace {

// Leading white space and a sign allowed; reading stops at the first non-digit.
std::optional<std::int32_t> leading_integer(const std::string& text) {
  // "3+2" gives 3 and " -12a" gives -12, while text without a digit after the optional sign gives
  // none, never 0.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  // The cap is applied after each digit, so a long run of digits stays at INT32_MAX and the 64-bit
  // product cannot overflow.
  std::int64_t v = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    v = std::min<std::int64_t>(v * 10 + (text[i] - '0'), INT32_MAX);
  return static_cast<std::int32_t>(negative ? -v : v);
}

bool is_blank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::string_view trim_blank(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

std::string_view trim_blank_end(std::string_view s) {
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

// Walks the measures from the start and carries the signature along, since a measure without a
// time element keeps the one before it. The walk begins at 4/4, which is the answer when nothing
// was printed up to the measure asked for.
std::optional<TimeSignature> time_signature_at(const mx::Document& document, const mx::PartView& part,
                                               const std::optional<std::string>& measure) {
  if (!measure) return std::nullopt;
  TimeSignature ts;
  for (const mx::MeasureView& m : part.measures) {
    // A measure without a number is passed over whole, so a time change inside it does not count.
    if (m.number.empty()) continue;
    for (const std::uint64_t attributes : document.descendants_named(m.element, "attributes")) {
      if (!document.first_child_named(attributes, "time")) continue;
      // Unmetered time has no beats to read; the signature before it stays in force.
      if (document.first_descendant_named(attributes, "senza-misura")) continue;
      const std::optional<std::uint64_t> beats = document.first_descendant_named(attributes, "beats");
      const std::optional<std::uint64_t> type = document.first_descendant_named(attributes, "beat-type");
      if (!beats || !type) continue;
      const std::string beats_text = document.inner_text(*beats), type_text = document.inner_text(*type);
      if (beats_text.empty() || type_text.empty()) continue;
      const std::optional<std::int32_t> b = leading_integer(beats_text);
      if (!b) continue;
      ts.beats = *b;
      if (const std::optional<std::int32_t> t = leading_integer(type_text)) ts.beat_type = *t;
    }
    // Compared only after the measure's own attributes are read, so a change printed in this
    // measure counts; of several changes in it the last one wins.
    if (m.number == *measure) return ts;
  }
  // No measure has that number. The caller then falls back to a plain quarter, not to the last
  // signature seen.
  return std::nullopt;
}

std::pair<std::string, bool> beat_unit_of_time_signature(std::int32_t beats, std::int32_t beat_type) {
  switch (beat_type) {
    case 1:
      return {"whole", false};
    case 2:
      return {"half", false};
    // Eighths in threes are felt as dotted quarters: 6/8, 9/8, 12/8 and also 3/8 give a dotted
    // quarter, while 5/8 or 7/8 gives a plain eighth.
    case 8:
      return beats % 3 == 0 ? std::pair<std::string, bool>{"quarter", true}
                            : std::pair<std::string, bool>{"eighth", false};
    case 16:
      return {"16th", false};
    // Takes beat type 4 and every value without a case of its own, such as 32.
    default:
      return {"quarter", false};
  }
}

// Tells two empty cases apart: a known part without measures gives "1", while an unknown part, or
// a first measure without a number, gives none.
std::optional<std::string> first_measure_number(const mx::Document& document, std::string_view part_id) {
  const mx::PartView* part = document.find_part(part_id);
  if (!part) return std::nullopt;
  if (part->measures.empty()) return "1";
  if (part->measures.front().number.empty()) return std::nullopt;
  return part->measures.front().number;
}

// Searches from the back and gives none when the list is empty or every id is excluded.
std::optional<std::string> last_id_not_in(const std::vector<std::string>& ids,
                                          const std::vector<std::string>& excluded) {
  for (auto it = ids.rbegin(); it != ids.rend(); ++it)
    if (std::find(excluded.begin(), excluded.end(), *it) == excluded.end()) return *it;
  return std::nullopt;
}

// Greedy in list order: each tempo word takes the first free metronome mark that fits. With two
// words and one number in the same measure and placement, the first word gets the number and the
// second stays alone.
std::vector<std::optional<std::size_t>> metronome_partners(const std::vector<TempoMark>& marks) {
  std::vector<std::optional<std::size_t>> partners(marks.size());
  std::vector<std::uint8_t> taken(marks.size(), 0);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const TempoMark& w = marks[i];
    if (w.kind != TempoMarkKind::words || !w.part || !w.measure) continue;
    for (std::size_t j = 0; j < marks.size(); ++j) {
      const TempoMark& m = marks[j];
      // Only marks with both a pace and a beat unit can be partners; write_tempo_marks
      // dereferences both without a further check and relies on this.
      if (taken[j] || m.kind != TempoMarkKind::metronome || !m.pace || !m.beat_unit) continue;
      if (m.part != w.part || m.measure != w.measure || m.placement != w.placement) continue;
      taken[j] = 1;
      partners[i] = j;
      break;
    }
  }
  return partners;
}

// Given "Allegro q = 120" after normalising, the last "=" is followed by three digits, the head is
// "Allegro q", the lone "q" goes and "Allegro" is left. Text that does not end in "=" and a two or
// three digit number comes back as it was passed in, not in its normalised form.
std::string tempo_words_text(std::string_view text) {
  const std::string s = normalise_metronome_glyphs(text);
  const std::size_t eq = s.rfind('=');
  if (eq == std::string::npos) return std::string(text);
  const std::string_view after = trim_blank(std::string_view(s).substr(eq + 1));
  if (after.size() < 2 || after.size() > 3 ||
      !std::all_of(after.begin(), after.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(text);
  std::string_view head = trim_blank_end(std::string_view(s).substr(0, eq));
  if (head.size() >= 2 && head[head.size() - 2] == ' ') {
    const char last = head.back();
    // A single I, V or X after a space is kept as a numeral, so "Tempo I = 96" becomes "Tempo I"
    // and not "Tempo".
    if (std::string_view("IVXivx").find(last) == std::string_view::npos)
      head = trim_blank_end(head.substr(0, head.size() - 2));
  }
  // With nothing before the "=", the whole text is kept, so a direction is not left without words.
  return head.empty() ? std::string(text) : std::string(head);
}

std::optional<std::size_t> next_system_staff(std::size_t staff, const std::vector<StaffGeom>& staffs,
                                             const std::function<std::optional<std::size_t>(std::size_t)>& system_of,
                                             double y) {
  // The bounds are strict: a y on the edge of either staff is not in the gap. The first test also
  // covers the last staff, which has no neighbour below.
  if (staff + 1 >= staffs.size() || !(staffs[staff].bottom < y && y < staffs[staff + 1].top)) return std::nullopt;
  const std::optional<std::size_t> a = system_of(staff), b = system_of(staff + 1);
  // Both systems must be known; a staff past the end of the counts leaves the mark where it is.
  if (a && b && *a != *b) return staff + 1;
  return std::nullopt;
}

void write_tempo_directions(mx::Document& document, const PageTextResult& result,
                            const Array2<std::uint8_t>& notehead_mask, const PageShape& shape,
                            const Array3<std::uint8_t>* image, const Array2<std::uint8_t>* stem_mask,
                            const PageBars* bars, const std::optional<std::vector<std::uint64_t>>& page_counts,
                            const TempoPassOptions& options) {
  const std::vector<StaffGeom>& staffs = shape.staffs;
  if (staffs.empty()) return;
  std::vector<TempoMark> marks = collect_tempo_marks(result, shape);
  if (marks.empty()) return;
  if (options.word_bracket_peel)
    for (TempoMark& m : marks)
      if (m.kind == TempoMarkKind::words) m.text = peel_opening_bracket(m.text);
  // Must come before the marks are bound, because part, measure and side are all worked out from
  // the staff set here.
  if (options.tempo_next_system && page_counts) {
    const auto system_of = [&](std::size_t s) -> std::optional<std::size_t> {
      // Running sum of staves: with counts 2 and 3, staff 1 is in system 0 (2 > 1) and staff 2 in
      // system 1 (2 is not above 2, 5 is). A staff of 5 or more has no system.
      std::uint64_t total = 0;
      for (std::size_t k = 0; k < page_counts->size(); ++k) {
        total += (*page_counts)[k];
        if (total > s) return k;
      }
      return std::nullopt;
    };
    for (TempoMark& m : marks) {
      // Words joined from a parenthesised group carry no y, so they stay on the staff their token
      // named.
      if (m.kind != TempoMarkKind::words || std::string_view(m.source) != "token" || m.staff < 0 || !m.y) continue;
      if (const std::optional<std::size_t> next =
              next_system_staff(static_cast<std::size_t>(m.staff), staffs, system_of, *m.y))
        m.staff = static_cast<std::int32_t>(*next);
    }
  }
  const std::vector<std::vector<double>> columns = column_xs_by_staff(notehead_columns_by_staff(notehead_mask, staffs));
  const std::uint64_t per_system = staffs_per_system_of(shape);
  std::vector<std::string> part_ids = document.part_ids();
  if (part_ids.empty() || per_system == 0) return;
  write_tempo_marks(document, std::move(marks), columns, shape, page_part_ids(per_system, std::move(part_ids)), image,
                    &notehead_mask, stem_mask, bars, options);
}

void write_tempo_marks(mx::Document& document, std::vector<TempoMark> marks,
                       const std::vector<std::vector<double>>& columns, const PageShape& shape, const PagePartIds& ids,
                       const Array3<std::uint8_t>* image, const Array2<std::uint8_t>* notehead_mask,
                       const Array2<std::uint8_t>* stem_mask, const PageBars* bars, const TempoPassOptions& options) {
  const std::vector<StaffGeom>& staffs = shape.staffs;
  const std::vector<std::uint8_t>* one_line = shape.staff_kinds.empty() ? nullptr : &shape.staff_kinds;
  const std::vector<std::string> drums = drum_part_ids(document.text());
  const std::optional<std::string> first_id =
      ids.part_ids.empty() ? std::nullopt : std::optional<std::string>(ids.part_ids.front());
  // Never gives none: a missing part, or a first measure without a number, becomes measure "1".
  const auto first_measure = [&](const std::optional<std::string>& part) -> std::optional<std::string> {
    std::optional<std::string> m = part ? first_measure_number(document, *part) : std::nullopt;
    return m ? m : std::optional<std::string>("1");
  };

  for (TempoMark& m : marks) {
    const std::size_t s = static_cast<std::size_t>(std::max(m.staff, 0));
    // A mark at the head of the page applies from the start, so it skips the search by x and goes
    // to the opening measure of the first part, or of the drum part when its staff is a one-line
    // staff.
    if (m.at_head || std::string_view(m.source) == "header") {
      m.part = one_line_part_id(s, one_line, drums);
      if (!m.part) m.part = first_id;
      m.measure = first_measure(m.part);
      m.placement = "above";
      continue;
    }
    // A token on a one-line staff is bound to the last part that is not a drum part, at its
    // opening measure. The part by position serves only when every id is a drum id.
    if (std::string_view(m.source) == "token" && one_line && is_one_line(*one_line, s)) {
      m.part = last_id_not_in(ids.part_ids, drums);
      if (!m.part) m.part = positional_part(ids, s);
      m.measure = first_measure(m.part);
      m.placement = "above";
      continue;
    }
    m.part = positional_part(ids, s);
    const mx::PartView* view = m.part ? document.find_part(*m.part) : nullptr;
    const std::vector<NoteSlot> slots = view ? all_note_slots(*view) : std::vector<NoteSlot>{};
    const std::vector<double>& xs = columns_of_staff(columns, s);
    // Notes of this part on earlier staves; it shifts the columns of this staff to the matching
    // slots of the whole part.
    const std::uint64_t offset = notes_before_staff(s, ids, columns);
    m.measure.reset();
    if (bars) m.measure = measure_at(*bars, s, ids.staffs_per_system, m.part, m.x);
    // Bar lines gave no measure. A mark at or left of the first column, on a staff with no notes
    // of its part before it, belongs to the part's first measure; the others go by the nearest
    // column.
    if (!m.measure && m.part && offset == 0 && !xs.empty() && m.x <= xs.front()) {
      if (view) m.measure = first_measure_number(document, *m.part);
    } else if (!m.measure) {
      m.measure = measure_by_column(xs, slots, offset, m.x);
    }
    m.placement = "above";
    const bool side = m.kind == TempoMarkKind::metronome || options.tempo_words_side;
    // With a staff from 100 to 140 the centre is 120: y 110 is above, y 120 already below. A mark
    // without y keeps "above".
    if (side && s < staffs.size() && m.y)
      m.placement = *m.y < (staffs[s].top + staffs[s].bottom) / 2.0 ? "above" : "below";
  }

  // A printed number outranks the pace estimated from a word. Words that share part and measure
  // with a metronome mark lose their own pace, even when the two differ in placement and will not
  // be joined.
  std::vector<std::string> keys;
  for (const TempoMark& m : marks)
    if (m.kind == TempoMarkKind::metronome && m.part && m.measure) keys.push_back(*m.part + "|" + *m.measure);
  for (TempoMark& m : marks)
    if (m.kind == TempoMarkKind::words && m.part && m.measure &&
        std::find(keys.begin(), keys.end(), *m.part + "|" + *m.measure) != keys.end())
      m.pace.reset();

  for (TempoMark& m : marks) {
    if (m.kind != TempoMarkKind::metronome) continue;
    const mx::PartView* view = m.part ? document.find_part(*m.part) : nullptr;
    const std::optional<TimeSignature> ts = view ? time_signature_at(document, *view, m.measure) : std::nullopt;
    // The note glyph seen in the image is preferred; the time signature decides only when there is
    // no image or no glyph can be read.
    if (image && m.measure) {
      std::optional<StaffGeom> geometry;
      double unit = 12.0;
      if (!staffs.empty()) {
        geometry = m.staff >= 0 && static_cast<std::size_t>(m.staff) < staffs.size()
                       ? staffs[static_cast<std::size_t>(m.staff)]
                       : staffs.front();
        unit = geometry->unit;
      }
      if (const std::optional<MetronomeGlyph> glyph =
              read_metronome_glyph(*image, notehead_mask, stem_mask, m, geometry, unit)) {
        m.beat_unit = glyph->beat_unit;
        m.dot = glyph->dot;
        continue;
      }
    }
    // Without a measure the mark gets no beat unit here, and both the pairing and the last loop
    // pass it over.
    if (!m.measure) continue;
    const auto [unit, dot] =
        ts ? beat_unit_of_time_signature(ts->beats, ts->beat_type) : std::pair<std::string, bool>{"quarter", false};
    m.beat_unit = unit;
    m.dot = dot;
  }

  // For words only, the list is still one empty entry per mark, since the loop below indexes it by
  // mark.
  const std::vector<std::optional<std::size_t>> partners =
      options.words_only ? std::vector<std::optional<std::size_t>>(marks.size()) : metronome_partners(marks);
  std::vector<std::uint8_t> written(marks.size(), 0);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const TempoMark& m = marks[i];
    if (m.kind != TempoMarkKind::words || !m.part || !m.measure) continue;
    mx::DirectionMark direction;
    direction.placement = m.placement;
    if (partners[i]) {
      const TempoMark& p = marks[*partners[i]];
      direction.payload = mx::WordsAndMetronome{tempo_words_text(m.text), *p.beat_unit, p.dot, *p.pace};
      direction.sound_tempo = *p.pace;
      // Keeps the last loop from writing the same number a second time as a direction of its own.
      written[*partners[i]] = 1;
    } else {
      direction.payload = mx::Words{tempo_words_text(m.text)};
      // Words without a partner still set the playback tempo when their pace was estimated and not
      // cleared above.
      if (m.pace && !options.words_only) direction.sound_tempo = *m.pace;
    }
    document.insert_direction(*m.part, *m.measure, direction);
  }
  if (options.words_only) return;
  // The metronome marks that joined no word are written alone.
  for (std::size_t i = 0; i < marks.size(); ++i) {
    const TempoMark& m = marks[i];
    if (m.kind != TempoMarkKind::metronome || written[i] || !m.pace || !m.beat_unit || !m.part || !m.measure) continue;
    document.place_direction(*m.part, *m.measure, mx::TempoMark{m.placement, *m.beat_unit, m.dot, *m.pace});
  }
}

}  // namespace kyv::pipeline::page_text
