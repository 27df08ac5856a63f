/*
 * Looks for an accidental in the ink above note heads and writes it onto the matching notes. ficta
 * pairs staves with streams by index, finds the printed head of a note through its ink link, and
 * cuts a pixel window above it. ficta_marks turns the window's ink into measured marks,
 * ficta_verdict wants exactly one in place, and ficta_shape reads that one's strokes. The links
 * must be set beforehand, because notes without one are skipped. A mark that yields no sign leaves
 * the note alone and only adds a log line.
 */
#include "step10/ink/ficta.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>

#include "music/groups.hpp"
#include "step10/base/ink_labels.hpp"
#include "step10/ink/sign_rules.hpp"
#include "step10/base/staff_decoder_domain.hpp"

namespace kyv::step10 {

const FictaConstants& load_ficta_constants() {
  static const FictaConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("ficta");
    FictaConstants c;
    c.ink_threshold = dom::read_float(t, "ink_threshold");
    c.window_x_units = dom::read_float(t, "window_x_units");
    c.window_up_units = dom::read_float(t, "window_up_units");
    c.floor_units = dom::read_float(t, "floor_units");
    c.head_top_units = dom::read_float(t, "head_top_units");
    c.mark_min_units = dom::read_float(t, "mark_min_units");
    c.centre_units = dom::read_float(t, "centre_units");
    c.gap_units = dom::read_float(t, "gap_units");
    c.sign_min_height_units = dom::read_float(t, "sign_min_height_units");
    c.sign_max_height_units = dom::read_float(t, "sign_max_height_units");
    c.sign_min_width_units = dom::read_float(t, "sign_min_width_units");
    c.sign_max_width_units = dom::read_float(t, "sign_max_width_units");
    c.stroke_share = dom::read_float(t, "stroke_share");
    c.pair_min_gap_units = dom::read_float(t, "pair_min_gap_units");
    c.pair_max_gap_units = dom::read_float(t, "pair_max_gap_units");
    c.stagger_units = dom::read_float(t, "stagger_units");
    c.level_units = dom::read_float(t, "level_units");
    c.flat_stroke_share = dom::read_float(t, "flat_stroke_share");
    c.flat_min_width_units = dom::read_float(t, "flat_min_width_units");
    c.head_units = dom::read_float(t, "head_units");
    return c;
  }();
  return constants;
}

std::vector<FictaMark> ficta_marks(const PageImage& image, PixelSpan cols, PixelSpan rows, float head_x, float unit) {
  const FictaConstants& k = load_ficta_constants();
  std::vector<FictaMark> marks;
  const std::size_t w = cols.size(), h = rows.size();
  if (w == 0 || h == 0 || !(unit > 0.0f)) return marks;
  const InkMask mask = luma_mask(image, cols, rows, k.ink_threshold);
  const auto is_ink = [&](std::int64_t x, std::int64_t y) {
    return mask.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x));
  };
  const std::vector<InkPiece> pieces =
      label_ink_pieces(is_ink, 0, static_cast<std::int64_t>(w), 0, static_cast<std::int64_t>(h));
  const float head_col = head_x - static_cast<float>(cols.begin);
  std::vector<std::uint8_t> own;  // the piece's pixels in its box
  for (const InkPiece& piece : pieces) {
    std::int64_t c0 = std::numeric_limits<std::int64_t>::max(), c1 = -1;
    std::int64_t r0 = std::numeric_limits<std::int64_t>::max(), r1 = -1;
    for (const PiecePixel& p : piece) {
      c0 = std::min(c0, p.x);
      c1 = std::max(c1, p.x);
      r0 = std::min(r0, p.y);
      r1 = std::max(r1, p.y);
    }
    const auto height_px = static_cast<std::size_t>(r1 - r0 + 1);
    const auto width_px = static_cast<std::size_t>(c1 - c0 + 1);
    // Specks go before any measuring, so they cannot make a lone mark look like two in
    // ficta_verdict.
    if (static_cast<float>(height_px) < k.mark_min_units * unit) continue;
    FictaMark m;
    // The + 1 gives the middle of the covered columns: with columns 10 to 13, head_col 10 and unit
    // 10, the centre is 12 and the offset 0.2.
    m.centre_offset = (static_cast<float>(c0 + c1 + 1) / 2.0f - head_col) / unit;
    m.gap = static_cast<float>(static_cast<std::int64_t>(h) - 1 - r1) / unit;
    m.height = static_cast<float>(height_px) / unit;
    m.width = static_cast<float>(width_px) / unit;
    // A piece on the border may go on outside the window, so its measured size and strokes may not
    // be those of the whole mark.
    m.touches_edge =
        c0 == 0 || c1 == static_cast<std::int64_t>(w) - 1 || r0 == 0 || r1 == static_cast<std::int64_t>(h) - 1;
    // Zeroed for each piece and filled with its own pixels alone, so other ink that reaches into
    // the same box adds no stroke.
    own.assign(width_px * height_px, 0);
    for (const PiecePixel& p : piece)
      own[static_cast<std::size_t>(p.y - r0) * width_px + static_cast<std::size_t>(p.x - c0)] = 1;
    for (const sign_shape_rule::ShapeStroke& st : sign_shape_rule::column_strokes(
             own, width_px, height_px, 0.0f, 0.0f, unit, k.stroke_share * static_cast<float>(height_px)))
      m.strokes.push_back({st.x, st.top, st.bottom});
    marks.push_back(std::move(m));
  }
  return marks;
}

