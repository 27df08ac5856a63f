/*
 * Turns a window's ink into numbered boxes and joins the boxes that look like parts of one broken
 * stroke. label_components makes the boxes, stitch links them in a parent list where a root is its
 * own parent, and group_boxes reduces that list to one box per group. A component's number serves
 * as pixel label, index into comps and index into parent, so comps must keep its order from one
 * call to the next.
 */
#include "staff/connectors/ink_blobs.hpp"

#include <algorithm>

#include "image/components.hpp"
#include "staff/connectors/connector_ink.hpp"

namespace kyv::staff::detail {
namespace {

std::size_t overlap(std::size_t a0, std::size_t a1, std::size_t b0, std::size_t b1) {
  const std::size_t lo = std::max(a0, b0), hi = std::min(a1, b1);
  // The sizes are unsigned, so ranges that do not meet must give 0 here; hi - lo would wrap to a
  // huge overlap.
  return hi > lo ? hi - lo : 0;
}

}  // namespace

// 8-connected components of the window's ink, numbered in the order a
// row-by-row scan meets them.
std::vector<Component> label_components(const InkWindow& w, std::vector<std::int32_t>& labels) {
  static_assert(kUnlabelled == -1, "the blob finder labels paper -1");
  std::vector<Component> comps;
  for (const image::MaskComponent& m :
       image::connected_components(w.ink, w.rows, w.cols, image::Connectivity::eight, &labels)) {
    const auto x = static_cast<std::size_t>(m.x), y = static_cast<std::size_t>(m.y);
    comps.push_back({x, x + static_cast<std::size_t>(m.width), y, y + static_cast<std::size_t>(m.height)});
  }
  return comps;
}

std::int32_t find_root(std::vector<std::int32_t>& parent, std::int32_t x) {
  std::int32_t root = x;
  while (parent[root] != root) root = parent[root];
  // Second walk points every node passed straight at the root, which shortens later lookups; this
  // is why parent is not const.
  while (parent[x] != root) {
    const std::int32_t next = parent[x];
    parent[x] = root;
    x = next;
  }
  return root;
}

namespace {

bool stitchable(const Component& l, const Component& m, float max_gap) {
  const std::size_t narrower = std::min(l.x1 - l.x0, m.x1 - m.x0);
  // Columns 0-4 and 2-10 share 2 of the narrower 4, and 2 × 2 is not below 4, so exactly half is
  // enough.
  if (2 * overlap(l.x0, l.x1, m.x0, m.x1) < narrower) return false;
  // Stays 0 for boxes whose rows overlap. With exclusive ends, y1 = 10 and y0 = 12 give a gap of
  // 2, the paper rows 10 and 11.
  std::size_t gap = 0;
  if (l.y0 >= m.y1)
    gap = l.y0 - m.y1;
  else if (m.y0 >= l.y1)
    gap = m.y0 - l.y1;
  return static_cast<float>(gap) <= max_gap;
}

}  // namespace

// Unites every two components close in rows and sharing columns, taking the
// pairs (l, m), l < m, in ascending order as a plain double loop would, so the
// roots come out the same; only pairs near each other in rows are tried.
std::vector<std::int32_t> stitch(const std::vector<Component>& comps, std::size_t rows, float max_gap) {
  std::vector<std::int32_t> parent(comps.size());
  for (std::size_t i = 0; i < comps.size(); ++i) parent[i] = static_cast<std::int32_t>(i);
  if (comps.size() < 2) return parent;
  const std::size_t reach = floor_count(max_gap) + 1;
  const std::size_t band = std::max<std::size_t>(reach, 8);
  std::vector<std::vector<std::int32_t>> bands((rows + band - 1) / band);
  // A tall component is entered in each band it crosses; y1 is exclusive, so its last row is y1 -
  // 1.
  for (std::size_t i = 0; i < comps.size(); ++i)
    for (std::size_t b = comps[i].y0 / band; b <= (comps[i].y1 - 1) / band; ++b)
      bands[b].push_back(static_cast<std::int32_t>(i));
  std::vector<std::int32_t> near;
  for (std::size_t l = 0; l < comps.size(); ++l) {
    const Component& c = comps[l];
    const std::size_t first = c.y0 > reach ? (c.y0 - reach) / band : 0;
    const std::size_t last = std::min(bands.size() - 1, (c.y1 - 1 + reach) / band);
    near.clear();
    for (std::size_t b = first; b <= last; ++b)
      for (std::int32_t m : bands[b])
        if (static_cast<std::size_t>(m) > l) near.push_back(m);
    // A component met in several bands appears several times; sorting and dropping repeats
    // restores the ascending order on which the choice of roots depends.
    std::sort(near.begin(), near.end());
    near.erase(std::unique(near.begin(), near.end()), near.end());
    for (std::int32_t m : near) {
      if (!stitchable(c, comps[m], max_gap)) continue;
      const std::int32_t rl = find_root(parent, static_cast<std::int32_t>(l));
      const std::int32_t rm = find_root(parent, m);
      // The later component's root wins: uniting (0, 1) and then (1, 2) leaves 2 as the root of
      // all three.
      if (rl != rm) parent[rl] = rm;
    }
  }
  return parent;
}

std::vector<std::optional<Component>> group_boxes(const std::vector<Component>& comps,
                                                  std::vector<std::int32_t>& parent) {
  std::vector<std::optional<Component>> groups(comps.size());
  for (std::size_t i = 0; i < comps.size(); ++i) {
    std::optional<Component>& g = groups[find_root(parent, static_cast<std::int32_t>(i))];
    if (!g) {
      g = comps[i];
      continue;
    }
    g->x0 = std::min(g->x0, comps[i].x0);
    g->x1 = std::max(g->x1, comps[i].x1);
    g->y0 = std::min(g->y0, comps[i].y0);
    g->y1 = std::max(g->y1, comps[i].y1);
  }
  return groups;
}

}  // namespace kyv::staff::detail
