/*
 * Decides which staff a printed part label belongs to and gives each staff at most one part name.
 * staff_part_names pools the page's label lines with the abbreviation crops, drops doubtful reads
 * through label_read_surely, places each label in the margin or else over the staff's head, and
 * then settles the names gathered per staff. The placements share one nearest-staff search, which
 * measures in staff units so that limits scale with the engraving. The other functions place
 * labels at a later entry, find the x of that entry, and map staves to systems.
 */
#include "pipeline/page_text/roles/staff_labels.hpp"

#include <algorithm>

#include "pipeline/page_text/roles/part_vocabulary.hpp"
#include "pipeline/page_text/base/text_primitives.hpp"
#include "pipeline/page_text/base/text_trim.hpp"
#include "pipeline/page_text/base/thresholds.hpp"

namespace kyv::pipeline::page_text {

// Distance in staff units from the staff's band, 0 inside it. With top 100, bottom 140 and unit
// 10, y 75 gives 2.5 and y 160 gives 2.
double label_band_distance(const StaffGeom& s, double y) {
  const double u = staff_unit_or_one(s);
  if (y < s.top) return (s.top - y) / u;
  if (y > s.bottom) return (y - s.bottom) / u;
  return 0.0;
}

namespace {

// The nearest staff that `fits` admits within reach; the first of equals.
template <class Fits>
std::optional<std::size_t> nearest_within_reach(const std::vector<StaffGeom>& staffs, double y, Fits fits) {
  const double reach = parts_thresholds().part_label_reach_units;
  std::optional<std::size_t> best;
  double best_distance = 0.0;
  for (std::size_t i = 0; i < staffs.size(); ++i) {
    if (!fits(i)) continue;
    const double d = label_band_distance(staffs[i], y);
    // Both comparisons are strict: a distance equal to `reach` is already too far, and a later
    // staff must be nearer to replace an earlier one.
    if (d < reach && (!best || d < best_distance)) {
      best = i;
      best_distance = d;
    }
  }
  return best;
}

// The part name a label line gives when it gives exactly one.
std::optional<std::string> single_name(std::string_view text) {
  std::vector<std::string> names = part_name_words(text, false);
  if (names.size() != 1) return std::nullopt;
  return std::move(names[0]);
}

// Abbreviation crops ("S.", "T.1") as label lines, without an abbreviation
// read identically under two neighbouring staves.
std::vector<OtherLine> label_lines_of_tokens(const std::vector<StaffToken>& tokens,
                                             const std::vector<StaffGeom>& staffs) {
  const PartsThresholds& t = parts_thresholds();
  std::vector<std::size_t> taken;
  // Collects the plausible abbreviations first, since the echo test below needs the full list. A
  // label needs a period and must end in a period or a digit: "S." and "T.1" pass, "Ten" and "S.A"
  // do not.
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const StaffToken& token = tokens[i];
    if (token.conf < t.part_label_min_conf || !single_name(token.text)) continue;
    const std::string_view label = trim_label_blanks(token.text);
    if (label.empty() || label.find('.') == std::string_view::npos) continue;
    if (label.back() != '.' && !(label.back() >= '0' && label.back() <= '9')) continue;
    taken.push_back(i);
  }
  std::vector<OtherLine> out;
  for (const std::size_t i : taken) {
    const StaffToken& token = tokens[i];
    const std::string_view label = trim_label_blanks(token.text);
    // Compares with `taken` and not with `out`, so both tokens of an echoing pair are dropped,
    // whichever comes first. The same text twice on one staff is no echo.
    const bool echo = std::any_of(taken.begin(), taken.end(), [&](std::size_t j) {
      const StaffToken& other = tokens[j];
      const bool adjacent = other.staff + 1 == token.staff || token.staff + 1 == other.staff;
      return j != i && adjacent && trim_label_blanks(other.text) == label;
    });
    if (echo) continue;
    const double unit = token.staff < staffs.size() ? staffs[token.staff].unit : 1.0;
    // A token without a size gets an estimated box around its centre. "S." with a unit of 10 has a
    // half width of 0.3 * 10 * 2 = 6 and a half height of 10.
    const double half_w = token.w > 0.0 ? token.w / 2.0 : 0.3 * unit * static_cast<double>(code_points(label).size());
    const double half_h = token.h > 0.0 ? token.h / 2.0 : unit;
    OtherLine line;
    line.x = token.x;
    line.y = token.y;
    line.text = token.text;
    line.conf = token.conf;
    line.x0 = token.x - half_w;
    line.x1 = token.x + half_w;
    line.y0 = token.y - half_h;
    line.y1 = token.y + half_h;
    line.role = Role::part_label;
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace

// A line may give a pair of singers or exactly one part name; a line that gives neither is
// ignored. Crops join as ordinary label lines and go through the same placement.
std::vector<std::optional<std::string>> staff_part_names(const std::vector<OtherLine>& lines,
                                                         const std::vector<StaffGeom>& staffs,
                                                         const std::vector<StaffToken>& tokens) {
  const PartsThresholds& t = parts_thresholds();
  std::vector<OtherLine> candidates = lines;
  for (OtherLine& l : label_lines_of_tokens(tokens, staffs)) candidates.push_back(std::move(l));

  struct Entry {
    double y;
    std::string name;
  };
  std::vector<std::vector<Entry>> found(staffs.size());
  std::vector<bool> joined(staffs.size(), false);
  for (const OtherLine& line : candidates) {
    if (line.role != Role::part_label) continue;
    std::vector<std::string> names = staff_singer_pair(line.text);
    if (names.empty())
      if (std::optional<std::string> name = single_name(line.text)) names.push_back(std::move(*name));
    if (names.empty()) continue;
    if (!label_read_surely(line, staffs)) continue;
    // The margin comes first: the label must end at or before the staff's left edge plus the
    // slack. Only when no staff fits that way is the label tried as one printed over or under the
    // head of a staff.
    std::optional<std::size_t> staff = nearest_within_reach(staffs, line.y, [&](std::size_t i) {
      return staffs[i].left + t.part_barline_slack * staff_unit_or_one(staffs[i]) >= line.x1;
    });
    if (!staff) staff = head_label_staff(staffs, every_staff, line.x0, line.x1, line.y);
    if (!staff) continue;
    if (trim_label_blanks(line.text).starts_with('&')) joined[*staff] = true;
    std::vector<Entry>& list = found[*staff];
    // A name already filed under the staff is not added again, so a label read both as a line and
    // as a crop counts once.
    for (std::string& name : names)
      if (std::none_of(list.begin(), list.end(), [&](const Entry& e) { return e.name == name; }))
        list.push_back({line.y, std::move(name)});
  }

  std::vector<std::optional<std::string>> names(staffs.size());
  for (std::size_t s = 0; s < staffs.size(); ++s) {
    std::vector<Entry>& list = found[s];
    // Upper label first; the stable sort keeps a pair from one line, which shares its y, in the
    // order it was read. "Soprano" at y 110 and "Alto" at y 130 give "Soprano/Alto". Two names
    // that are not both singers, a pair with a label starting with '&', or three names and more
    // leave the staff unnamed.
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.y < b.y; });
    if (list.size() == 1)
      names[s] = list[0].name;
    else if (list.size() == 2 && !joined[s] && is_singer_name(list[0].name) && is_singer_name(list[1].name))
      names[s] = list[0].name + "/" + list[1].name;
  }
  return names;
}

// The label may lie up to one and a half units above or below a staff and must end by its left
// edge plus the slack. One matching staff is enough.
bool in_label_margin(const std::vector<StaffGeom>& staffs, double x1, double y) {
  const double slack = parts_thresholds().part_barline_slack;
  return std::any_of(staffs.begin(), staffs.end(), [&](const StaffGeom& s) {
    return s.top - 1.5 * s.unit <= y && y <= s.bottom + 1.5 * s.unit && x1 <= s.left + slack * s.unit;
  });
}

// A read below the usual confidence still counts when it is a known part name standing in the
// margin. A single letter without a period needs more: "S" must also reach the bare-letter limit,
// "S." need not.
bool label_read_surely(const OtherLine& line, const std::vector<StaffGeom>& staffs) {
  const PartsThresholds& t = parts_thresholds();
  if (line.conf >= t.part_label_min_conf) return true;
  if (!part_canon_of(line.text) || !in_label_margin(staffs, line.x1, line.y)) return false;
  // A bare letter may be a brace end or a rehearsal letter read as one.
  const bool bare_letter = folded_letter_count(line.text) == 1 && line.text.find('.') == std::string::npos;
  return !bare_letter || line.conf >= t.bare_letter_label_min_conf;
}

std::optional<std::size_t> nearest_staff_within_reach(const std::vector<StaffGeom>& staffs, double y,
                                                      const StaffFilter& accept) {
  return nearest_within_reach(staffs, y, accept);
}

// The label starts near the staff's left edge and runs past the barline slack. That is the exact
// opposite of the margin test in staff_part_names, so a label fits a given staff in one of the two
// ways at most.
std::optional<std::size_t> head_label_staff(const std::vector<StaffGeom>& staffs, const StaffFilter& accept, double x0,
                                            double x1, double y) {
  const PartsThresholds& t = parts_thresholds();
  return nearest_within_reach(staffs, y, [&](std::size_t i) {
    const StaffGeom& s = staffs[i];
    const double u = staff_unit_or_one(s);
    return accept(i) && !inside_staff_lines(s, y) && x0 <= s.left + t.head_label_units * u &&
           x1 > s.left + t.part_barline_slack * u;
  });
}

// For a part that enters after rests: the label starts beyond the head zone and no later than the
// entry, and its right end comes close to the entry or passes it. A staff without an entry x is no
// candidate.
std::optional<std::size_t> entry_label_staff(const std::vector<StaffGeom>& staffs,
                                             const std::vector<std::optional<double>>& entries,
                                             const StaffFilter& accept, double x0, double x1, double y) {
  // Unlike head_label_staff, which tests the candidate alone, this refuses text within the lines
  // of any staff.
  if (std::any_of(staffs.begin(), staffs.end(), [&](const StaffGeom& s) { return inside_staff_lines(s, y); }))
    return std::nullopt;
  const PartsThresholds& t = parts_thresholds();
  return nearest_within_reach(staffs, y, [&](std::size_t j) {
    if (j >= entries.size() || !entries[j] || !accept(j)) return false;
    const StaffGeom& s = staffs[j];
    const double u = staff_unit_or_one(s), e = *entries[j];
    return x0 > s.left + t.head_label_units * u && e > s.left + t.entry_rest_units * u && e >= x0 &&
           x1 >= e - t.entry_label_units * u;
  });
}

// Gives each staff its leftmost x, passing over an opening column near the left edge that stands
// alone or is followed by a wide gap. If 130 counts as opening in 130, 400, 420, the result is
// 400; if it is the sole column, there is none.
std::vector<std::optional<double>> label_column_xs(const std::vector<std::vector<double>>& columns,
                                                   const std::vector<StaffGeom>& staffs) {
  const PartsThresholds& t = parts_thresholds();
  std::vector<std::optional<double>> out(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    std::vector<double> xs = columns[i];
    std::sort(xs.begin(), xs.end());
    if (i < staffs.size() && !xs.empty()) {
      const StaffGeom& s = staffs[i];
      const bool opening = xs[0] <= s.left + t.entry_signature_units * s.unit &&
                           (xs.size() == 1 || xs[1] - xs[0] > t.entry_rest_units * s.unit);
      if (opening) xs.erase(xs.begin());
    }
    if (!xs.empty()) out[i] = xs[0];
  }
  return out;
}

// Counts 2 and 3 for five staves give 0, 0, 1, 1, 1. Missing counts, or counts that do not add up
// to `count`, put every staff in system 0.
std::vector<std::size_t> system_of_each_staff(std::size_t count,
                                              const std::optional<std::vector<std::uint64_t>>& counts) {
  std::vector<std::size_t> out(count, 0);
  if (!counts) return out;
  std::uint64_t total = 0;
  for (const std::uint64_t c : *counts) {
    // `total` never exceeds `count`, so the subtraction cannot wrap, and testing before adding
    // keeps a huge count from overflowing the sum.
    if (c > count - total) return out;  // adds up to more than `count`
    total += c;
  }
  if (total != count) return out;
  std::size_t staff = 0;
  for (std::size_t sys = 0; sys < counts->size(); ++sys)
    for (std::uint64_t k = 0; k < (*counts)[sys]; ++k) out[staff++] = sys;
  return out;
}

// Comparing with the first count is enough, since all are equal exactly when each equals the
// first. Fewer than two systems cannot differ.
bool counts_differ(const std::optional<std::vector<std::uint64_t>>& counts) {
  if (!counts || counts->size() < 2) return false;
  return std::any_of(counts->begin(), counts->end(), [&](std::uint64_t c) { return c != counts->front(); });
}

}  // namespace kyv::pipeline::page_text