FictaVerdict ficta_shape(const FictaMark& mark) {
  const FictaConstants& k = load_ficta_constants();
  if (mark.strokes.size() == 2) {
    const FictaStroke& s0 = mark.strokes[0];
    const FictaStroke& s1 = mark.strokes[1];
    const float gap = s1.x - s0.x;
    if (gap >= k.pair_min_gap_units && gap <= k.pair_max_gap_units) {
      // Rows grow downward. A natural's left stroke starts higher and its right one ends lower:
      // were stagger_units 0.3, strokes from 0 to 2 and from 0.5 to 2.5 would pass, as 0 < 0.2 and
      // 2.5 > 2.3.
      if (s0.top < s1.top - k.stagger_units && s1.bottom > s0.bottom + k.stagger_units) return FictaVerdict::natural;
      if (std::fabs(s0.top - s1.top) <= k.level_units && std::fabs(s0.bottom - s1.bottom) <= k.level_units)
        return FictaVerdict::sharp;
      return FictaVerdict::unread;
    }
  }
  // Two strokes too near or too far apart also come down here and end as unread. A flat has a
  // single stroke toward its left side, and a mark too narrow for one is unread.
  if (mark.strokes.size() == 1 && mark.strokes[0].x <= k.flat_stroke_share * mark.width)
    return mark.width >= k.flat_min_width_units ? FictaVerdict::flat : FictaVerdict::unread;
  return FictaVerdict::unread;
}

FictaVerdict ficta_verdict(const std::vector<FictaMark>& marks) {
  const FictaConstants& k = load_ficta_constants();
  const FictaMark* slot = nullptr;
  std::size_t in_slot = 0;
  // Marks off to the side or too high above the window's floor are ignored, not counted against
  // the one in place.
  for (const FictaMark& m : marks)
    if (std::fabs(m.centre_offset) <= k.centre_units && m.gap <= k.gap_units) {
      if (in_slot++ == 0) slot = &m;
    }
  if (in_slot == 0) return FictaVerdict::no_mark;
  if (in_slot > 1) return FictaVerdict::ambiguous;
  // Asked before the size, since the size of a cut mark says nothing about the whole.
  if (slot->touches_edge) return FictaVerdict::edge;
  if (slot->height < k.sign_min_height_units || slot->height > k.sign_max_height_units ||
      slot->width < k.sign_min_width_units || slot->width > k.sign_max_width_units)
    return FictaVerdict::size;
  return ficta_shape(*slot);
}

std::string drop_token_part(std::string_view token, std::string_view part) {
  std::string out;
  bool any = false;
  for (const std::string& p : music::articulation_parts(token)) {
    if (p == part) continue;
    // The flag, not out.empty(), decides on the separator, so an empty part that was kept first
    // still counts. "staccato_trill" without "trill" gives "staccato", and "trill" alone gives
    // "_".
    if (any) out += '_';
    out += p;
    any = true;
  }
  return any ? out : std::string("_");
}

