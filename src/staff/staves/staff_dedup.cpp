#include "staff/staves/staff_dedup.hpp"

#include <cstdio>

namespace kyv::staff {
namespace {

// K spans at least the middle half of R.
bool covers(const RawStaff& k, const RawStaff& r) {
  const float q = 0.25f * (r.max_y - r.min_y);
  return k.min_y <= r.min_y + q && k.max_y >= r.max_y - q;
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
  for (RawStaff& r : incoming) {
    std::vector<std::size_t> overlaps, continues;
    for (std::size_t i = 0; i < kept.size(); ++i) {
      if (r.is_overlapping(kept[i]))
        overlaps.push_back(i);
      else if (r.is_same_staff_line(kept[i]))
        continues.push_back(i);
    }
    if (overlaps.empty() && continues.empty()) {
      kept.push_back(std::move(r));
    } else if (overlaps.size() == 1) {
      const std::size_t k = overlaps.front();
      if (kept[k].anchors.size() < r.anchors.size()) {
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
        kept.push_back(std::move(r));
      } else if (covers(kept[k], r)) {
        out.log_lines.push_back(dropped_warning(r, kept[k]));
      } else {
        kept.push_back(std::move(r));
      }
    } else if (!continues.empty()) {
      const std::size_t k = continues.front();
      RawStaff joined = merged(std::move(kept[k]), std::move(r));
      kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(k));
      kept.push_back(std::move(joined));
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
