/*
 * Cleans a crop in two separate passes that share the same machinery: the staff lines bound the
 * rows open in each column, ink inside those rows is grouped into components, and a component that
 * continues into ink outside them is left alone. The text pass whitens glyph-sized components that
 * have enough neighbours on their row. The dot pass takes the heads gathered by lower_heads, asks
 * match_dot about each component and whitens the matches. Sizes and distances are compared in
 * staff units, the gap between lines, so the thresholds follow the scale of the crop. Both passes
 * choose from the untouched crop before they change a pixel.
 */
#include "step10/crops/text_erase.hpp"

#include <algorithm>
#include <cmath>

#include "core/rounding.hpp"
#include "image/components.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::text_erase {
namespace {

using staff::Staff;
using staff::StaffPoint;

// The weights follow the blue, green, red order of the channels: pure red (0, 0, 255) gives
// 76.245, so 76. The cap keeps a float sum from passing 255 before the cast.
std::uint8_t luminance(const std::uint8_t* px) {
  const float v =
      (0.114f * static_cast<float>(px[0]) + 0.587f * static_cast<float>(px[1])) + 0.299f * static_cast<float>(px[2]);
  return static_cast<std::uint8_t>(std::min(std::round(v), 255.0f));
}

void whiten(std::uint8_t* px) { px[0] = px[1] = px[2] = 255; }

// Rows [top, bottom) of each column that a component search may enter.
struct ColumnRows {
  // A column with top and bottom both 0 admits no row; callers start from that, so a column they
  // skip stays closed.
  std::vector<std::int64_t> top, bottom;
  bool inside(std::size_t y, std::size_t x) const {
    const auto r = static_cast<std::int64_t>(y);
    return r >= top[x] && r < bottom[x];
  }
};

struct Component {
  std::size_t x0, y0, x1, y1;       // inclusive box
  std::vector<std::size_t> pixels;  // y * cols + x, row by row
  bool touches = false;
  std::size_t width() const { return x1 - x0 + 1; }
  std::size_t height() const { return y1 - y0 + 1; }
};

// Ink components joined through eight neighbours, found row by row from the
// top; ink next to a component but outside its column's rows sets `touches`.
std::vector<Component> components(const Array3<std::uint8_t>& crop, const ColumnRows& rows, std::uint8_t ink_luma) {
  // `is_ink` looks at the whole crop while the mask holds only ink within the open rows; the
  // difference between the two is what reveals a component cut off by the boundary.
  const std::size_t h = crop.rows, w = crop.cols;
  auto is_ink = [&](std::size_t y, std::size_t x) { return luminance(&crop.at(y, x, 0)) < ink_luma; };
  std::vector<std::uint8_t> mask(h * w, 0);
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) mask[y * w + x] = rows.inside(y, x) && is_ink(y, x);
  std::vector<std::int32_t> labels;
  std::vector<Component> out;
  // `out` is filled in the order the components come, because a label is used below as an index
  // into it.
  for (const image::MaskComponent& m : image::connected_components(mask, h, w, image::Connectivity::eight, &labels)) {
    const auto x = static_cast<std::size_t>(m.x), y = static_cast<std::size_t>(m.y);
    out.push_back(
        {x, y, x + static_cast<std::size_t>(m.width) - 1, y + static_cast<std::size_t>(m.height) - 1, {}, false});
  }
  for (std::size_t i = 0; i < h * w; ++i) {
    if (labels[i] < 0) continue;
    Component& c = out[static_cast<std::size_t>(labels[i])];
    c.pixels.push_back(i);
    if (c.touches) continue;
    const std::size_t py = i / w, px = i % w;
    // Only ink outside the open rows needs looking for: ink inside them that neighbours this pixel
    // already belongs to the same component.
    for (std::size_t ny = py == 0 ? 0 : py - 1; ny <= std::min(py + 1, h - 1); ++ny)
      for (std::size_t nx = px == 0 ? 0 : px - 1; nx <= std::min(px + 1, w - 1); ++nx)
        if (!rows.inside(ny, nx) && is_ink(ny, nx)) c.touches = true;
  }
  return out;
}

