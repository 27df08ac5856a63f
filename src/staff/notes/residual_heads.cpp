/*
 * Looks in each staff's band for closed pockets of paper whose ink rim is largely unclaimed by the
 * masks, and turns those that pass the shape tests into ellipses. For each staff a window is cut
 * from the page and byte maps of ink, claims and staff-line rows are built over it. The paper is
 * then labelled, and each enclosed piece is tested for size, claim share, rim thickness and
 * closeness to known heads, in that order. Pieces are measured in window coordinates, and the
 * window's origin is added back for the centre. Accepted heads join the list that later holes,
 * those of later staves included, are compared with.
 */
#include "staff/notes/residual_heads.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "core/rounding.hpp"
#include "image/components.hpp"
#include "staff/notes/stem_tips.hpp"

namespace kyv::staff {
namespace {

// One byte per window pixel; the window is small (one staff's band).
struct Window {
  // The origin is in page pixels; index takes rows and columns counted from that origin.
  long long r0 = 0, c0 = 0, rows = 0, cols = 0;
  std::size_t index(long long r, long long c) const { return static_cast<std::size_t>(r * cols + c); }
};

// The window pixels within radius of a set pixel of the mask inside the window.
void add_claims(const Array2<std::uint8_t>& mask, const Window& w, long long radius, std::vector<std::uint8_t>& out) {
  // A row pass followed by a column pass makes the reach a square: with radius 2 a lone set pixel
  // claims 5 by 5 pixels. The cost does not grow with the radius. Entries of out are set but not
  // cleared, so calls for several masks add up in one map.
  std::vector<std::uint8_t> across(out.size(), 0);
  for (long long r = 0; r < w.rows; ++r) {
    const std::uint8_t* row = &mask.data[static_cast<std::size_t>(w.r0 + r) * mask.cols];
    // The start value lies far beyond the largest radius the caller passes, so a row without a set
    // pixel claims nothing.
    long long last_set = -(1LL << 40);
    // Left to right, then right to left: distance to the nearest set pixel in the row.
    std::vector<long long> near(static_cast<std::size_t>(w.cols), 1LL << 40);
    for (long long c = 0; c < w.cols; ++c) {
      if (row[w.c0 + c] != 0) last_set = c;
      near[static_cast<std::size_t>(c)] = c - last_set;
    }
    last_set = 1LL << 40;
    for (long long c = w.cols - 1; c >= 0; --c) {
      if (row[w.c0 + c] != 0) last_set = c;
      near[static_cast<std::size_t>(c)] = std::min(near[static_cast<std::size_t>(c)], last_set - c);
    }
    for (long long c = 0; c < w.cols; ++c)
      if (near[static_cast<std::size_t>(c)] <= radius) across[w.index(r, c)] = 1;
  }
  // The column pass must read the finished row result rather than the mask, or the corners of the
  // square would be lost.
  for (long long c = 0; c < w.cols; ++c) {
    long long last_set = -(1LL << 40);
    std::vector<long long> near(static_cast<std::size_t>(w.rows), 1LL << 40);
    for (long long r = 0; r < w.rows; ++r) {
      if (across[w.index(r, c)]) last_set = r;
      near[static_cast<std::size_t>(r)] = r - last_set;
    }
    last_set = 1LL << 40;
    for (long long r = w.rows - 1; r >= 0; --r) {
      if (across[w.index(r, c)]) last_set = r;
      near[static_cast<std::size_t>(r)] = std::min(near[static_cast<std::size_t>(r)], last_set - r);
    }
    for (long long r = 0; r < w.rows; ++r)
      if (near[static_cast<std::size_t>(r)] <= radius) out[w.index(r, c)] = 1;
  }
}

// add_claims indexes a mask with the page's rows and columns and has no bounds check of its own,
// so a smaller mask would be read past its end.
void require_page_size(const Array2<std::uint8_t>& mask, const Array3<std::uint8_t>& page) {
  if (mask.rows != page.rows || mask.cols != page.cols)
    throw std::invalid_argument("The residual-head search needs masks of the page's size (" +
                                std::to_string(page.rows) + " x " + std::to_string(page.cols) + "); a mask is " +
                                std::to_string(mask.rows) + " x " + std::to_string(mask.cols) + ".");
}

// Bounds are inclusive and in window coordinates. The pixel list stays empty for a piece that
// touches the border.
struct Hole {
  long long min_r = 0, max_r = 0, min_c = 0, max_c = 0;
  bool touches_border = false;
  std::vector<std::size_t> pixels;
};

// The window's paper in pieces joined through a side, in the order a row scan
// meets them; only the pieces clear of the window's border keep their pixels.
std::vector<Hole> holes_of(const std::vector<std::uint8_t>& ink, const Window& w) {
  // Paper is joined through sides only, so a rim whose ink pixels meet just at their corners still
  // closes a hole.
  std::vector<std::uint8_t> paper(ink.size());
  for (std::size_t i = 0; i < ink.size(); ++i) paper[i] = ink[i] ? 0 : 1;
  const auto rows = static_cast<std::size_t>(w.rows), cols = static_cast<std::size_t>(w.cols);
  std::vector<std::int32_t> labels;
  std::vector<Hole> holes;
  for (const image::MaskComponent& m :
       image::connected_components(paper, rows, cols, image::Connectivity::four, &labels)) {
    // One entry is added per component, border pieces included, because the labels below are used
    // as indexes into this list.
    Hole& h = holes.emplace_back();
    h.min_r = m.y;
    h.max_r = m.y + m.height - 1;
    h.min_c = m.x;
    h.max_c = m.x + m.width - 1;
    // A piece at the border may go on outside the window, so it cannot be taken as enclosed.
    h.touches_border = h.min_r == 0 || h.min_c == 0 || h.max_r == w.rows - 1 || h.max_c == w.cols - 1;
  }
  for (std::size_t i = 0; i < labels.size(); ++i)
    if (labels[i] >= 0 && !holes[static_cast<std::size_t>(labels[i])].touches_border)
      holes[static_cast<std::size_t>(labels[i])].pixels.push_back(i);
  return holes;
}

}  // namespace

ResidualHeads recover_unmasked_heads(const Array3<std::uint8_t>& page, const Array2<std::uint8_t>& noteheads,
                                     const std::array<const Array2<std::uint8_t>*, 3>& others,
                                     const std::vector<Staff>& staves, const std::vector<BoundingEllipse>& fitted,
                                     bool debug, const ResidualHeadsNumbers& n) {
  require_page_size(noteheads, page);
  for (const auto* m : others)
    if (m) require_page_size(*m, page);
  ResidualHeads out;
  const auto page_rows = static_cast<long long>(page.rows), page_cols = static_cast<long long>(page.cols);
  // The cap keeps the radius far below the distance that add_claims uses for "no set pixel".
  const auto radius = static_cast<long long>(std::min<std::uint64_t>(n.claim_radius, 1u << 20));

  for (std::size_t s = 0; s < staves.size(); ++s) {
    const Staff& staff = staves[s];
    const float u = staff.unit;
    // Written as a negated comparison so that a unit that is not a number is skipped along with
    // zero and negative ones.
    if (staff.grand_staff || staff.kind == StaffKind::one_line || staff.samples.empty() || !(u > 0.0f)) continue;
    const long long r0 = std::max<long long>(trunc_i32(std::floor(staff.min_y - n.band * u)), 0);
    const long long r1 =
        std::min<long long>(page_rows, std::max<long long>(trunc_i32(std::ceil(staff.max_y + n.band * u)), 0));
    const long long c0 = std::max<long long>(trunc_i32(std::floor(staff.min_x)), 0);
    const long long c1 = std::min<long long>(page_cols, std::max<long long>(trunc_i32(std::ceil(staff.max_x)), 0));
    // At least three rows and three columns are needed, since a hole clear of the border needs one
    // inner pixel.
    if (!(r1 > r0 + 2 && c1 > c0 + 2)) continue;
    const Window w{r0, c0, r1 - r0, c1 - c0};
    const std::size_t size = static_cast<std::size_t>(w.rows * w.cols);

    std::vector<std::uint8_t> ink(size), claimed(size, 0), claimed_by_others(size, 0), line(size, 0);
    for (long long r = 0; r < w.rows; ++r)
      for (long long c = 0; c < w.cols; ++c) ink[w.index(r, c)] = is_page_ink(page, c0 + c, r0 + r, n.ink);
    // The other masks' claims are kept apart because the sideways rim walks stop at them, while
    // claims from the note-head mask count only towards the share.
    for (const auto* m : others)
      if (m) add_claims(*m, w, radius, claimed_by_others);
    add_claims(noteheads, w, radius, claimed);
    for (std::size_t i = 0; i < size; ++i) claimed[i] |= claimed_by_others[i];
    // Line rows are marked column by column from the nearest sample, so they follow a staff that
    // slopes or bends. On equal distance the earlier sample is kept.
    for (long long c = 0; c < w.cols; ++c) {
      const double x = static_cast<double>(c0 + c);
      const StaffPoint* nearest = &staff.samples.front();
      for (const StaffPoint& p : staff.samples)
        if (std::fabs(p.x - x) < std::fabs(nearest->x - x)) nearest = &p;
      for (float y : nearest->ys) {
        const long long from = std::max<long long>(trunc_i32(std::floor(y - n.line_half * u)), r0);
        const long long to = std::min<long long>(r1 - 1, trunc_i32(std::ceil(y + n.line_half * u)));
        for (long long r = from; r <= to; ++r) line[w.index(r - r0, c)] = 1;
      }
    }

    // Shared by all holes of the staff, so each hole has to clear its own marks after counting.
    std::vector<std::uint8_t> rim_seen(size, 0);
    const long long rim_limit = static_cast<long long>(std::ceil(n.max_rim * u));
    // Ink pixels crossed from (r, c) in steps of (dr, dc) up to the first paper
    // pixel; -1 when the walk fails.
    auto walk = [&](long long r, long long c, long long dr, long long dc, bool refuse_others) -> long long {
      // Starting on paper, leaving the window and exceeding the limit all fail. With a limit of 4,
      // a rim of four ink pixels returns 4 and a fifth returns -1.
      long long t = 0;
      for (;; r += dr, c += dc) {
        if (r < 0 || c < 0 || r >= w.rows || c >= w.cols) return -1;
        const std::size_t i = w.index(r, c);
        if (!ink[i]) return t == 0 ? -1 : t;
        if (refuse_others && claimed_by_others[i]) return -1;
        if (++t > rim_limit) return -1;
      }
    };

    for (const Hole& hole : holes_of(ink, w)) {
      if (hole.touches_border) continue;
      const double wm = static_cast<double>(hole.max_c - hole.min_c + 1);
      const double hm = static_cast<double>(hole.max_r - hole.min_r + 1);
      if (wm < n.min_w * u || wm > n.max_w * u || hm < n.min_h * u || hm > n.max_h * u || wm / hm < n.min_aspect)
        continue;

      // The rim: ink among the hole's eight neighbours, each pixel once.
      std::size_t off_lines = 0, unclaimed = 0;
      std::vector<std::size_t> rim;
      for (std::size_t i : hole.pixels) {
        const long long r = static_cast<long long>(i) / w.cols, c = static_cast<long long>(i) % w.cols;
        for (long long dr = -1; dr <= 1; ++dr)
          for (long long dc = -1; dc <= 1; ++dc) {
            const std::size_t j = w.index(r + dr, c + dc);  // inside: the hole does not touch the border
            if (!ink[j] || rim_seen[j]) continue;
            rim_seen[j] = 1;
            rim.push_back(j);
            // Ink on a staff line joins neither count, as it says nothing about a missed head.
            // With 40 rim pixels, 10 of them on lines and 24 of the rest unclaimed, the share is
            // 24 / 30 = 0.8.
            if (line[j]) continue;
            ++off_lines;
            if (!claimed[j]) ++unclaimed;
          }
      }
      // A neighbouring hole can share rim pixels and must count them afresh; clearing just the
      // listed ones avoids refilling the whole map.
      for (std::size_t j : rim) rim_seen[j] = 0;
      // A rim lying wholly on staff lines is dropped here, which also keeps the division below
      // from a zero divisor.
      if (off_lines == 0) continue;
      const double share = static_cast<double>(unclaimed) / static_cast<double>(off_lines);
      if (share < n.min_unclaimed) continue;

      // The four walks start just outside the hole's box on its middle row and column. The
      // sideways ones refuse ink claimed by the other masks; the upright ones accept it.
      const long long mid_r = (hole.min_r + hole.max_r) / 2, mid_c = (hole.min_c + hole.max_c) / 2;
      const long long l = walk(mid_r, hole.min_c - 1, 0, -1, true);
      const long long rt = walk(mid_r, hole.max_c + 1, 0, 1, true);
      const long long a = walk(hole.min_r - 1, mid_c, -1, 0, false);
      const long long b = walk(hole.max_r + 1, mid_c, 1, 0, false);
      if (l < 0 || rt < 0 || a < 0 || b < 0) continue;
      const double thin = static_cast<double>(std::min(l, rt)), thick = static_cast<double>(std::max(l, rt));
      const double outer_w = wm + static_cast<double>(l + rt), outer_h = hm + static_cast<double>(a + b);
      // The thinner side must reach a minimum and a share of the thicker one: with a balance of
      // 0.5, sides of 3 and 6 pass while 2 and 6 fail. A shape taller than wide is dropped too.
      if (thin < n.min_side * u || thin < n.side_balance * thick || outer_w < outer_h) continue;

      // The centre is that of the outer box, not of the hole. A hole in columns 10 to 15 with
      // sides of 3 and 4 spans columns 7 to 19, so the centre is 13 and the width 13, before the
      // window's origin is added.
      const double x = static_cast<double>(c0) + static_cast<double>((hole.min_c - l) + (hole.max_c + rt)) / 2.0;
      const double y = static_cast<double>(r0) + static_cast<double>((hole.min_r - a) + (hole.max_r + b)) / 2.0;
      const double near = n.near_fitted * u;
      auto close_to = [&](const BoundingEllipse& e) {
        return std::fabs(e.cx - x) <= near && std::fabs(e.cy - y) <= near;
      };
      // Heads already recovered are compared as well, because the bands of neighbouring staves can
      // overlap and show the same hole twice.
      if (std::any_of(fitted.begin(), fitted.end(), close_to) ||
          std::any_of(out.heads.begin(), out.heads.end(), close_to))
        continue;

      if (debug) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "residual_heads staff=%zu center=(%.1f, %.1f) middle=%.0fx%.0f outer=%.0fx%.0f unclaimed=%.2f", s,
                      x, y, wm, hm, outer_w, outer_h, share);
        out.trace_lines.emplace_back(text);
      }
      out.heads.push_back(BoundingEllipse::create(Point{static_cast<float>(x), static_cast<float>(y)},
                                                  {static_cast<float>(outer_w), static_cast<float>(outer_h)}, 0.0f));
    }
  }
  return out;
}

}  // namespace kyv::staff
