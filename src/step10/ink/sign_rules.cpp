/*
 * Corrects the signs of decoded notes by measuring the page before their printed heads. Both rules
 * pair stream s with staff s in page order, tie a note to a head through its ink link, and return
 * the streams with one log line per decision. wide_head_sign turns absent sign ink into confirmed
 * by looking further left of a wide head. sign_shape takes notes whose sign ink is confirmed,
 * splits the window before the head into vertical strokes and writes "N" where they form a
 * natural, so it sees what wide_head_sign confirmed only if it runs later.
 */
#include "step10/ink/sign_rules.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "music/groups.hpp"
#include "step10/base/ink_window.hpp"
#include "step10/ink/sign_window.hpp"
#include "step10/base/staff_decoder_domain.hpp"

namespace kyv::step10 {

// With the first line at 100 and the fifth at 140 a sample gives 10. Asking for `lower` on a
// sample of fewer than ten lines falls back to its first five, so both units agree on a single
// staff.
float rule_unit(const staff::Staff& staff, bool lower) {
  double sum = 0.0;
  std::size_t n = 0;
  for (const staff::StaffPoint& p : staff.samples) {
    if (p.ys.size() < 5) continue;
    if (lower && p.ys.size() >= 10)
      sum += (p.ys[9] - p.ys[5]) / 4.0;
    else
      sum += (p.ys[4] - p.ys[0]) / 4.0;
    ++n;
  }
  return n == 0 ? staff.unit : static_cast<float>(sum / static_cast<double>(n));
}

std::vector<PrintedHead> printed_heads(const staff::Staff& staff) {
  std::vector<PrintedHead> heads;
  for (const staff::Note* note : staff.get_notes())
    heads.push_back({note->head.cx, note->head.cy, std::max(note->head.width, note->head.height)});
  return heads;
}

bool is_sign_lift(std::string_view lift) {
  return lift == "#" || lift == "b" || lift == "N" || lift == "##" || lift == "bb";
}

// The pointers lead into `systems`, which must outlive the result and stay unchanged. The position
// in the list is also the index of the staff's stream.
std::vector<const staff::Staff*> page_staves(const Systems& systems) {
  std::vector<const staff::Staff*> staves;
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) staves.push_back(&s);
  return staves;
}

const WideHeadConstants& load_wide_head_constants() {
  // Read once, at the first call, and shared from then on; later calls don't look the table up
  // again.
  static const WideHeadConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("wide_head_sign");
    WideHeadConstants c;
    c.wide_head_units = dom::read_float(t, "wide_head_units");
    c.window_head_units = dom::read_float(t, "window_head_units");
    c.head_units = dom::read_float(t, "head_units");
    return c;
  }();
  return constants;
}

StreamsAndLines wide_head_sign(Streams streams, const Systems& systems, const PageImage& page, bool enabled,
                               bool strike_bar_lines) {
  StreamsAndLines out{std::move(streams), {}};
  if (!enabled) return out;
  const WideHeadConstants& k = load_wide_head_constants();
  const std::vector<const staff::Staff*> staves = page_staves(systems);
  for (std::size_t s = 0; s < staves.size() && s < out.streams.size(); ++s) {
    const staff::Staff& staff = *staves[s];
    const float u = staff.unit;
    // Written as a negation so that a NaN unit is skipped too; the unit is a divisor below.
    if (!(u > 0.0f)) continue;
    const std::vector<PrintedHead> heads = printed_heads(staff);
    for (music::EncodedSymbol& sym : out.streams[s]) {
      // Only a note that already has a sign, but whose ink was found absent, is looked at again;
      // without an ink link there is no place to look for its head.
      if (!music::is_note_token(sym.rhythm) || !is_sign_lift(sym.lift) || sym.sign_ink != music::SignInk::absent ||
          !sym.ink || heads.empty())
        continue;
      const std::optional<std::size_t> h = nearest_head(heads, sym.ink->x, sym.ink->y, k.head_units * u);
      if (!h) continue;
      const PrintedHead& head = heads[*h];
      const float w = head.major / u;
      if (w < k.wide_head_units) continue;
      // The extra width lies half on each side of the centre, so the window moves left by half of
      // it. If w were 2.0 and window_head_units 1.2, the shift would be 0.4 units. The max keeps
      // it from ever moving right.
      const float shift = u * std::max(0.0f, (w - k.window_head_units) / 2.0f);
      // The staff lines are taken at the head's own x, while the window is measured from the
      // shifted one.
      const SignWindowAnswer answer = sign_window_at(page, staff, strike_bar_lines, head.x, head.y, head.x - shift);
      const bool wide = answer.measured && answer.confirmed;
      out.log_lines.push_back(
          music::bounded_printf_string(200, "wide_head_sign: x=%.1f y=%.1f %s %s width=%.2f rung=%s",
                                       static_cast<double>(head.x), static_cast<double>(head.y), sym.pitch.c_str(),
                                       sym.lift.c_str(), static_cast<double>(w), wide ? "wide" : "absent"));
      // The ink state is only ever raised; a failed second look leaves it absent, and the lift is
      // not touched either way.
      if (wide) sym.sign_ink = music::SignInk::confirmed;
    }
  }
  return out;
}

