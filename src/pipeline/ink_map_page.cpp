// A page's ink map: the frame, the base map of notes, and the layers of
// staves, bar lines, clefs and keys, and text.
#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

#include "image/flatten.hpp"
#include "core/median.hpp"
#include "musicxml/base/score.hpp"
#include "pipeline/ink_map.hpp"
#include "pipeline/page_text/base/records.hpp"

namespace kyv::pipeline {

namespace {

// Builds a page's ink map and edits finished ones. The usual path is ink_page_frame for the
// geometry, base_ink_map for the notes, ink_layers_of_page and perhaps place_unpitched for the
// layer input, then build_ink_map, which appends the layers and calls build_systems_and_bars.
// Layer entries go through make_ink_entry, which converts a work box to page and PDF coordinates
// and forms the id. The later functions cut a map to a band of systems, shift staff indices and
// renumber a page. The layer input holds pointers to the caller's data, which must outlive it.
constexpr double kInf = std::numeric_limits<double>::infinity();

// The nearest multiple of 10^-places, halves away from zero.
double rounded(double v, double scale) { return std::isfinite(v) ? std::round(v * scale) / scale : v; }
// Layer boxes, units, angles and confidences are stored to three places: 12.34567 becomes 12.346.
double round3(double v) { return rounded(v, 1000.0); }
// Note positions are stored to six places, finer than the boxes.
double round6(double v) { return rounded(v, 1000000.0); }

// A box with sides along the axes. From upright_of, x0 is at most x1 for a box of non-negative
// size; page_box may return the sides the other way round.
struct Upright {
  double x0, y0, x1, y1;
};

// The smallest upright box around a turned one with the same centre. Each half side adds the
// shares of width and height that point its way: 100 by 10 turned by 90 degrees gives half sides 5
// and 50.
Upright upright_of(const geometry::RotatedBoundingBox& b) {
  const double a = static_cast<double>(b.angle) * M_PI / 180.0;
  const double w = b.width, h = b.height;
  const double hw = (std::fabs(std::cos(a)) * w + std::fabs(std::sin(a)) * h) / 2;
  const double hh = (std::fabs(std::sin(a)) * w + std::fabs(std::cos(a)) * h) / 2;
  return {b.cx - hw, b.cy - hh, b.cx + hw, b.cy + hh};
}

bool one_line(const staff::Staff& s) { return s.kind == staff::StaffKind::one_line; }

// The staff's typical slant, or nothing if no sample has an angle.
std::optional<double> median_angle(const staff::Staff& s) {
  std::vector<double> values;
  // NaN angles are left out, since the sort below needs values that can be ordered.
  for (const staff::StaffPoint& p : s.samples)
    if (!std::isnan(p.angle)) values.push_back(p.angle);
  if (values.empty()) return std::nullopt;
  std::sort(values.begin(), values.end());
  const double r = round3(middle_median(values));
  return r == 0 ? 0.0 : r;  // -0 is stored as 0
}

// Finds the ids of the parts played on each flat staff. A staff is first turned into keys of kind
// and index, kind 0 for a track and kind 1 for a percussion part, and a part joins if its source
// or one of its listed tracks is among those keys. The result has one list per flat staff, and an
// empty one means that no part was found.
std::vector<std::vector<std::string>> staff_parts(const InkLayerInput& in) {
  const std::vector<staff::Staff>& flat = *in.flat_staves;
  std::vector<std::vector<std::string>> out(flat.size());
  const musicxml::Score* score = in.score;
  // Parts and their sources are paired by position, so with unequal lengths no staff gets a part
  // rather than a wrong one.
  if (score == nullptr || score->part_sources.size() != score->parts.size() || flat.empty()) return out;
  std::vector<std::optional<std::uint64_t>> pitched(in.staves_by_system.size());
  std::uint64_t next = 0;
  // Numbers the staves that are not one-line staves, across the whole page, as the track entries
  // count them: pitched, one-line, pitched gives 0, none, 1.
  for (std::size_t k = 0; k < in.staves_by_system.size(); ++k)
    if (!one_line(*in.staves_by_system[k])) pitched[k] = next++;
  for (std::size_t j = 0; j < flat.size(); ++j) {
    const std::optional<std::size_t> t = match_staff(in, flat[j]);
    if (!t) continue;
    std::vector<std::pair<std::int32_t, std::uint64_t>> keys;
    if (pitched[*t]) {
      if (in.tracks != nullptr)
        for (std::size_t track = 0; track < in.tracks->size(); ++track)
          for (const std::optional<std::size_t>& e : (*in.tracks)[track])
            if (e && *e == *pitched[*t]) {
              keys.emplace_back(0, track);
              // Leaves only the loop over this track's entries. The track is noted once, and other
              // tracks on the same staff are still found.
              break;
            }
    } else if (*t < in.percussion_parts.size() && in.percussion_parts[*t]) {
      keys.emplace_back(1, *in.percussion_parts[*t]);
    }
    if (keys.empty()) continue;
    const auto has = [&](std::int32_t kind, std::uint64_t index) {
      return std::find(keys.begin(), keys.end(), std::pair{kind, index}) != keys.end();
    };
    for (std::size_t p = 0; p < score->parts.size(); ++p) {
      const musicxml::PartSource& origin = score->part_sources[p];
      bool joins = has(origin.kind, origin.index);
      // A part may span more tracks than its source names, so its further tracks are tested too.
      if (!joins && p < score->part_staves.size())
        for (const std::uint64_t track : score->part_staves[p]) joins = joins || has(0, track);
      if (joins) out[j].push_back(score->parts[p].id);
    }
  }
  return out;
}

}  // namespace

double staff_tolerance(const staff::Staff& s) { return s.unit < 1.0f ? 1.0 : static_cast<double>(s.unit); }

bool beside_editorial_bracket(const staff::Staff& s, double x) {
  const double tol = staff_tolerance(s);
  return std::any_of(s.editorial_bracket_xs.begin(), s.editorial_bracket_xs.end(),
                     [&](float b) { return std::fabs(static_cast<double>(b) - x) <= tol; });
}

// Tells whether a detected box is really an editorial bracket. Only staves that its height touches
// are asked, so a bracket at the same x in another system does not count.
bool bracket_box(const InkLayerInput& in, const geometry::RotatedBoundingBox& b) {
  const geometry::Range ys = b.y_range();
  for (const staff::Staff* t : in.staves_by_system)
    if (t->min_y <= ys.high && t->max_y >= ys.low && beside_editorial_bracket(*t, b.cx)) return true;
  return false;
}

// Finds the by-system staff that a flat staff corresponds to, as an index into staves_by_system.
// It must be of the same kind and overlap in x; the largest vertical overlap then wins, and the
// first on a tie. The result is empty if nothing overlaps.
std::optional<std::size_t> match_staff(const InkLayerInput& in, const staff::Staff& s) {
  std::optional<std::size_t> best;
  double best_overlap = 0;
  for (std::size_t k = 0; k < in.staves_by_system.size(); ++k) {
    const staff::Staff& t = *in.staves_by_system[k];
    if (one_line(s) != one_line(t)) continue;
    const double h = std::max(0.0, static_cast<double>(std::min(s.max_x, t.max_x)) - std::max(s.min_x, t.min_x));
    const double v = std::max(0.0, static_cast<double>(std::min(s.max_y, t.max_y)) - std::max(s.min_y, t.min_y));
    // Both overlaps must be above zero, so staves that merely touch do not match.
    if (h > 0 && v > best_overlap) {
      best = k;
      best_overlap = v;
    }
  }
  return best;
}

// Gathers the geometry of one page. The turn and the origin are not set here and keep the frame's
// defaults.
PageFrame ink_page_frame(std::uint32_t picture_width, std::uint32_t picture_height, const CropBox& crop,
                         std::pair<double, double> scale, std::uint32_t work_width, std::uint32_t work_height,
                         const TrimMargins& trim, std::optional<double> dpi) {
  PageFrame f;
  // The picture had its margins trimmed, so the source size is restored by adding them: 1000 wide
  // with 20 and 30 trimmed gives 1050.
  f.width = picture_width + trim.left + trim.right;
  f.height = picture_height + trim.top + trim.bottom;
  f.trim_left = trim.left;
  f.trim_top = trim.top;
  f.trim_right = trim.right;
  f.trim_bottom = trim.bottom;
  f.crop_x = crop.x;
  f.crop_y = crop.y;
  f.crop_width = crop.width;
  f.crop_height = crop.height;
  f.scale_x = scale.first;
  f.scale_y = scale.second;
  f.work_width = work_width;
  f.work_height = work_height;
  // A missing resolution is stored as 0, so dpi_given is what tells it from a real value.
  f.dpi_given = dpi.has_value();
  f.dpi = dpi.value_or(0.0);
  return f;
}

// The id format that renumber_ink_map_page takes apart again: page 2 with 3 and 14 gives 2:3:14.
std::string note_ink_id(std::uint32_t page, std::uint32_t a, std::uint32_t b) {
  return std::to_string(page) + ":" + std::to_string(a) + ":" + std::to_string(b);
}

// Makes a map with one page and the notes that have ink. seq counts all notes of the score, part
// by part, and note counts within a measure; both also advance for notes without ink.
// build_systems_and_bars looks up a note's measure by seq, so the counting must stay the same in
// both places.
InkMap base_ink_map(const musicxml::Score& score, const PageFrame& frame, std::uint32_t page,
                    const std::string& image_name) {
  InkMap map;
  map.pages.push_back({page, image_name, frame});
  std::uint64_t seq = 0;
  for (const musicxml::Part& part : score.parts) {
    for (const musicxml::Measure& measure : part.measures) {
      std::uint64_t index = 0;
      for (const musicxml::MeasureElement& element : measure.elements) {
        const musicxml::Note* note = std::get_if<musicxml::Note>(&element);
        if (note == nullptr) continue;
        if (note->has_ink) {
          InkNote n;
          n.id = note_ink_id(page, static_cast<std::uint32_t>(note->ink_staff),
                             static_cast<std::uint32_t>(note->ink_index));
          n.page = page;
          n.part = part.id;
          n.measure = measure.number;
          n.note = index;
          n.seq = seq;
          const double x = note->ink_x, y = note->ink_y;
          n.work_x = round6(x);
          n.work_y = round6(y);
          // Works from the unrounded position, so the rounding of the work values does not carry
          // over into the page values.
          const PagePoint p = page_point(frame, x, y);
          n.page_x = round6(p.x);
          n.page_y = round6(p.y);
          // The x value decides for both axes, so a note has either both PDF coordinates or
          // neither.
          if (const std::optional<double> px = pdf_of(frame, p.x)) {
            n.pdf_x = round6(*px);
            n.pdf_y = round6(*pdf_of(frame, p.y));
          }
          map.notes.push_back(std::move(n));
        }
        // Outside the ink test on purpose: skipping a note without ink here would shift the
        // numbers of all later notes.
        ++index;
        ++seq;
      }
    }
  }
  return map;
}

// Lists the staves system by system in three parallel vectors: the staff, its 0-based system and
// its percussion number. The score and the tracks are not set here; until there is a score,
// build_ink_map writes no systems, bars or part ids.
InkLayerInput ink_layers_of_page(const std::vector<geometry::RotatedBoundingBox>& line_boxes,
                                 const std::vector<geometry::RotatedBoundingBox>& barline_boxes,
                                 const std::vector<geometry::RotatedBoundingBox>& clef_boxes,
                                 const std::vector<staff::Staff>& flat_staves,
                                 const std::vector<staff::MultiStaff>& systems,
                                 const page_text::PageTextResult* page_text) {
  InkLayerInput in;
  in.flat_staves = &flat_staves;
  in.line_boxes = &line_boxes;
  in.barline_boxes = &barline_boxes;
  in.clef_boxes = &clef_boxes;
  in.page_text = page_text;
  for (std::size_t s = 0; s < systems.size(); ++s) {
    // One-line staves are numbered only in a system that also has another kind of staff, starting
    // again from 0 in each system. In a system of one-line staves alone they get no number.
    const bool pitched = std::any_of(systems[s].staves.begin(), systems[s].staves.end(),
                                     [](const staff::Staff& t) { return !one_line(t); });
    std::uint64_t next = 0;
    for (const staff::Staff& t : systems[s].staves) {
      in.staves_by_system.push_back(&t);
      in.system_of_staff.push_back(s);
      in.percussion_parts.push_back(pitched && one_line(t) ? std::optional<std::uint64_t>(next++) : std::nullopt);
    }
  }
  return in;
}

// Replaces the percussion numbers with those from the records. The records are matched by order,
// one for each one-line staff down the page, and a staff whose record is missing, unplaced or
// without a part loses its number.
void place_unpitched(InkLayerInput& input, const std::vector<UnpitchedRecord>& records) {
  std::size_t next = 0;
  for (std::size_t i = 0; i < input.staves_by_system.size(); ++i) {
    if (!one_line(*input.staves_by_system[i])) continue;
    input.percussion_parts[i] = next < records.size() && records[next].placed && records[next].part
                                    ? std::optional<std::uint64_t>(*records[next].part)
                                    : std::nullopt;
    // Advances for an unplaced record as well, since that record still belongs to this staff.
    ++next;
  }
}

namespace {

// The work box on the page. On a turned page its corners stand askew there,
// so the page box is the upright box around all four, each side still
// facing the way the work box's does.
Upright page_box(const PageFrame& frame, double x0, double y0, double x1, double y1) {
  const image::flatten::Turn turn = turn_of(frame);
  // Without a turn, x and y map independently, so two corners are enough.
  if (turn.none()) return {page_x(frame, x0), page_y(frame, y0), page_x(frame, x1), page_y(frame, y1)};
  const PagePoint corners[4] = {page_point(frame, turn, x0, y0), page_point(frame, turn, x1, y0),
                                page_point(frame, turn, x0, y1), page_point(frame, turn, x1, y1)};
  Upright out{corners[0].x, corners[0].y, corners[0].x, corners[0].y};
  for (const PagePoint& c : corners) {
    out.x0 = std::min(out.x0, c.x);
    out.y0 = std::min(out.y0, c.y);
    out.x1 = std::max(out.x1, c.x);
    out.y1 = std::max(out.y1, c.y);
  }
  // The corner search always gives the smaller value first, so a work box with x0 beyond x1 needs
  // its sides swapped back to face the same way.
  if (x0 > x1) std::swap(out.x0, out.x1);
  if (y0 > y1) std::swap(out.y0, out.y1);
  return out;
}

}  // namespace

// Makes an entry whose id is page, layer and position in the layer, such as 1:bars:0. Callers pass
// the layer's size before appending, which keeps the ids unique within a layer.
InkLayerEntry make_ink_entry(const PageFrame& frame, std::uint32_t page, std::string_view layer, std::size_t index,
                             std::string_view kind, double x0, double y0, double x1, double y1) {
  InkLayerEntry e;
  e.id = std::to_string(page) + ":" + std::string(layer) + ":" + std::to_string(index);
  e.kind = kind;
  e.page = page;
  e.work_x0 = round3(x0);
  e.work_y0 = round3(y0);
  e.work_x1 = round3(x1);
  e.work_y1 = round3(y1);
  // Uses the corners as given, not the rounded ones stored above, so each value is rounded only
  // once.
  const auto [px0, py0, px1, py1] = page_box(frame, x0, y0, x1, y1);
  e.page_x0 = round3(px0);
  e.page_y0 = round3(py0);
  e.page_x1 = round3(px1);
  e.page_y1 = round3(py1);
  if (pdf_of(frame, px0)) {
    e.pdf_x0 = round3(*pdf_of(frame, px0));
    e.pdf_y0 = round3(*pdf_of(frame, py0));
    e.pdf_x1 = round3(*pdf_of(frame, px1));
    e.pdf_y1 = round3(*pdf_of(frame, py1));
  }
  return e;
}

// Appends the layers to a map that already holds the notes. Input that is not there is treated as
// empty, so the matching layer just gets no entries.
void build_ink_map(InkMap& map, const InkLayerInput& in, const PageFrame& frame, std::uint32_t page) {
  static const std::vector<staff::Staff> kNoStaves;
  static const std::vector<geometry::RotatedBoundingBox> kNoBoxes;
  // Changes a copy, so the caller's null pointers stay null. The empty vectors are static because
  // the copy points to them.
  InkLayerInput input = in;
  if (input.flat_staves == nullptr) input.flat_staves = &kNoStaves;
  if (input.line_boxes == nullptr) input.line_boxes = &kNoBoxes;
  if (input.barline_boxes == nullptr) input.barline_boxes = &kNoBoxes;
  if (input.clef_boxes == nullptr) input.clef_boxes = &kNoBoxes;
  // The returned reference is good only until the next entry goes into the same layer, as the
  // vector may move.
  const auto add = [&](std::vector<InkLayerEntry>& layer, std::string_view name, std::string_view kind, double x0,
                       double y0, double x1, double y1) -> InkLayerEntry& {
    layer.push_back(make_ink_entry(frame, page, name, layer.size(), kind, x0, y0, x1, y1));
    return layer.back();
  };

  const std::vector<staff::Staff>& flat = *input.flat_staves;
  const std::vector<std::vector<std::string>> parts = staff_parts(input);
  for (std::size_t j = 0; j < flat.size(); ++j) {
    const staff::Staff& s = flat[j];
    InkLayerEntry& e = add(map.staves, "staves", "staff", s.min_x, s.min_y, s.max_x, s.max_y);
    e.staff = static_cast<std::uint32_t>(j + 1);
    e.unit = round3(s.unit);
    e.angle = median_angle(s);
    e.parts = parts[j];
  }
  // Lines share the layer with the staves and come after them, so their ids go on from the last
  // staff: with two staves, the first line has position 2.
  for (const geometry::RotatedBoundingBox& b : *input.line_boxes) {
    const Upright u = upright_of(b);
    add(map.staves, "staves", "line", u.x0, u.y0, u.x1, u.y1);
  }

  for (const geometry::RotatedBoundingBox& b : *input.barline_boxes) {
    if (bracket_box(input, b)) continue;
    const Upright u = upright_of(b);
    add(map.barlines, "barlines", "detected", u.x0, u.y0, u.x1, u.y1);
  }
  // The loop counts by-system staves, whereas a staff number means a place in the flat list. The
  // number is written only when both lists have the same length.
  const bool same_count = flat.size() == input.staves_by_system.size();
  for (std::size_t k = 0; k < input.staves_by_system.size(); ++k) {
    const staff::Staff& t = *input.staves_by_system[k];
    if (!t.printed_barlines) continue;
    for (const float x : *t.printed_barlines) {
      if (beside_editorial_bracket(t, x)) continue;
      // A printed line is a position without width, so its box has equal x sides and spans its
      // staff's height.
      InkLayerEntry& e = add(map.barlines, "barlines", "printed", x, t.min_y, x, t.max_y);
      if (same_count) e.staff = static_cast<std::uint32_t>(k + 1);
    }
  }

  for (const geometry::RotatedBoundingBox& b : *input.clef_boxes) {
    const Upright u = upright_of(b);
    add(map.clefs_keys, "clefs_keys", "found", u.x0, u.y0, u.x1, u.y1);
  }

  // Reads map.notes to place the measures, so a map without notes still gets its systems, but the
  // measures are shared out by the new-system prints alone.
  build_systems_and_bars(map, input, frame, page);

  if (input.page_text != nullptr) {
    for (const page_text::StaffToken& t : input.page_text->staffs) {
      // Staff tokens are given by centre and size, so half the size is taken off and added. The
      // other lines below already come with their edges.
      InkLayerEntry& e = add(map.text, "text", "staff", t.x - t.w / 2, t.y - t.h / 2, t.x + t.w / 2, t.y + t.h / 2);
      e.conf = round3(t.conf);
      e.role = std::string(page_text::role_name(t.role));
      e.staff = static_cast<std::uint32_t>(t.staff + 1);
      e.text = t.text;
    }
    for (const page_text::OtherLine& l : input.page_text->other) {
      InkLayerEntry& e = add(map.text, "text", "other", l.x0, l.y0, l.x1, l.y1);
      e.conf = round3(l.conf);
      e.role = std::string(page_text::role_name(l.role));
      e.text = l.text;
    }
  }
}

namespace {

// The smallest staff top and the largest staff bottom of a system; plus and
// minus infinity without staves.
std::pair<double, double> lines_of(const staff::MultiStaff& system) {
  double top = kInf, bottom = -kInf;
  for (const staff::Staff& s : system.staves) {
    top = std::min<double>(top, s.min_y);
    bottom = std::max<double>(bottom, s.max_y);
  }
  return {top, bottom};
}

}  // namespace

// Returns the vertical band that holds systems first to last. It is cut halfway to the neighbours:
// a system ending at 300 and the next starting at 400 meet at 350. At the top and bottom of the
// page the band is open to infinity.
std::pair<double, double> band_between_staffs(const std::vector<staff::MultiStaff>& systems, std::size_t first,
                                              std::size_t last) {
  // For a range that does not exist the band is empty: no y is both at least 0 and below 0, so
  // keep_ink_in_band would remove all layer entries.
  if (last < first || last >= systems.size()) return {0.0, 0.0};
  const double top = first == 0 ? -kInf : (lines_of(systems[first - 1]).second + lines_of(systems[first]).first) / 2;
  const double bottom =
      last + 1 == systems.size() ? kInf : (lines_of(systems[last]).second + lines_of(systems[last + 1]).first) / 2;
  return {top, bottom};
}

// Removes layer entries whose vertical centre lies outside the band. Notes and pages stay, and the
// ids of the entries that are left keep their old positions until renumber_ink_map_page runs.
void keep_ink_in_band(InkMap& map, double top, double bottom) {
  for (std::vector<InkLayerEntry>* layer :
       {&map.staves, &map.barlines, &map.clefs_keys, &map.text, &map.bars, &map.systems})
    std::erase_if(*layer, [&](const InkLayerEntry& e) {
      const double y = (e.work_y0 + e.work_y1) / 2;
      // The top is included and the bottom is not, so an entry exactly on the cut between two
      // bands lands only in the lower one. An entry with a NaN centre is removed.
      return !(y >= top && y < bottom);
    });
}

// Moves staff indices past the staves of the first n systems: with systems of 2 and 3 staves and n
// = 2, index 1 becomes 6. Empty entries stay empty, and an n beyond the last system counts them
// all.
std::vector<music::VoiceSlot> shift_by_system_heights(std::vector<music::VoiceSlot> tracks,
                                                      const std::vector<staff::MultiStaff>& systems, std::size_t n) {
  std::size_t offset = 0;
  for (std::size_t i = 0; i < std::min(n, systems.size()); ++i) offset += systems[i].staves.size();
  for (music::VoiceSlot& track : tracks)
    for (std::optional<std::size_t>& entry : track)
      if (entry) *entry += offset;
  return tracks;
}

namespace {

// Leading blanks skipped, digits up to the first other character; the low
// 32 bits of the number.
std::uint32_t leading_number(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::uint64_t v = 0;
  // An overlong number wraps at 64 bits, which leaves its low 32 bits correct.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10 + static_cast<std::uint64_t>(s[i] - '0');
  return static_cast<std::uint32_t>(v);
}

}  // namespace

// Gives the whole map one page number. Layer ids are rebuilt from the current positions, which
// closes gaps left by removed entries. Note ids keep their last two numbers: 1:3:14 moved to page
// 4 becomes 4:3:14.
void renumber_ink_map_page(InkMap& map, std::uint32_t page) {
  for (InkPage& p : map.pages) p.page = page;
  // These names become part of the ids and must match the layer names passed to make_ink_entry.
  const std::pair<const char*, std::vector<InkLayerEntry>*> layers[] = {
      {"barlines", &map.barlines}, {"bars", &map.bars},       {"clefs_keys", &map.clefs_keys},
      {"staves", &map.staves},     {"systems", &map.systems}, {"text", &map.text}};
  for (const auto& [name, layer] : layers)
    for (std::size_t i = 0; i < layer->size(); ++i) {
      (*layer)[i].page = page;
      (*layer)[i].id = std::to_string(page) + ":" + name + ":" + std::to_string(i);
    }
  for (InkNote& n : map.notes) {
    const std::size_t last = n.id.rfind(':');
    std::uint32_t a = 0, b = 0;
    // A colon at position 0 has nothing before it, and last - 1 would wrap round. An id without
    // two colons ends up with 0 for both numbers.
    if (last != std::string::npos && last > 0) {
      const std::size_t before = n.id.rfind(':', last - 1);
      if (before != std::string::npos) {
        a = leading_number(std::string_view(n.id).substr(before + 1, last - before - 1));
        b = leading_number(std::string_view(n.id).substr(last + 1));
      }
    }
    n.page = page;
    n.id = note_ink_id(page, a, b);
  }
}

}  // namespace kyv::pipeline
