/*
 * Gives the crops and lines of a page their roles in two walks over the role ladder, with the
 * label repairs between them. The first walk decides the crops alone, because the split works on
 * the boxes it read as dynamics; lines are decided for that purpose inside the split itself.
 * Splitting changes how many crops and lines there are, so the chord marks and facts, which are
 * matched to them by index, are computed anew before the second walk writes the roles. The repairs
 * and the line roles need staves; a page without them gets crop roles and keeps its lines as they
 * came.
 */
#include "pipeline/page_text/roles/role_ladder.hpp"

#include <utility>
#include <vector>

#include "core/utf8.hpp"
#include "pipeline/page_text/base/ascii.hpp"
#include "pipeline/page_text/roles/box_peels.hpp"
#include "pipeline/page_text/roles/chord_rows.hpp"
#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/roles/role_facts.hpp"
#include "pipeline/page_text/roles/staff_labels.hpp"
#include "pipeline/page_text/roles/sung_slots.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {
namespace {

// Which places may prove a peeled label; the head and entry places always may.
struct LabelPeelPlaces {
  bool margin = false;
};

// Whether the label half of a split box stands where a label may stand. The margin test comes
// first and asks for neither confidence nor vocabulary: for a staff with unit 10, left 100, top
// 200 and bottom 240 it takes y from 185 to 255 and x1 up to 102. The head and entry tests need
// the minimum confidence first, then a text that reads as a label.
bool peeled_label_in_place(std::string_view text, double conf, double x0, double x1, double y,
                           const std::vector<StaffGeom>& staffs, const std::vector<std::optional<double>>& entries,
                           LabelPeelPlaces places) {
  if (places.margin)
    for (const StaffGeom& s : staffs)
      if (s.top - 1.5 * s.unit <= y && y <= s.bottom + 1.5 * s.unit && x1 <= s.left + 0.2 * s.unit) return true;
  if (conf < parts_thresholds().part_label_min_conf) return false;
  if (reads_as_part_label(text) && head_label_staff(staffs, every_staff, x0, x1, y)) return true;
  if (entries.empty() || !reads_as_singer_label(text)) return false;
  return entry_label_staff(staffs, entries, every_staff, x0, x1, y).has_value();
}

ChordRowMarks marks_of(const PageTextResult& text, const PageShape& shape, const RoleSwitches& switches) {
  return mark_no_chord(chord_rows(text.staffs, text.other, shape), text.staffs, text.other, switches.no_chord);
}

// A code point of U+0400 to U+04FF begins at i.
bool cyrillic_at(std::string_view s, std::size_t i) {
  const core::Utf8Step c = core::decode_utf8(s, i, core::Utf8Policy::strict);
  return c.whole && c.code_point >= 0x400 && c.code_point <= 0x4FF;
}

bool token_keeps_text(std::string_view token) {
  // Steps byte by byte, so a Cyrillic letter is found at its first byte without a separate walk
  // over code points.
  for (std::size_t i = 0; i < token.size(); ++i)
    if (is_ascii_alnum(static_cast<unsigned char>(token[i])) || cyrillic_at(token, i)) return true;
  return false;
}

// Splits the crops and lines the first walk read as dynamics into a label and
// its dynamic ("S. mf") where the label stands as a label.
void peel_labels(const RoleLadder& ladder, PageTextResult& text, const PageShape& shape, double page_width,
                 const RoleSwitches& switches, const ChordRowMarks& marks,
                 const std::vector<RoleDecision>& crop_decisions) {
  const std::vector<StaffGeom>& staffs = shape.staffs;
  std::vector<StaffToken> crops;
  crops.reserve(text.staffs.size());
  for (std::size_t i = 0; i < text.staffs.size(); ++i) {
    const StaffToken& c = text.staffs[i];
    // The decisions match the crops by index as they were before the split, so the new list is
    // built apart and put in place at the end.
    if (crop_decisions[i].rung == RoleRung::dynamic) {
      const std::vector<BoxPiece> pieces = split_label_dynamic(c.text, c.x, c.w);
      if (pieces.size() == 2 &&
          peeled_label_in_place(pieces[0].text, c.conf, pieces[0].x - pieces[0].w / 2.0,
                                pieces[0].x + pieces[0].w / 2.0, c.y, staffs, shape.entry_xs, {false})) {
        for (const BoxPiece& p : pieces) {
          StaffToken piece = c;
          piece.text = p.text;
          piece.x = p.x;
          piece.w = p.w;
          crops.push_back(std::move(piece));
        }
        continue;
      }
    }
    crops.push_back(c);
  }

  // Lines have had no walk yet, so their facts are computed here, with the marks that still match
  // text.other by index.
  const std::vector<LineFacts> facts = line_facts(text.other, marks.lines, shape, page_width, switches, ladder);
  std::vector<OtherLine> lines;
  lines.reserve(text.other.size());
  for (std::size_t i = 0; i < text.other.size(); ++i) {
    const OtherLine& l = text.other[i];
    if (decide_line_role(ladder, facts[i]).rung == RoleRung::dynamic) {
      const std::vector<BoxPiece> pieces = split_label_dynamic(l.text, (l.x0 + l.x1) / 2.0, l.x1 - l.x0);
      if (pieces.size() == 2 &&
          peeled_label_in_place(pieces[0].text, l.conf, pieces[0].x - pieces[0].w / 2.0,
                                pieces[0].x + pieces[0].w / 2.0, l.y, staffs, shape.entry_xs, {true})) {
        for (const BoxPiece& p : pieces) {
          OtherLine piece = l;
          piece.text = p.text;
          piece.x = p.x;
          // A piece carries its centre and width, and a line also needs both edges: centre 50 and
          // width 20 give 40 to 60.
          piece.x0 = p.x - p.w / 2.0;
          piece.x1 = p.x + p.w / 2.0;
          lines.push_back(std::move(piece));
        }
        continue;
      }
    }
    lines.push_back(l);
  }
  text.staffs = std::move(crops);
  text.other = std::move(lines);
}

// A label line whose box runs from the margin into a staff at its height:
// its trailing noise goes and its box ends at the staff's left edge.
void cut_label_noise(std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs) {
  for (OtherLine& l : lines) {
    const auto trimmed = trim_label_noise(l.text);
    // Noise is dropped only from a text that names a part once trimmed; a line that crosses no
    // staff's left edge keeps its text whole.
    if (!trimmed || !part_canon_of(*trimmed)) continue;
    for (const StaffGeom& s : staffs)
      if (l.x0 < s.left && s.left < l.x1 && s.top <= l.y && l.y <= s.bottom) {
        l.text = *trimmed;
        // The box and its centre move together: x0 20 and a left edge at 100 give x1 100 and x 60.
        l.x1 = s.left;
        l.x = (l.x0 + s.left) / 2.0;
        break;
      }
  }
}

// A label whose box starts left of a staff and crosses its left edge by more
// than parts.part_barline_slack and at most role.label_edge_reach_units.
void cut_label_edges(std::vector<OtherLine>& lines, const std::vector<StaffGeom>& staffs) {
  const double slack = parts_thresholds().part_barline_slack;
  const double reach = role_thresholds().label_edge_reach_units;
  for (OtherLine& l : lines) {
    // An overshoot up to the slack, or beyond the reach, leaves the box as it is; the text is not
    // changed in either case.
    if (!part_canon_of(l.text)) continue;
    for (const StaffGeom& s : staffs)
      if (s.left > l.x0 && s.left + slack * s.unit < l.x1 && s.left + reach * s.unit >= l.x1 && s.top <= l.y &&
          l.y <= s.bottom) {
        l.x1 = s.left;
        l.x = (l.x0 + s.left) / 2.0;
        break;
      }
  }
}

}  // namespace