namespace sign_shape_rule {

const ShapeConstants& load_shape_constants() {
  static const ShapeConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("sign_shape");
    ShapeConstants c;
    c.ink_threshold = dom::read_float(t, "ink_threshold");
    c.window_left_units = dom::read_float(t, "window_left_units");
    c.window_right_units = dom::read_float(t, "window_right_units");
    c.window_y_units = dom::read_float(t, "window_y_units");
    c.stroke_min_units = dom::read_float(t, "stroke_min_units");
    c.stagger_units = dom::read_float(t, "stagger_units");
    c.natural_min_gap_units = dom::read_float(t, "natural_min_gap_units");
    c.natural_max_gap_units = dom::read_float(t, "natural_max_gap_units");
    c.natural_right_rise_units = dom::read_float(t, "natural_right_rise_units");
    c.head_units = dom::read_float(t, "head_units");
    return c;
  }();
  return constants;
}

// Works in two passes: first the longest run of ink in each column, then a sweep that joins
// neighbouring columns whose runs are long enough. The strokes therefore come out from left to
// right, which shape_verdict relies on when it calls them left and right.
std::vector<ShapeStroke> column_strokes(const std::vector<std::uint8_t>& mask, std::size_t width, std::size_t height,
                                        float head_x, float head_y, float unit, float min_run) {
  struct Run {
    std::size_t length = 0, first = 0, last = 0;
  };
  std::vector<Run> longest(width);
  for (std::size_t c = 0; c < width; ++c) {
    std::size_t r = 0;
    while (r < height) {
      if (mask[r * width + c] == 0) {
        ++r;
        continue;
      }
      const std::size_t first = r;
      while (r < height && mask[r * width + c] != 0) ++r;
      if (r - first > longest[c].length) longest[c] = {r - first, first, r - 1};
    }
  }
  std::vector<ShapeStroke> strokes;
  std::size_t c = 0;
  while (c < width) {
    // The test for length zero matters when min_run is zero or less: a blank column would
    // otherwise count as a stroke.
    if (!(static_cast<float>(longest[c].length) >= min_run) || longest[c].length == 0) {
      ++c;
      continue;
    }
    const std::size_t first = c;
    std::size_t top = longest[c].first, bottom = longest[c].last;
    // c stops on the stroke's last column, not past it, so the centre below can use it and the
    // final ++c moves on. Top and bottom widen to cover the merged columns.
    while (c + 1 < width && static_cast<float>(longest[c + 1].length) >= min_run && longest[c + 1].length > 0) {
      ++c;
      top = std::min(top, longest[c].first);
      bottom = std::max(bottom, longest[c].last);
    }
    ShapeStroke s;
    // The middle of the first and last columns: 3 and 4 give 3.5 before the head's x is taken off.
    s.x = ((static_cast<float>(first + c) / 2.0f) - head_x) / unit;
    s.top = (static_cast<float>(top) - head_y) / unit;
    s.bottom = (static_cast<float>(bottom) - head_y) / unit;
    // A stroke that reaches the window's first or last row may run on outside it, so its true
    // length isn't known.
    s.touches_edge = top == 0 || bottom + 1 == height;
    strokes.push_back(s);
    ++c;
  }
  return strokes;
}