// The smallest positive gap between consecutive line ys; 0 when there is none.
float line_spacing(const StaffPoint& p) {
  // Lines at 10, 18 and 27 give 8. On a ten-line staff the wide gap between the two staves loses
  // to the line gaps, and repeated ys are passed over.
  float g = 0.0f;
  for (std::size_t i = 1; i < p.ys.size(); ++i) {
    const float d = p.ys[i] - p.ys[i - 1];
    if (d > 0.0f && (g == 0.0f || d < g)) g = d;
  }
  return g;
}

// Two boxes share a row when their common rows reach 30% of the shorter one and the columns
// between them are within reach. Rows 0 to 9 against rows 8 to 11 overlap by 2, above 0.3 * 4 =
// 1.2, so they pass. The rows are signed because boxes apart give a negative overlap.
bool same_row(const Component& a, const Component& b, float reach) {
  const auto top = static_cast<std::int64_t>(std::max(a.y0, b.y0));
  const auto bottom = static_cast<std::int64_t>(std::min(a.y1, b.y1));
  const std::int64_t overlap = bottom - top + 1;
  if (overlap <= 0) return false;
  const auto smaller = static_cast<float>(std::min(a.height(), b.height()));
  if (static_cast<float>(overlap) < 0.3f * smaller) return false;
  // Stays 0 when the boxes overlap sideways; a box ending at column 20 and one starting at 26 are
  // 6 apart.
  std::size_t gap = 0;
  if (a.x1 < b.x0)
    gap = b.x0 - a.x1;
  else if (b.x1 < a.x0)
    gap = a.x0 - b.x1;
  return static_cast<float>(gap) <= reach;
}

}  // namespace

Counts erase_text(Array3<std::uint8_t>& crop, const Staff& staff) {
  Counts counts;
  if (crop.rows == 0 || crop.cols == 0 || staff.samples.empty()) return counts;
  const TextEraseThresholds& th = text_erase_thresholds();
  ColumnRows rows{std::vector<std::int64_t>(crop.cols, 0), std::vector<std::int64_t>(crop.cols, 0)};
  float unit = 0.0f;
  for (std::size_t x = 0; x < crop.cols; ++x) {
    const StaffPoint* p = staff.get_at(static_cast<float>(x));
    if (!p || p->ys.size() < 2) continue;
    const float g = line_spacing(*p);
    if (g <= 0.0f) continue;
    // The bottom is exclusive: a top line at 60, a gap of 8 and a clearance of 2 would open rows 0
    // to 43. Staff ink below that row can then only mark a component as touching, never join one.
    rows.bottom[x] = std::max(kyv::trunc_i32(p->ys.front() - g * th.staff_clearance), 0);
    // The smallest gap of all usable columns serves the whole crop, so the size limits and the
    // reach are the tightest any column would give.
    if (unit == 0.0f || g < unit) unit = g;
  }
  if (unit == 0.0f) return counts;

  const std::vector<Component> found = components(crop, rows, th.ink_luma);
  std::vector<const Component*> candidates;
  for (const Component& c : found)
    if (!c.touches && static_cast<float>(c.height()) <= unit * th.max_glyph_height &&
        static_cast<float>(c.width()) <= unit * th.max_glyph_width)
      candidates.push_back(&c);
  counts.candidates = candidates.size();

  const float reach = unit * th.row_reach;
  // `min_row` counts the glyph itself, so a minimum of 4 asks for 3 others; the test for 0 stops
  // the unsigned subtraction from wrapping.
  const std::size_t needed = th.min_row > 0 ? th.min_row - 1 : 0;
  const auto halo = static_cast<std::int64_t>(th.halo);
  const auto h = static_cast<std::int64_t>(crop.rows), w = static_cast<std::int64_t>(crop.cols);
  // Neighbours are counted directly from this glyph, not along a chain, and from the stored boxes,
  // so whitening one glyph doesn't lower the count of the next.
  for (const Component* a : candidates) {
    std::size_t others = 0;
    for (const Component* b : candidates)
      if (b != a && same_row(*a, *b, reach)) ++others;
    if (others < needed) continue;
    ++counts.glyphs;
    for (const std::size_t i : a->pixels) {
      const auto py = static_cast<std::int64_t>(i / crop.cols), px = static_cast<std::int64_t>(i % crop.cols);
      for (std::int64_t y = std::max<std::int64_t>(py - halo, 0); y <= std::min(py + halo, h - 1); ++y)
        for (std::int64_t x = std::max<std::int64_t>(px - halo, 0); x <= std::min(px + halo, w - 1); ++x) {
          // The halo may spread sideways and upwards but not past the column's limit towards the
          // staff.
          if (y >= rows.bottom[static_cast<std::size_t>(x)]) continue;
          std::uint8_t* q = &crop.at(static_cast<std::size_t>(y), static_cast<std::size_t>(x), 0);
          // Skipping what is already white counts a pixel once where the halos of several ink
          // pixels overlap.
          if (luminance(q) == 255) continue;
          whiten(q);
          ++counts.pixels;
        }
    }
  }
  return counts;
}