std::optional<std::string> trim_label_noise(std::string_view text) {
  std::vector<std::string_view> tokens;
  for (std::size_t i = 0; i < text.size();) {
    while (i < text.size() && is_ascii_blank(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && !is_ascii_blank(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  // The value tokens.size() stands for no token with a letter or digit; otherwise keep is the
  // index of the last such token. "S. --- ..." has three tokens and keep 0, so "S." is returned;
  // in "S. --- A" keep is 2, the last index, so nothing is cut.
  std::size_t keep = tokens.size();
  for (std::size_t k = tokens.size(); k > 0; --k)
    if (token_keeps_text(tokens[k - 1])) {
      keep = k - 1;
      break;
    }
  if (keep == tokens.size() || keep + 1 == tokens.size()) return std::nullopt;
  std::string out;
  for (std::size_t k = 0; k <= keep; ++k) {
    if (k > 0) out.push_back(' ');
    out.append(tokens[k]);
  }
  return out;
}

void run_role_ladder(const config::PageTextOptions& options, PageTextResult& text, const PageShape& shape,
                     double page_width, LadderSource ladder_source) {
  const RoleLadder& ladder = ladder_source();
  const RoleSwitches switches = role_switches(options);
  const bool has_staves = !shape.staffs.empty();
  // Worked on a copy, so a throw leaves the page's text as it came.
  PageTextResult work = text;
  // Found once, from the crops before the split, and used for both walks.
  const std::optional<std::vector<bool>> slots = sung_slots(work.staffs, shape, switches);

  const ChordRowMarks first_marks = marks_of(work, shape, switches);
  const std::vector<CropFacts> first = crop_facts(work.staffs, first_marks.crops, shape, slots, switches);
  std::vector<RoleDecision> decisions;
  decisions.reserve(first.size());
  for (const CropFacts& f : first) decisions.push_back(decide_crop_role(ladder, f));

  if (has_staves) {
    peel_labels(ladder, work, shape, page_width, switches, first_marks, decisions);
    if (switches.label_noise_cut) cut_label_noise(work.other, shape.staffs);
    if (switches.label_edge_cut) cut_label_edges(work.other, shape.staffs);
  }

  const ChordRowMarks marks = marks_of(work, shape, switches);
  const std::vector<CropFacts> final_crops = crop_facts(work.staffs, marks.crops, shape, slots, switches);
  // Overwrites the role of every crop, including the one both halves of a split copied from their
  // box.
  for (std::size_t i = 0; i < work.staffs.size(); ++i)
    work.staffs[i].role = decide_crop_role(ladder, final_crops[i]).role;
  if (has_staves) {
    const std::vector<LineFacts> final_lines = line_facts(work.other, marks.lines, shape, page_width, switches, ladder);
    for (std::size_t i = 0; i < work.other.size(); ++i)
      work.other[i].role = decide_line_role(ladder, final_lines[i]).role;
  }
  text.staffs = std::move(work.staffs);
  text.other = std::move(work.other);
}

}  // namespace kyv::pipeline::page_text
