/*
 * Reads from the page's ink which connector each staff of a system has. read_connectors hands each
 * usable group to read_group, which reads strokes out of the candidate boxes, merges repeated
 * reads of the same ink, adds braces joined from two halves and then lets each staff choose one
 * stroke. GroupStrokes ties these steps together: its counts and alone flags are indexed like its
 * strokes and its starts like the staves, so strokes must not be added, dropped or reordered once
 * those are filled. The decision list is only appended to and never steers a choice.
 */
#include "staff/connectors/connector_reading.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "core/median.hpp"
#include "staff/connectors/bracket_bars.hpp"
#include "staff/connectors/connector_ink.hpp"
#include "staff/connectors/connector_shape.hpp"

namespace kyv::staff {
namespace {

float staff_height(const Staff& t) { return t.max_y - t.min_y; }

// Negative when the two lie apart. A stroke over rows 100 to 200 and a staff over 180 to 220 share
// min(220, 200) - max(180, 100) = 20.
float row_overlap(const ConnectorStroke& s, const Staff& t) {
  return std::min(t.max_y, s.y1) - std::max(t.min_y, s.y0);
}

// Counts by covers, so a staff the stroke merely touches is left out, whereas stands_alone takes
// in a staff at the slightest overlap.
std::size_t staff_count(const ConnectorStroke& s, const MultiStaff& group) {
  return static_cast<std::size_t>(
      std::count_if(group.staves.begin(), group.staves.end(), [&](const Staff& t) { return covers(s, t); }));
}

std::string verdict_of(ConnectorKind kind) {
  const std::string name(connector_kind_name(kind));
  return name.empty() ? "none" : name;
}

decisions::Decision ink_column_entry(const char* rule, const char* adr, std::string verdict, float x, float y0,
                                     float y1, float value, float threshold, std::size_t group,
                                     std::optional<std::size_t> staff = std::nullopt) {
  decisions::Decision d;
  d.rule = rule;
  d.adr = adr;
  d.verdict = std::move(verdict);
  d.evidence = decisions::DecisionEvidence{"ink_column", x, y0, y1, value};
  d.threshold = threshold;
  // The sign tells on which side of the threshold the value lies, not whether a test passed: a
  // brace over too many staves has a positive margin and the verdict none.
  d.margin = value - threshold;
  d.where.system = group;
  d.where.staff = staff;
  return d;
}

// Strokes of every candidate box, each unclipped one replaced by the hooked
// bracket bars traced inside it (for a brace, only bars over more staves than
// a brace may cover).
std::vector<ConnectorStroke> box_strokes(const Array3<std::uint8_t>& page, const MultiStaff& group, bool any_render,
                                         bool row_gap, bool lean, float u) {
  const ConnectorShape& k = connector_shape();
  std::vector<ConnectorStroke> out;
  for (const RotatedBoundingBox& box : group.connectors)
    for (const ConnectorStroke& s : read_box_strokes(page, box, any_render, row_gap, lean, u)) {
      // A clipped stroke keeps its read and no bars are traced in it; a brace joined from it later
      // gets kind none.
      if (s.clipped) {
        out.push_back(s);
        continue;
      }
      std::vector<ConnectorStroke> bars;
      for (const TracedBar& b : trace_bracket_bars(page, any_render, s.x0, s.x1, s.y0, s.y1, u)) {
        // The bar inherits the waist of the stroke it was traced in. Its hooked flag matters
        // later: it wins merges, keeps the bar when unhooked brackets are erased, and lets it
        // enclose a nested connector.
        const ConnectorStroke bar{b.x0, b.x1, b.y0, b.y1, ConnectorKind::bracket, s.waist, false, true};
        if (s.kind != ConnectorKind::brace || static_cast<float>(staff_count(bar, group)) > k.max_staffs_a_brace_covers)
          bars.push_back(bar);
      }
      // The original stroke goes only if at least one bar was accepted, so a box never loses its
      // read to an empty trace.
      if (bars.empty())
        out.push_back(s);
      else
        out.insert(out.end(), bars.begin(), bars.end());
    }
  return out;
}

// One entry per stroke: a hooked read outranks an unhooked one, then the wider.
std::vector<ConnectorStroke> merge_same_strokes(const std::vector<ConnectorStroke>& strokes) {
  std::vector<ConnectorStroke> list;
  for (const ConnectorStroke& s : strokes) {
    // The comparison is with the entry as it stands now, which an earlier stroke may have
    // replaced, so the order of the boxes can matter.
    auto same = std::find_if(list.begin(), list.end(), [&](const ConnectorStroke& l) { return same_stroke(s, l); });
    if (same == list.end()) {
      list.push_back(s);
      continue;
    }
    // A hooked read 4 px wide replaces an unhooked one of 9 px and is not replaced by it. At equal
    // hooks and width the earlier read stays.
    if ((s.hooked && !same->hooked) || (s.hooked == same->hooked && s.width() > same->width())) *same = s;
  }
  return list;
}

// The merged strokes with the braces joined from their halves appended.
std::vector<ConnectorStroke> with_joined_halves(std::vector<ConnectorStroke> list, const MultiStaff& group,
                                                const std::vector<float>& starts, bool brace_halves, bool half_bracket,
                                                bool bowed_halves, float u) {
  // Joined before the erasure below, because an unhooked bracket that could serve as half of a
  // brace may be gone after it.
  std::vector<ConnectorStroke> set_aside;
  if (brace_halves)
    for (const ConnectorStroke& j : join_brace_halves(list, group, starts, half_bracket, bowed_halves, u))
      if (j.kind == ConnectorKind::brace) set_aside.push_back(j);
  // Where a bracket's hooks were traced, its unhooked reads are the same ink.
  if (std::any_of(list.begin(), list.end(), [](const ConnectorStroke& s) { return s.hooked; }))
    std::erase_if(list, [](const ConnectorStroke& s) { return !s.hooked && s.kind == ConnectorKind::bracket; });
  // The erasure above applies even with brace_halves off; only the joining depends on the switch.
  if (!brace_halves) return list;
  std::vector<ConnectorStroke> joined = join_brace_halves(list, group, starts, half_bracket, bowed_halves, u);
  // Fixes the range the set-aside braces are compared with: the second join's results, not the
  // braces appended in the loop. The iterators are taken anew for each brace because push_back may
  // move the storage.
  const std::size_t found = joined.size();
  for (const ConnectorStroke& a : set_aside)
    if (std::none_of(joined.begin(), joined.begin() + static_cast<std::ptrdiff_t>(found),
                     [&](const ConnectorStroke& r) { return same_stroke(a, r); }))
      joined.push_back(a);
  list.insert(list.end(), joined.begin(), joined.end());
  return list;
}

// Whether the stroke stands alone: in the paper rows between the staves it
// spans, a window from one unit left to two units right of its left edge
// seldom holds a second stroke (the system's frame) beside it.
bool stands_alone(const Array3<std::uint8_t>& page, const ConnectorStroke& s, const MultiStaff& group, float u) {
  std::vector<const Staff*> spanned;
  for (const Staff& t : group.staves)
    if (row_overlap(s, t) > 0.0f) spanned.push_back(&t);
  // With fewer than two staves there are no rows between staves to judge by, so the stroke does
  // not count as alone.
  if (spanned.size() < 2) return false;
  const InkWindow w = open_ink_window(page, s.x0 - u, s.x0 + 2.0f * u, s.y0, s.y1, u);
  if (w.empty()) return false;
  const auto top = static_cast<float>(w.y0), bottom = static_cast<float>(w.y0 + w.rows);
  std::size_t rows = 0, doubled = 0;
  for (std::size_t i = 0; i + 1 < spanned.size(); ++i) {
    // Half a unit is trimmed beside each staff to keep its outer lines out of the count. With u
    // 10, a staff ending at 140 and the next starting at 200, rows 145 to 194 are looked at.
    const auto from = static_cast<long long>(std::max(top, spanned[i]->max_y + u / 2.0f));
    const auto to = static_cast<long long>(std::min(bottom, spanned[i + 1]->min_y - u / 2.0f));
    for (long long r = from; r < to; ++r) {
      ++rows;
      const std::uint8_t* row = w.ink.data() + (static_cast<std::size_t>(r) - w.y0) * w.cols;
      std::size_t runs = 0;
      // A run starts at an inked pixel with none to its left: the row 0 1 1 0 1 has two runs and
      // counts as doubled.
      for (std::size_t c = 0; c < w.cols; ++c)
        if (row[c] && (c == 0 || !row[c - 1])) ++runs;
      if (runs >= 2) ++doubled;
    }
  }
  // Staves too close to leave a row between them also give false.
  return rows > 0 && static_cast<float>(doubled) < connector_shape().beside_line_fraction * static_cast<float>(rows);
}

// read_connectors fills this by position and every member is a bool, so a change of order here
// must be repeated there; the compiler would not notice a swap.
struct ReadSwitches {
  bool debug, any_render, row_gap, brace_halves, beside_line, beside_frame, lean, inside, half_bracket, lone_brace,
      bowed_halves;
};

// The strokes of one group as the staves choose among them.
struct GroupStrokes {
  std::vector<ConnectorStroke> strokes;  // braces over too many staves demoted to kind none
  std::vector<std::size_t> counts;       // staves each covers
  // Stays false for every stroke unless beside_line or beside_frame is on.
  std::vector<bool> alone;
  std::vector<float> starts;  // where each staff's lines begin on the page
};

// Whether candidate l replaces the stroke W chosen so far.
bool outranks(const GroupStrokes& g, std::size_t w, std::size_t l, bool any_render) {
  const ConnectorShape& k = connector_shape();
  const ConnectorStroke &W = g.strokes[w], &L = g.strokes[l];
  const bool w_none = W.kind == ConnectorKind::none, l_none = L.kind == ConnectorKind::none;
  // A stroke with a kind beats one without, whatever their sizes; a demoted brace therefore wins
  // only against others of kind none.
  if (w_none != l_none) return w_none;
  if (any_render) {
    auto joining = [&](std::size_t i) {
      return g.strokes[i].kind == ConnectorKind::brace && static_cast<float>(g.counts[i]) >= k.vouched_staffs;
    };
    if (joining(w) != joining(l)) return joining(l);
  }
  // Within the same columns the taller stroke wins; otherwise the shorter does, then the one
  // starting further right. Against a stroke at x 10 to 14 and 200 tall, one at 11 to 13 and 80
  // tall loses, but one at 20 to 24 and 80 tall wins. This is no strict ordering, so it suits a
  // running choice and not a sort.
  if (L.x0 >= W.x0 && L.x1 <= W.x1 && L.height() < W.height()) return false;
  if (L.x0 <= W.x0 && L.x1 >= W.x1 && L.height() > W.height()) return true;
  if (L.height() != W.height()) return L.height() < W.height();
  return L.x0 > W.x0;
}

// The stroke staff k of the group takes, or none.
std::optional<std::size_t> choose(const GroupStrokes& g, const MultiStaff& group, std::size_t k, float u,
                                  const ReadSwitches& sw) {
  const ConnectorShape& c = connector_shape();
  const Staff& t = group.staves[k];
  const std::size_t n = group.staves.size();
  const std::size_t count = g.strokes.size();

  auto survives = [&](std::size_t l) {
    const ConnectorStroke& L = g.strokes[l];
    if (!covers(L, t)) return false;
    // A one-staff stroke left of a taller one that spans part of the system
    // stands inside the system's connectors, not at its edge.
    if (sw.inside && g.counts[l] == 1)
      for (std::size_t m = 0; m < count; ++m) {
        const ConnectorStroke& M = g.strokes[m];
        if (m != l && static_cast<float>(g.counts[m]) > c.max_staffs_a_brace_covers && g.counts[m] < n &&
            covers(M, t) && L.x1 <= M.x0 && M.height() > L.height())
          return false;
      }
    // A brace over this staff alone, while its neighbours have connectors of
    // their own, is not this staff's.
    if (sw.lone_brace && L.kind == ConnectorKind::brace && g.counts[l] == 1 && n > 1) {
      // The first and last staff have one neighbour and are judged by it alone; n > 1 ensures that
      // at least one is tested.
      bool all_own = true;
      if (k > 0) all_own = neighbour_has_own_connector(g.strokes, g.counts, l, group.staves[k - 1], t);
      if (all_own && k + 1 < n) all_own = neighbour_has_own_connector(g.strokes, g.counts, l, group.staves[k + 1], t);
      if (all_own) return false;
    }
    return true;
  };
  auto pick = [&](auto&& candidate) {
    std::optional<std::size_t> w;
    for (std::size_t l = 0; l < count; ++l) {
      if (!candidate(l) || !survives(l)) continue;
      // outranks is false for equal strokes, so the first of them is kept.
      if (!w || outranks(g, *w, l, sw.any_render)) w = l;
    }
    return w;
  };

  // At or right of where the staff's lines begin stands the system's line.
  const float left_edge = g.starts[k] - c.left_of_staff_units * u;
  // Any surviving stroke that starts left of the edge settles the choice. The second pass runs
  // only when there is none, so what it sees starts at or right of the edge.
  std::optional<std::size_t> w = pick([&](std::size_t l) { return g.strokes[l].x0 < left_edge; });
  if (w) return w;
  return pick([&](std::size_t l) {
    const ConnectorStroke& L = g.strokes[l];
    // A stroke over all the staves is taken for the system's line unless it is hooked or, with
    // beside_frame on, has another stroke beside it.
    const bool may = g.counts[l] < n || L.hooked || (sw.beside_frame && !g.alone[l]);
    // Hooks are proof enough by themselves; an unhooked stroke must cover enough staves and, with
    // beside_line on, must not stand alone.
    const bool unvouched =
        !L.hooked && (static_cast<float>(g.counts[l]) < c.vouched_staffs || (sw.beside_line && g.alone[l]));
    return may && !unvouched;
  });
}

void read_group(const Array3<std::uint8_t>& page, MultiStaff& group, std::size_t g, const ReadSwitches& sw,
                std::vector<decisions::Decision>* decisions) {
  const ConnectorShape& k = connector_shape();
  const float u = group.staves.front().unit;
  GroupStrokes gs;
  // Measured once per staff, as both the joining of halves and the choice compare strokes with
  // these starts.
  for (const Staff& t : group.staves) gs.starts.push_back(staff_start_on_page(page, t));
  std::vector<ConnectorStroke> list =
      merge_same_strokes(box_strokes(page, group, sw.any_render, sw.row_gap, sw.lean, u));
  list = with_joined_halves(std::move(list), group, gs.starts, sw.brace_halves, sw.half_bracket, sw.bowed_halves, u);

  for (const ConnectorStroke& s : list) {
    if (sw.debug)
      std::fprintf(stderr, "connector: group %zu x %.1f..%.1f y %.1f..%.1f waist %.3f clipped %d unit %.2f -> %s\n", g,
                   s.x0, s.x1, s.y0, s.y1, s.waist, s.clipped ? 1 : 0, u, connector_kind_name(s.kind).data());
    // Recorded before the demotion below, so this entry holds the kind read from the shape alone.
    if (decisions)
      decisions->push_back(ink_column_entry("connector_kind", "0083", verdict_of(s.kind), s.mid_x(), s.y0, s.y1,
                                            s.waist, k.brace_waist_units, g));
  }
  // Without strokes the staves keep the kinds they came with, and no staff entry is recorded.
  if (list.empty()) return;

  for (const ConnectorStroke& s : list) gs.counts.push_back(staff_count(s, group));
  gs.strokes = list;
  for (std::size_t i = 0; i < gs.strokes.size(); ++i) {
    ConnectorStroke& s = gs.strokes[i];
    if (s.kind != ConnectorKind::brace || !(static_cast<float>(gs.counts[i]) > k.max_staffs_a_brace_covers)) continue;
    // The stroke stays in the list under kind none, so a staff can still take it, and then reads
    // none. Its extent is unchanged, which keeps the counts valid.
    s.kind = ConnectorKind::none;
    if (decisions)
      decisions->push_back(ink_column_entry("brace_covers_its_pair_only", "0083", "none", s.mid_x(), s.y0, s.y1,
                                            static_cast<float>(gs.counts[i]), k.max_staffs_a_brace_covers, g));
  }
  gs.alone.assign(gs.strokes.size(), false);
  // This reads the page again for each stroke, so it is done only when a switch uses the answer.
  if (sw.beside_line || sw.beside_frame)
    for (std::size_t i = 0; i < gs.strokes.size(); ++i) gs.alone[i] = stands_alone(page, gs.strokes[i], group, u);

  for (std::size_t s = 0; s < group.staves.size(); ++s) {
    Staff& t = group.staves[s];
    const float h = staff_height(t);
    // The height divides the overlap below, and covers would ask for no overlap at all of a staff
    // without height.
    if (!(h > 0.0f)) continue;
    const std::optional<std::size_t> w = choose(gs, group, s, u, sw);
    const ConnectorStroke* W = w ? &gs.strokes[*w] : nullptr;
    // A staff that finds no stroke keeps the kinds it had; only its decision entry says none.
    if (W) {
      t.connector_kind = W->kind;
      t.inner_connector_kind = nested_connector(gs.strokes, *W, t, u);
    }
    if (decisions) {
      const float value = W ? row_overlap(*W, t) / h : 0.0f;
      decisions->push_back(ink_column_entry("staff_connector", "0096", W ? verdict_of(W->kind) : "none",
                                            W ? W->mid_x() : t.min_x, W ? W->y0 : t.min_y, W ? W->y1 : t.max_y, value,
                                            k.staff_cover_fraction, g, s));
    }
    if (sw.debug)
      std::fprintf(stderr, "connector-staff: group %zu staff y %.0f..%.0f minx %.0f -> %s\n", g, t.min_y, t.max_y,
                   t.min_x, W ? connector_kind_name(W->kind).data() : "none");
  }
}

}  // namespace

bool covers(const ConnectorStroke& s, const Staff& t) {
  return row_overlap(s, t) >= connector_shape().staff_cover_fraction * staff_height(t);
}

bool same_stroke(const ConnectorStroke& a, const ConnectorStroke& b) {
  const ConnectorShape& k = connector_shape();
  const float columns = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const float rows = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  // The shared columns are measured against the narrower stroke, so a thin read inside a wide one
  // matches. The shared rows must suffice for both: rows 0 to 20 are all of a short stroke but
  // only a fifth of one over 0 to 100.
  return columns > 0.0f && columns >= k.same_stroke_columns * std::min(a.width(), b.width()) && rows > 0.0f &&
         rows >= k.same_stroke_cover * a.height() && rows >= k.same_stroke_cover * b.height();
}

std::vector<ConnectorStroke> join_brace_halves(const std::vector<ConnectorStroke>& strokes, const MultiStaff& group,
                                               const std::vector<float>& starts, bool half_bracket, bool bowed_halves,
                                               float u) {
  const ConnectorShape& k = connector_shape();
  auto bowed = [&](const ConnectorStroke& s) {
    return s.kind == ConnectorKind::bracket && s.waist <= k.half_brace_waist_units;
  };
  // half_bracket admits any bracket as a half, but a bracket that does not bow can pair only with
  // a brace, by the test on pairs below.
  auto may_serve = [&](const ConnectorStroke& s) {
    return s.kind == ConnectorKind::brace || (s.kind == ConnectorKind::bracket && half_bracket) ||
           (bowed_halves && bowed(s));
  };
  const float max_gap = k.broken_cusp_max_units * u;
  const float inset = k.left_of_staff_units * u;
  std::vector<ConnectorStroke> joined;
  if (group.staves.size() < 2) return joined;
  for (const ConnectorStroke& p : strokes) {
    if (!may_serve(p)) continue;
    for (const ConnectorStroke& q : strokes) {
      // p is the upper half and q the lower; this also keeps a stroke of positive height from
      // pairing with itself.
      if (!may_serve(q) || q.y0 < p.y1) continue;
      const bool p_brace = p.kind == ConnectorKind::brace, q_brace = q.kind == ConnectorKind::brace;
      // Two bracket halves make a brace only when both bow.
      if (!p_brace && !q_brace && !(bowed_halves && bowed(p) && bowed(q))) continue;
      const float columns = std::min(p.x1, q.x1) - std::max(p.x0, q.x0);
      // Halves of widths 6 and 10 must share at least 3 columns, and the break between them may
      // not exceed max_gap.
      if (columns < 0.5f * std::min(p.width(), q.width()) || q.y0 - p.y1 > max_gap) continue;
      // The middle of the break must fall between two neighbouring staves: halves ending at 150
      // and starting at 160 give 155, which fits staves ending at 140 and starting at 170.
      const float c = (p.y1 + q.y0) / 2.0f;
      for (std::size_t i = 0; i + 1 < group.staves.size(); ++i) {
        const Staff &a = group.staves[i], &b = group.staves[i + 1];
        if (!(a.max_y <= c && c <= b.min_y)) continue;
        if (!(std::max(p.x0, q.x0) < std::min(starts[i], starts[i + 1]) - inset) || !(p.y1 > a.min_y) ||
            !(q.y0 < b.max_y))
          continue;
        // A pair with a bracket in it may not run more than max_gap past the two staves, so a
        // bracket that goes on over further staves is not taken for a half.
        const bool near_ends = p.y0 >= a.min_y - max_gap && q.y1 <= b.max_y + max_gap;
        if (!(p_brace && q_brace) && !near_ends) continue;
        ConnectorStroke s;
        s.x0 = std::min(p.x0, q.x0);
        s.x1 = std::max(p.x1, q.x1);
        // Stretched to the outer lines of both staves, so the joined stroke spans the full height
        // of each even where a half stops short.
        s.y0 = std::min(a.min_y, p.y0);
        s.y1 = std::max(q.y1, b.max_y);
        // The smaller waist decides, so one half that is narrow enough makes a mixed pair a brace;
        // otherwise it comes out as a bracket.
        s.waist = std::min(p.waist, q.waist);
        s.clipped = p.clipped || q.clipped;
        s.hooked = false;
        if (s.clipped)
          s.kind = ConnectorKind::none;
        else if (p_brace || q_brace)
          s.kind = s.waist <= k.brace_waist_units ? ConnectorKind::brace : ConnectorKind::bracket;
        else
          s.kind = ConnectorKind::brace;
        joined.push_back(s);
      }
    }
  }
  return joined;
}

float staff_start_on_page(const Array3<std::uint8_t>& page, const Staff& t) {
  // The distance between the first two samples sets how far to search, so a staff with fewer keeps
  // its min_x. Refusing empty ys also guarantees the median below a value.
  if (t.samples.size() < 2 || t.samples.front().ys.empty() || !detail::colour_page(page)) return t.min_x;
  const StaffPoint& first = t.samples.front();
  const long from = std::lround(first.x);
  const long reach = std::lround(t.samples[1].x - first.x);
  if (from < 0 || from >= static_cast<long>(page.cols) || reach <= 0) return t.min_x;
  // With samples at 200 and 230 the walk may go left as far as 170, and never past column 0.
  const long last = std::max(0L, from - reach);
  std::vector<long> line_starts;
  for (const float y : first.ys) {
    const long r = std::lround(y);
    // A line's rows: one either side of its centre, for its thickness and tilt.
    auto inked = [&](long c) {
      for (long row = std::max(0L, r - 1); row <= r + 1 && row < static_cast<long>(page.rows); ++row)
        if (detail::connector_ink(page, static_cast<std::size_t>(row), static_cast<std::size_t>(c))) return true;
      return false;
    };
    // A line with no ink at the first sample counts as starting there.
    long c = from;
    if (inked(c))
      while (c > last && inked(c - 1)) --c;
    line_starts.push_back(c);
  }
  // Where most of the lines begin: one line drawn on by a note or a slur does not move it.
  return std::min(t.min_x, static_cast<float>(*upper_median(std::move(line_starts))));
}

bool neighbour_has_own_connector(const std::vector<ConnectorStroke>& strokes, const std::vector<std::size_t>& counts,
                                 std::size_t skip, const Staff& neighbour, const Staff& t) {
  for (std::size_t j = 0; j < strokes.size(); ++j)
    if (j != skip && counts[j] >= 2 && strokes[j].kind != ConnectorKind::none && covers(strokes[j], neighbour) &&
        !covers(strokes[j], t))
      return true;
  return false;
}

ConnectorKind nested_connector(const std::vector<ConnectorStroke>& strokes, const ConnectorStroke& chosen,
                               const Staff& staff, float u) {
  if (chosen.kind == ConnectorKind::none) return ConnectorKind::none;
  const ConnectorShape& k = connector_shape();
  // With a slack of 5, a chosen stroke over 98 to 250 nests in a hooked one over 100 to 400: it is
  // shorter by more than 5 and overshoots the top by only 2. The height test also keeps a stroke
  // from nesting in itself.
  const float slack = k.nest_slack_units * u;
  for (const ConnectorStroke& p : strokes)
    if (p.hooked && covers(p, staff) && chosen.height() < p.height() - slack && chosen.y1 <= p.y1 + slack &&
        chosen.y0 >= p.y0 - slack && std::fabs(p.mid_x() - chosen.mid_x()) <= k.nest_x_units * u)
      return chosen.kind;
  return ConnectorKind::none;
}

void read_connectors(const Array3<std::uint8_t>& page, std::vector<MultiStaff>& systems, const StaffSwitches& switches,
                     std::vector<decisions::Decision>* decisions) {
  const ReadSwitches sw{
      switches.connector_shape_debug,  switches.connector_any_render,  switches.connector_row_gap,
      switches.connector_brace_halves, switches.connector_beside_line, switches.connector_beside_frame,
      switches.connector_lean,         switches.connector_inside,      switches.connector_half_bracket,
      switches.connector_lone_brace,   switches.connector_bowed_halves};
  for (std::size_t g = 0; g < systems.size(); ++g) {
    MultiStaff& group = systems[g];
    // The same screening as in connector_captures. The first staff's unit scales the tolerances
    // for the whole group, so it must be positive.
    if (group.staves.empty() || group.connectors.empty() || !(group.staves.front().unit > 0.0f)) continue;
    read_group(page, group, g, sw, decisions);
  }
}

}  // namespace kyv::staff