std::vector<Head> lower_heads(const Staff& staff) {
  std::vector<Head> heads;
  for (const staff::Note* n : staff.get_notes()) {
    const StaffPoint* p = staff.get_at(n->head.cx);
    if (!p || p->ys.size() != 10) continue;
    if (n->head.cy < (p->ys[4] + p->ys[5]) / 2.0f) continue;
    heads.push_back(
        {n->head.cx, n->head.cy, n->stem_direction.has_value() && *n->stem_direction == staff::StemDirection::up});
  }
  return heads;
}

// Only the nearest head is tried: when it refuses the blob, a farther one isn't asked. With a unit
// of 10, a head at (100, 80) and a blob at (102, 65), the blob lies 0.2 across and 1.5 over.
std::optional<std::size_t> match_dot(const Blob& blob, const std::vector<Head>& heads, float unit) {
  const TextEraseThresholds& th = text_erase_thresholds();
  // Written as a negation so that a NaN unit is refused too.
  if (!(unit > 0.0f) || heads.empty()) return std::nullopt;
  if (blob.width_units < th.dot_min || blob.width_units > th.dot_max || blob.height_units < th.dot_min ||
      blob.height_units > th.dot_max || blob.fill < th.dot_fill)
    return std::nullopt;
  std::size_t best = 0;
  float best_distance = 0.0f;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const float d = std::hypot((blob.x - heads[i].x) / unit, (heads[i].y - blob.y) / unit);
    if (i == 0 || d < best_distance) {
      best = i;
      best_distance = d;
    }
  }
  const Head& head = heads[best];
  // `over` is positive for a blob above the head, as rows grow downwards.
  const float across = std::fabs(blob.x - head.x) / unit, over = (head.y - blob.y) / unit;
  if (head.no_dot_above || across > th.dot_across || over < th.dot_near || over > th.dot_far) return std::nullopt;
  return best;
}