StreamsAndLines ficta(Streams streams, const Systems& systems, const PageImage& page, bool enabled, bool sign_before) {
  StreamsAndLines out{std::move(streams), {}};
  if (!enabled) return out;
  const FictaConstants& k = load_ficta_constants();
  const std::vector<const staff::Staff*> staves = page_staves(systems);
  for (std::size_t s = 0; s < staves.size() && s < out.streams.size(); ++s) {
    const staff::Staff& staff = *staves[s];
    const std::vector<PrintedHead> heads = printed_heads(staff);
    const float upper_unit = rule_unit(staff, false), lower_unit = rule_unit(staff, true);
    for (music::EncodedSymbol& sym : out.streams[s]) {
      if (!music::is_note_token(sym.rhythm) || !sym.ink) continue;
      const bool lower = sym.position == "lower";
      const float u = lower ? lower_unit : upper_unit;
      if (!(u > 0.0f) || heads.empty()) continue;
      const float reach = k.head_units * u;
      const std::optional<std::size_t> h = nearest_head(heads, sym.ink->x, sym.ink->y, reach);
      if (!h) continue;
      const float hx = heads[*h].x, hy = heads[*h].y;
      // Only the top head of a column is asked.
      const bool covered = std::any_of(heads.begin(), heads.end(), [&](const PrintedHead& o) {
        // Smaller y is higher. With hy 100 and reach 5, a head at y 90 in the column covers this
        // one, while one at 97 does not.
        return std::fabs(o.x - hx) <= reach && o.y < hy - reach;
      });
      if (covered) continue;
      const staff::StaffPoint* sample = nullptr;
      for (const staff::StaffPoint& p : staff.samples)
        if (p.ys.size() >= 5 && (sample == nullptr || std::fabs(p.x - hx) < std::fabs(sample->x - hx))) sample = &p;
      if (sample == nullptr) continue;
      // In a ten-line sample, index 5 is the top line of the lower staff.
      const float line_y = lower && sample->ys.size() >= 10 ? sample->ys[5] : sample->ys[0];
      const float floor = std::min(line_y, hy - k.head_top_units * u) - k.floor_units * u;
      const PixelSpan cols = pixel_span(hx - k.window_x_units * u, hx + k.window_x_units * u, page.cols);
      const PixelSpan rows = pixel_span(floor - k.window_up_units * u, floor, page.rows);
      FictaVerdict verdict = ficta_verdict(ficta_marks(page, cols, rows, hx, u));
      if (verdict == FictaVerdict::no_mark) continue;
      const bool read =
          verdict == FictaVerdict::sharp || verdict == FictaVerdict::flat || verdict == FictaVerdict::natural;
      // With sign_before set, a note whose sign is already confirmed in ink keeps it, so this
      // change of verdict has to come ahead of the test below.
      if (read && sign_before && sym.sign_ink == music::SignInk::confirmed && is_sign_lift(sym.lift))
        verdict = FictaVerdict::before;
      if (verdict != FictaVerdict::sharp && verdict != FictaVerdict::flat && verdict != FictaVerdict::natural) {
        out.log_lines.push_back(music::bounded_printf_string(200, "ficta: x=%.1f y=%.1f %s rung=%s",
                                                             static_cast<double>(hx), static_cast<double>(hy),
                                                             sym.pitch.c_str(), ficta_rung_name(verdict).data()));
        continue;
      }
      const std::string sign(1, verdict == FictaVerdict::sharp ? '#' : verdict == FictaVerdict::flat ? 'b' : 'N');
      // Logged before the write, because the line shows the old lift beside the new sign.
      out.log_lines.push_back(music::bounded_printf_string(
          200, "ficta: x=%.1f y=%.1f %s %s -> %s rung=%s", static_cast<double>(hx), static_cast<double>(hy),
          sym.pitch.c_str(), sym.lift.c_str(), sign.c_str(), ficta_rung_name(verdict).data()));
      sym.lift = sign;
      sym.sign_ink = music::SignInk::confirmed;
      sym.ficta = true;
      // The ink over the head now counts as the sign, so a trill on the note is taken off while
      // its other articulations stay.
      if (music::has_articulation_part(sym, "trill")) sym.articulation = drop_token_part(sym.articulation, "trill");
    }
  }
  return out;
}

}  // namespace kyv::step10