std::vector<ShapeStroke> shape_strokes(const std::vector<std::uint8_t>& mask, std::size_t width, std::size_t height,
                                       float head_x, float head_y, float unit) {
  return column_strokes(mask, width, height, head_x, head_y, unit, load_shape_constants().stroke_min_units * unit);
}

ShapeVerdict shape_verdict(const std::vector<ShapeStroke>& strokes) {
  const ShapeConstants& k = load_shape_constants();
  // Comes before any count, so a single cut stroke makes the whole window `other`, even among
  // strokes that would fit a natural.
  for (const ShapeStroke& s : strokes)
    if (s.touches_edge) return ShapeVerdict::other;
  if (strokes.empty()) return ShapeVerdict::no_stroke;
  if (strokes.size() == 1) return ShapeVerdict::one;
  if (strokes.size() > 2) return ShapeVerdict::other;
  const ShapeStroke& s0 = strokes[0];
  const ShapeStroke& s1 = strokes[1];
  const float gap = s1.x - s0.x;
  // y grows downward, so the left stroke must start higher and the right one end lower, each by
  // more than the stagger. With a stagger of 0.3, tops of -1.5 and -0.8 and bottoms of 0.8 and 1.5
  // pass. A right stroke that doesn't reach high enough above the head's centre is taken for a
  // stem.
  if (s0.top < s1.top - k.stagger_units && s1.bottom > s0.bottom + k.stagger_units && gap >= k.natural_min_gap_units &&
      gap <= k.natural_max_gap_units)
    return s1.top > -k.natural_right_rise_units ? ShapeVerdict::stem : ShapeVerdict::natural;
  return ShapeVerdict::two;
}

float natural_middle(const std::vector<ShapeStroke>& strokes) {
  if (strokes.size() != 2) return 0.0f;
  // Halfway between the left stroke's top and the right stroke's bottom, the outer ends of the
  // staggered pair: -0.5 and 2.5 give 1.0, one unit below the head.
  return (strokes[0].top + strokes[1].bottom) / 2.0f;
}

std::size_t nearest_index(const std::vector<float>& values, float v) {
  std::size_t best = 0;
  // The strict comparison keeps the earliest of equal distances. An empty list also answers 0, so
  // a caller must not index with the result then.
  for (std::size_t i = 1; i < values.size(); ++i)
    if (std::fabs(values[i] - v) < std::fabs(values[best] - v)) best = i;
  return best;
}

}  // namespace sign_shape_rule

