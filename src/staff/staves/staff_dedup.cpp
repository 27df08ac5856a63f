#include "staff/staves/staff_dedup.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

namespace kyv::staff {
namespace {

// K spans at least the middle half of R.
bool covers(const RawStaff& k, const RawStaff& r) {
  const float q = 0.25f * (r.max_y - r.min_y);
  return k.min_y <= r.min_y + q && k.max_y >= r.max_y - q;
}

// R and K stand over one stretch of the page, most of one's height over the
// other's: two staves are never printed so. They are one staff found twice
// even when no line fragment of one touches the other, as when a hole in the
// staff mask leaves the two readings no fragment in common, or one reading is
// shifted by a line onto a ledger line.
bool stands_over(const RawStaff& r, const RawStaff& k) {
  const float across = std::min(r.max_x, k.max_x) - std::max(r.min_x, k.min_x);
  const float down = std::min(r.max_y, k.max_y) - std::max(r.min_y, k.min_y);
  const float shorter = std::min(r.max_y - r.min_y, k.max_y - k.min_y);
  return across > kSideBySideOverlapPx && shorter > 0.0f && down > 0.5f * shorter;
}

// One line reaches past the other at an end by more than the side-by-side
// overlap.
bool reaches_past(const StaffLineSegment& a, const StaffLineSegment& b) {
  const float reach = kSideBySideOverlapPx;
  return a.min_x < b.min_x - reach || a.max_x > b.max_x + reach || b.min_x < a.min_x - reach ||
         b.max_x > a.max_x + reach;
}

// R and K are one staff read in two pieces that overlap: they hold as many
// lines, each of R within a third of K's line spacing of K's, read at the
// middle of the columns they share, and some line of one reaches past its
// partner. A hole in the staff mask can leave each reading only a part of
// the staff, and the whole staff is their union, not the one that holds more
// anchors.
bool pieces_of_one_staff(const RawStaff& r, const RawStaff& k) {
  const std::size_t n = k.lines.size();
  if (n < 2 || r.lines.size() != n) return false;
  bool reaches = false;
  for (std::size_t j = 0; j < n; ++j) reaches = reaches || reaches_past(r.lines[j], k.lines[j]);
  if (!reaches) return false;
  const float x = 0.5f * (std::max(r.min_x, k.min_x) + std::min(r.max_x, k.max_x));
  const std::optional<float> top = k.lines.front().get_center_extrapolated(x);
  const std::optional<float> bottom = k.lines.back().get_center_extrapolated(x);
  if (!top || !bottom) return false;
  const float spacing = (*bottom - *top) / static_cast<float>(n - 1);
  if (!(spacing > 0.0f)) return false;
  for (std::size_t j = 0; j < n; ++j) {
    const std::optional<float> a = r.lines[j].get_center_extrapolated(x);
    const std::optional<float> b = k.lines[j].get_center_extrapolated(x);
    if (!a || !b || !(std::fabs(*a - *b) <= spacing / 3.0f)) return false;
  }
  return true;
}

std::string dropped_warning(const RawStaff& dropped, const RawStaff& kept) {
  char buf[192];
  std::snprintf(buf, sizeof buf, "WARNING: staff detection: dropping staff y=[%.1f, %.1f] covered by y=[%.1f, %.1f]",
                dropped.min_y, dropped.max_y, kept.min_y, kept.max_y);
  return buf;
}

}  // namespace

DeduplicatedStaffs remove_duplicate_staffs_logged(std::vector<RawStaff> incoming) {
  DeduplicatedStaffs out;
  std::vector<RawStaff>& kept = out.staffs;
  // The kept staff k and r as one, moved to the end.
  const auto join = [&kept](std::size_t k, RawStaff& r) {
    RawStaff joined = merged(std::move(kept[k]), std::move(r));
    kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
    kept.push_back(std::move(joined));
  };
  for (RawStaff& r : incoming) {
    std::vector<std::size_t> overlaps, continues;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (r.is_overlapping(kept[i]))
        overlaps.push_back(i);
      else if (r.is_same_staff_line(kept[i]))
        continues.push_back(i);
      else if (stands_over(r, kept[i]))
        overlaps.push_back(i);
    }
    if (overlaps.empty() && continues.empty()) {
      kept.push_back(std::move(r));
    } else if (overlaps.size() == 1) {
      const std::size_t k = overlaps.front();
      if (pieces_of_one_staff(r, kept[k])) {
        join(k, r);
      } else if (kept[k].anchors.size() < r.anchors.size()) {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
        kept.push_back(std::move(r));
      } else if (covers(kept[k], r)) {
        out.log_lines.push_back(dropped_warning(r, kept[k]));
      } else {
        kept.push_back(std::move(r));
      }
    } else if (!continues.empty()) {
      join(continues.front(), r);
    } else {
      bool dropped = false;
      for (std::size_t k : overlaps)
        if (covers(kept[k], r)) {
          out.log_lines.push_back(dropped_warning(r, kept[k]));
          dropped = true;
          break;
        }
      if (!dropped) kept.push_back(std::move(r));
    }
  }
  return out;
}

std::vector<RawStaff> remove_duplicate_staffs(std::vector<RawStaff> staffs) {
  return remove_duplicate_staffs_logged(std::move(staffs)).staffs;
}

}  // namespace kyv::staff