std::vector<Dot> erase_dots(Array3<std::uint8_t>& crop, const Staff& staff, const std::vector<Head>& heads) {
  std::vector<Dot> dots;
  if (crop.rows == 0 || crop.cols == 0 || staff.samples.empty() || heads.empty()) return dots;
  const TextEraseThresholds& th = text_erase_thresholds();
  const auto last_row = static_cast<std::int64_t>(crop.rows) - 1;
  ColumnRows rows{std::vector<std::int64_t>(crop.cols, 0), std::vector<std::int64_t>(crop.cols, 0)};
  std::vector<float> units(crop.cols, 0.0f);
  for (std::size_t x = 0; x < crop.cols; ++x) {
    const StaffPoint* p = staff.get_at(static_cast<float>(x));
    if (!p || p->ys.size() != 10) continue;
    // The first gap of the lower staff is the unit here, since the heads tested belong to that
    // staff.
    const float u = p->ys[6] - p->ys[5];
    units[x] = u;
    rows.top[x] = std::max(kyv::trunc_i32(p->ys[0] - th.dot_band * u), 0);
    // The band runs from above the upper staff to below the lower one; adding 1 after the clamp
    // turns the last open row into an exclusive bound.
    rows.bottom[x] = std::min<std::int64_t>(kyv::trunc_i32(p->ys[9] + th.dot_band * u), last_row) + 1;
  }

  std::vector<const Component*> kept;
  const std::vector<Component> found = components(crop, rows, th.ink_luma);
  for (const Component& c : found) {
    if (c.touches) continue;
    const float cx = (static_cast<float>(c.x0) + static_cast<float>(c.x1)) / 2.0f;
    const float cy = (static_cast<float>(c.y0) + static_cast<float>(c.y1)) / 2.0f;
    // The box centre may fall on a column without ten lines, whose unit is still 0; such a
    // component is skipped before anything is divided by it.
    const float u = units[std::min(static_cast<std::size_t>(cx), crop.cols - 1)];
    if (!(u > 0.0f)) continue;
    const float area = static_cast<float>(c.width() * c.height());
    const Blob blob{cx, cy, static_cast<float>(c.width()) / u, static_cast<float>(c.height()) / u,
                    static_cast<float>(c.pixels.size()) / area};
    if (const auto head = match_dot(blob, heads, u)) {
      dots.push_back({cx, cy, heads[*head].x});
      kept.push_back(&c);
    }
  }

  // Every kept dot with the ring around it, except ring pixels next to other
  // ink; decided on the crop as found, then whitened.
  const std::size_t w = crop.cols, h = crop.rows;
  std::vector<std::size_t> erase;
  std::vector<bool> member(w * h, false);
  // `member` marks one dot at a time and is cleared after it, so another kept dot counts as
  // foreign ink and the ring beside it stays.
  for (const Component* c : kept) {
    for (std::size_t i : c->pixels) member[i] = true;
    auto foreign_ink = [&](std::size_t y, std::size_t x) {
      return !member[y * w + x] && luminance(&crop.at(y, x, 0)) < th.ink_luma;
    };
    // A ring pixel goes only if none of the pixels around it, itself included, is foreign ink.
    // With the dot's edge at column 10 and a stem at 12, the ring pixel at 11 between them is
    // kept, so the stem's soft edge survives. An index may be listed twice, which whitening
    // tolerates.
    for (std::size_t i : c->pixels) {
      erase.push_back(i);
      const std::size_t py = i / w, px = i % w;
      for (std::size_t ry = py == 0 ? 0 : py - 1; ry <= std::min(py + 1, h - 1); ++ry)
        for (std::size_t rx = px == 0 ? 0 : px - 1; rx <= std::min(px + 1, w - 1); ++rx) {
          if (member[ry * w + rx]) continue;
          bool clear = true;
          for (std::size_t qy = ry == 0 ? 0 : ry - 1; clear && qy <= std::min(ry + 1, h - 1); ++qy)
            for (std::size_t qx = rx == 0 ? 0 : rx - 1; qx <= std::min(rx + 1, w - 1); ++qx)
              if (foreign_ink(qy, qx)) {
                clear = false;
                break;
              }
          if (clear) erase.push_back(ry * w + rx);
        }
    }
    for (std::size_t i : c->pixels) member[i] = false;
  }
  for (std::size_t i : erase) whiten(&crop.data[i * crop.channels]);
  return dots;
}

}  // namespace kyv::step10::text_erase