StreamsAndLines sign_shape(Streams streams, const Systems& systems, const PageImage& page, bool enabled, bool nearest) {
  using namespace sign_shape_rule;
  StreamsAndLines out{std::move(streams), {}};
  if (!enabled) return out;
  const ShapeConstants& k = load_shape_constants();
  const std::vector<const staff::Staff*> staves = page_staves(systems);
  for (std::size_t s = 0; s < staves.size() && s < out.streams.size(); ++s) {
    const staff::Staff& staff = *staves[s];
    const std::vector<PrintedHead> heads = printed_heads(staff);
    // Both units are worked out once per staff; each note picks one by its position.
    const float upper_unit = rule_unit(staff, false), lower_unit = rule_unit(staff, true);
    music::SymbolStream& stream = out.streams[s];
    for (std::size_t j = 0; j < stream.size(); ++j) {
      const music::EncodedSymbol& asked = stream[j];
      if (!music::is_note_token(asked.rhythm) || asked.sign_ink != music::SignInk::confirmed || !asked.ink) continue;
      // A lift that is already "N" needs no change, so a note renamed earlier in this loop isn't
      // measured again when its turn comes.
      if (asked.lift != "#" && asked.lift != "b" && asked.lift != "##" && asked.lift != "bb") continue;
      const float u = asked.position == "lower" ? lower_unit : upper_unit;
      if (!(u > 0.0f)) continue;
      const float reach = k.head_units * u;
      const std::optional<std::size_t> h = nearest_head(heads, asked.ink->x, asked.ink->y, reach);
      if (!h) continue;
      const float hx = heads[*h].x, hy = heads[*h].y;
      const PixelSpan cols = pixel_span(hx - k.window_left_units * u, hx - k.window_right_units * u, page.cols);
      const PixelSpan rows = pixel_span(hy - k.window_y_units * u, hy + k.window_y_units * u, page.rows);
      if (cols.size() == 0 || rows.size() == 0) continue;
      const InkMask mask = luma_mask(page, cols, rows, k.ink_threshold);
      // The mask starts at the window's corner, so the head's centre is moved into the same
      // coordinates; it may lie outside the mask.
      const std::vector<ShapeStroke> strokes =
          shape_strokes(mask.bits, mask.width(), mask.height(), hx - static_cast<float>(cols.begin),
                        hy - static_cast<float>(rows.begin), u);
      if (shape_verdict(strokes) != ShapeVerdict::natural) continue;

      std::size_t chosen = j;
      float cx = hx, cy = hy;
      if (nearest) {
        // Three parallel lists with the asked note at index 0, so it wins when another head is
        // equally near the natural's middle.
        std::vector<std::size_t> candidates{j};
        std::vector<float> offsets{0.0f};
        std::vector<std::pair<float, float>> centres{{hx, hy}};
        for (std::size_t i = 0; i < stream.size(); ++i) {
          const music::EncodedSymbol& other = stream[i];
          if (i == j || !music::is_note_token(other.rhythm) || other.position != asked.position || !other.ink) continue;
          // Only notes whose ink links are close in x can share the sign: in effect the heads of
          // one chord, on the same staff half.
          if (!(std::fabs(other.ink->x - asked.ink->x) <= reach)) continue;
          const std::optional<std::size_t> oh = nearest_head(heads, other.ink->x, other.ink->y, reach);
          if (!oh) continue;
          candidates.push_back(i);
          offsets.push_back((heads[*oh].y - hy) / u);
          centres.emplace_back(heads[*oh].x, heads[*oh].y);
        }
        // Offsets and the middle are both in units below the asked head. With offsets 0 and 1.0
        // and a middle of 0.9, the second note gets the natural.
        const std::size_t pick = candidates.size() == 1 ? 0 : nearest_index(offsets, natural_middle(strokes));
        chosen = candidates[pick];
        cx = centres[pick].first;
        cy = centres[pick].second;
      }
      music::EncodedSymbol& target = stream[chosen];
      if (chosen == j) {
        out.log_lines.push_back(music::bounded_printf_string(
            200, "sign_shape: x=%.1f y=%.1f %s %s -> N rung=%s", static_cast<double>(cx), static_cast<double>(cy),
            target.pitch.c_str(), target.lift.c_str(), shape_rung_name(ShapeVerdict::natural).data()));
      } else {
        out.log_lines.push_back(music::bounded_printf_string(
            200, "sign_shape: x=%.1f y=%.1f %s %s -> N rung=%s asked=%s", static_cast<double>(cx),
            static_cast<double>(cy), target.pitch.c_str(), target.lift.c_str(),
            shape_rung_name(ShapeVerdict::natural).data(), stream[j].pitch.c_str()));
        // The ink was measured for the asked note, so its confirmation is passed to the note that
        // takes the natural. The asked note keeps its own lift.
        target.sign_ink = music::SignInk::confirmed;
      }
      // Not `= "N"`: GCC 12 inlines that copy here and warns of an overlap it can't have (-Wrestrict).
      target.lift.assign(1, 'N');
    }
  }
  return out;
}

}  // namespace kyv::step10
