/*
 * Adds a tenuto to chords that have none when a short dash is printed above their top head or
 * below their bottom head. tenuto_ink walks staves and streams in step and picks the two heads of
 * each chord; try_candidate profiles the page outward from a head, has find_ink_dash look for the
 * dash, and turns what it measured into a verdict that accepts or refuses the mark. The table of
 * limits, the row profile and the helpers for groups and marks are shared with the gap rule. The
 * limits are loaded once, on first use.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "core/rounding.hpp"
#include "music/edits.hpp"
#include "step10/base/ink_pixels.hpp"
#include "step10/base/staff_decoder_domain.hpp"
#include "step10/ink/tenuto.hpp"

namespace kyv::step10::tenuto {
namespace {

// A row index from a float bound: NaN and negatives 0, then clipped to `limit`.
std::size_t clipped(double v, std::size_t limit) {
  return static_cast<std::size_t>(std::min<std::uint64_t>(trunc_to<std::uint64_t>(v), limit));
}

// The lines of the sample nearest x, the first of equals; none without samples.
const std::vector<float>* nearest_lines(const staff::Staff& staff, float x) {
  const staff::StaffPoint* best = nullptr;
  float gap = std::numeric_limits<float>::infinity();
  for (const staff::StaffPoint& p : staff.samples) {
    const float d = std::fabs(p.x - x);
    if (best == nullptr || d < gap) {
      best = &p;
      gap = d;
    }
  }
  // The pointer looks into the staff's own samples and lives no longer than they do.
  return best == nullptr ? nullptr : &best->ys;
}

// Both ranges leave out their end, and an empty one answers false. Only the columns are clipped to
// the page here, so the caller must pass rows already clipped.
bool ink_in(const PageImage& page, std::size_t r0, std::size_t r1, double c0, double c1, float below) {
  const std::size_t a = clipped(c0, page.cols), b = clipped(c1, page.cols);
  for (std::size_t r = r0; r < r1; ++r)
    for (std::size_t c = a; c < b; ++c)
      if (ink::page_ink(page, r, c, below)) return true;
  return false;
}

// The chords of one voice position, or of a whole single staff, and whether another staff lies
// beneath them.
struct Task {
  std::vector<ChordGroup> groups;
  bool staff_below = false;
};

// `note` is an index into the stream, the place where a mark would be written, and `head` points
// into the staff's collected heads, which must outlive it.
struct Candidate {
  std::size_t note = 0;
  const pitch_geometry::Head* head = nullptr;
};

// The verdict of the dash above or below one head; writes the line on a mark.
InkVerdict try_candidate(const Candidate& c, bool above, bool staff_below, const staff::Staff& staff,
                         const PageImage& page, float u, std::vector<std::string>& log) {
  const TenutoConstants& k = tenuto_constants();
  const float x = c.head->x, y = c.head->y;
  // The window leaves out the strip next to the head, up to `ink_from_units`, and ends at
  // `ink_reach_units`. Page y grows downward, so above the head the reach gives the smaller bound.
  const float y0 = above ? y - k.ink_reach_units * u : y + k.ink_from_units * u;
  const float y1 = above ? y - k.ink_from_units * u : y + k.ink_reach_units * u;
  const float x1 = x + k.ink_half_width_units * u;
  RowProfile p = row_profile(page, x - k.ink_half_width_units * u, x1, y0, y1);
  InkRecord record;
  if (p.rows.empty()) return ink_verdict(record);
  // Above the head the rows are turned round so that row 0 is the one nearest the head on both
  // sides. find_ink_dash relies on this order.
  if (above) std::reverse(p.rows.begin(), p.rows.end());
  const float last = static_cast<float>(p.rows.size() - 1);
  const float top = static_cast<float>(p.top);
  std::vector<float> lines;
  // Staff lines are moved into the same row count. With top 100 and 21 rows, `last` is 20, and a
  // line at page y 115 becomes row 5 above the head and row 15 below it.
  if (const std::vector<float>* ys = nearest_lines(staff, x))
    for (float ly : *ys) lines.push_back(above ? (top - ly) + last : ly - top);
  // The right edge is clipped the same way as in row_profile, so `width` matches the columns that
  // were really scanned.
  const float right = static_cast<float>(clipped(x1, page.cols));
  const float width = std::max(0.0f, right - static_cast<float>(p.left));
  const std::optional<Dash> dash = find_ink_dash(p.rows, lines, x - static_cast<float>(p.left), width, u);
  if (!dash) return ink_verdict(record);
  record.found = true;
  // Undoes the turning: with top 100 and last 20, a centre of 5 above the head is page row 115.
  const float row = above ? top + last - dash->centre : top + dash->centre;
  record.distance = std::fabs(row - y) / u;
  const double half = (static_cast<double>(dash->height) - 1.0) / 2.0;
  // Rows the dash covers, end left out: a height of 3 around row 115 gives half 1 and the rows 114
  // to 116.
  const std::size_t r0 = clipped(std::round(row - half), page.rows);
  const std::size_t r1 = clipped(std::round(row + half) + 1.0, page.rows);
  // Ink must lie on both sides of the window, level with the dash, to count as text. Ink on one
  // side alone does not.
  record.text = ink_in(page, r0, r1, x - k.ink_alone_units * u, x - k.ink_half_width_units * u, k.ink_threshold) &&
                ink_in(page, r0, r1, x + k.ink_half_width_units * u, x + k.ink_alone_units * u, k.ink_threshold);
  record.clear = dash->clear;
  record.crossed = dash->crossed;
  record.tip_gap = dash->tip_gap;
  // A staff underneath matters only for a dash below the head, because such a dash could belong to
  // that staff.
  record.below_with_staff_below = !above && staff_below;
  const InkVerdict verdict = ink_verdict(record);
  if (ink_accepts(verdict)) {
    char line[160];
    std::snprintf(line, sizeof line, "tenuto_ink: x=%.1f y=%.1f %s dash=%.2f rung=%s", static_cast<double>(x),
                  static_cast<double>(y), above ? "above" : "below", static_cast<double>(record.distance),
                  ink_rung_name(verdict).data());
    log.emplace_back(line);
  }
  return verdict;
}

}  // namespace

const TenutoConstants& tenuto_constants() {
  // A local static is initialised once, even with several threads, and later calls return the same
  // object. If reading a row throws, the next call tries again.
  static const TenutoConstants constants = [] {
    namespace dom = staff_decoder_domain;
    const nlohmann::json& t = dom::constants_of("tenuto_gap");
    TenutoConstants c;
    c.ink_threshold = dom::read_float(t, "ink_threshold");
    c.dash_half_width_units = dom::read_float(t, "dash_half_width_units");
    c.dash_min_w_units = dom::read_float(t, "dash_min_w_units");
    c.dash_max_w_units = dom::read_float(t, "dash_max_w_units");
    c.dash_max_h_units = dom::read_float(t, "dash_max_h_units");
    c.dash_centre_units = dom::read_float(t, "dash_centre_units");
    c.tip_slack_units = dom::read_float(t, "tip_slack_units");
    c.dash_clear_units = dom::read_float(t, "dash_clear_units");
    c.column_units = dom::read_float(t, "column_units");
    c.head_units = dom::read_float(t, "head_units");
    c.ink_half_width_units = dom::read_float(t, "ink_half_width_units");
    c.ink_from_units = dom::read_float(t, "ink_from_units");
    c.ink_reach_units = dom::read_float(t, "ink_reach_units");
    c.ink_near_units = dom::read_float(t, "ink_near_units");
    c.ink_slur_reach_units = dom::read_float(t, "ink_slur_reach_units");
    c.ink_tip_gap_units = dom::read_float(t, "ink_tip_gap_units");
    c.ink_dash_min_w_units = dom::read_float(t, "ink_dash_min_w_units");
    c.ink_dash_max_w_units = dom::read_float(t, "ink_dash_max_w_units");
    c.ink_dash_max_h_units = dom::read_float(t, "ink_dash_max_h_units");
    c.ink_dash_centre_units = dom::read_float(t, "ink_dash_centre_units");
    c.ink_line_frac = dom::read_float(t, "ink_line_frac");
    c.ink_alone_units = dom::read_float(t, "ink_alone_units");
    c.ink_clear_units = dom::read_float(t, "ink_clear_units");
    c.ink_staff_line_units = dom::read_float(t, "ink_staff_line_units");
    return c;
  }();
  return constants;
}

RowProfile row_profile(const PageImage& page, float x0, float x1, float y0, float y1) {
  const float below = tenuto_constants().ink_threshold;
  RowProfile p;
  p.left = static_cast<std::size_t>(pixel_index(x0));
  const std::size_t right = clipped(x1, page.cols);
  // The first row is rounded up, so a bound of 100.2 starts at row 101, while the end bound is cut
  // down and left out.
  p.top = static_cast<std::size_t>(std::min<std::uint64_t>(pixel_index(std::ceil(y0)), page.rows));
  const std::size_t end = clipped(y1, page.rows);
  if (end <= p.top) return p;
  // The rows are sized before the columns are checked, so a window beside the page still yields
  // its rows, all blank. Only an empty row range gives an empty profile.
  p.rows.resize(end - p.top);
  if (right <= p.left) return p;
  for (std::size_t r = p.top; r < end; ++r) {
    std::size_t best_start = 0, best_len = 0, start = 0, len = 0;
    // The loop goes one step past the last column so that a run reaching the edge is closed and
    // measured too. The c < right test comes first and keeps that step from reading a pixel.
    for (std::size_t c = p.left; c <= right; ++c) {
      if (c < right && ink::page_ink(page, r, c, below)) {
        if (len++ == 0) start = c;
        continue;
      }
      // The strict comparison keeps the leftmost of equally long runs.
      if (len > best_len) {
        best_len = len;
        best_start = start;
      }
      len = 0;
    }
    if (best_len == 0) continue;
    const std::size_t last_c = best_start + best_len - 1;
    Row& row = p.rows[r - p.top];
    row.width = static_cast<float>(best_len);
    // The centre is counted from the window's left edge: a run over columns 60 to 69 in a window
    // starting at 50 gives 64.5 - 50 = 14.5.
    row.centre = static_cast<float>(best_start + last_c) / 2.0f - static_cast<float>(p.left);
    row.touches_side = best_start == p.left || last_c == right - 1;
  }
  return p;
}

std::vector<ChordGroup> groups_at_position(const music::SymbolStream& stream, const std::vector<ChordGroup>& groups,
                                           std::string_view position) {
  // The parts keep the original stream indices and their order, so they can be used on the same
  // stream like full groups.
  std::vector<ChordGroup> out;
  for (const ChordGroup& g : groups) {
    ChordGroup part;
    for (std::size_t i : g)
      if (stream[i].position == position) part.push_back(i);
    if (!part.empty()) out.push_back(std::move(part));
  }
  return out;
}

std::string without_mark(std::string_view token, std::string_view mark) {
  std::vector<std::string> kept;
  // Whole parts are compared, so taking out "tenuto" leaves a "tenutoAbove" in place.
  for (std::string& p : music::articulation_parts(token))
    if (p != mark) kept.push_back(std::move(p));
  return kept.empty() ? std::string(music::EMPTY) : music::join_articulations(kept);
}

// Walks outward from the head and lets the first band that is neither at the start, nor a line,
// nor touching a side decide: it is the dash, or there is none. Nothing further out is tried,
// unlike in find_gap_dash.
std::optional<Dash> find_ink_dash(const std::vector<Row>& rows, const std::vector<float>& lines, float column,
                                  float width, float u) {
  if (!(u > 0.0f) || rows.empty()) return std::nullopt;
  const TenutoConstants& k = tenuto_constants();
  // Rows with only narrow ink, such as a thin upright stroke, do not form a band.
  const auto inked = [&](const Row& r) { return r.width >= k.dash_clear_units * u; };
  const auto near_line = [&](float m) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](float l) { return std::fabs(l - m) <= k.ink_staff_line_units * u; });
  };
  const float line_width = k.ink_line_frac * width;
  bool crossed = false;
  std::optional<std::size_t> first_white;
  const std::size_t n = rows.size();
  for (std::size_t i = 0; i < n;) {
    if (!inked(rows[i])) {
      // Remembers the first row without any ink. A narrow stroke does not count as white here, so
      // this is where a stem running out from the head would end.
      if (rows[i].width == 0.0f && !first_white) first_white = i;
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && inked(rows[j])) ++j;
    const float h = static_cast<float>(j - i);
    const float m = static_cast<float>(i) + (h - 1.0f) / 2.0f;
    bool wide = false, line = false, touching = false, shaped = true;
    for (std::size_t r = i; r < j; ++r) {
      wide = wide || rows[r].width >= k.ink_dash_min_w_units * u;
      line = line || rows[r].width >= line_width;
      touching = touching || rows[r].touches_side;
      shaped = shaped && rows[r].width <= k.ink_dash_max_w_units * u &&
               std::fabs(rows[r].centre - column) <= k.ink_dash_centre_units * u;
    }
    const bool on_line = near_line(m);
    const bool tall = h > k.ink_dash_max_h_units * u;
    // A band on row 0 continues from the head's side of the window, so it is passed over without
    // counting as something crossed.
    if (i == 0) {
      i = j;
      continue;
    }
    // Lines and bands running out of the window are no dashes and are stepped over. They count as
    // crossed when too tall, or when they touch a side without being a line, as a slur would.
    if (line || on_line || touching) {
      if (tall || (touching && !line && !on_line)) crossed = true;
      i = j;
      continue;
    }
    // A band that reaches the last row may be cut off by the window, so its height cannot be
    // trusted and it is refused.
    if (!shaped || !wide || j >= n || tall) return std::nullopt;
    Dash d;
    d.centre = m;
    d.height = h;
    d.crossed = crossed;
    d.clear = true;
    const std::size_t clear_rows = static_cast<std::size_t>(pixel_index(std::ceil(k.ink_clear_units * u)));
    // The check starts at j + 1, so row j right behind the dash is not tested. Each further row
    // must be blank, as wide as a line or near a staff line; even a stroke too narrow to form a
    // band spoils it. The end of the window ends the check.
    for (std::size_t r = j + 1; r <= j + clear_rows && r < n; ++r)
      if (!(rows[r].width == 0.0f || rows[r].width >= line_width || near_line(static_cast<float>(r)))) d.clear = false;
    // Holds when row 0 had some ink and the first white row lies close before the dash. With the
    // first white row at 8 and the dash starting at 11, the gap is 3 rows. A white row 0 means no
    // stem left the head on this side.
    d.tip_gap = first_white && *first_white != 0 && static_cast<float>(i - *first_white) <= k.ink_tip_gap_units * u;
    return d;
  }
  return std::nullopt;
}

// The order of the tests matters. Text and unclear dashes are refused before distance is looked
// at, a near dash is accepted even behind a crossed band, and only dashes farther out need the
// slur or stem tip reasons. What is left is too far.
InkVerdict ink_verdict(const InkRecord& r) {
  const TenutoConstants& k = tenuto_constants();
  if (r.decoded) return InkVerdict::decoded;
  if (!r.found) return InkVerdict::no_dash;
  if (r.text || !r.clear) return InkVerdict::text;
  if (r.distance <= k.ink_near_units) return InkVerdict::ink;
  if (r.crossed && r.distance <= k.ink_slur_reach_units) return InkVerdict::behind_slur;
  if (r.tip_gap && !r.crossed && !r.below_with_staff_below) return InkVerdict::stem_tip;
  return InkVerdict::far;
}

bool ink_accepts(InkVerdict verdict) {
  return verdict == InkVerdict::ink || verdict == InkVerdict::behind_slur || verdict == InkVerdict::stem_tip;
}

StreamsAndLines tenuto_ink(Streams streams, const Systems& systems, const PageImage& page, bool enabled) {
  StreamsAndLines out{std::move(streams), {}};
  if (!enabled) return out;
  const float reach_units = tenuto_constants().head_units;
  // `k` numbers the streams across all systems and moves with each staff, also when the body is
  // left by `continue`. The walk stops when the streams run out.
  std::size_t k = 0;
  for (const staff::MultiStaff& system : systems)
    for (std::size_t s = 0; s < system.staves.size(); ++s, ++k) {
      if (k >= out.streams.size()) return out;
      const staff::Staff& staff = system.staves[s];
      music::SymbolStream& stream = out.streams[k];
      const bool staff_below = s + 1 < system.staves.size();
      const std::vector<ChordGroup> all = chord_groups(stream, 0, stream.size());
      std::vector<Task> tasks;
      if (staff.grand_staff) {
        // The upper half of a grand staff always has the lower half beneath it, while the lower
        // half depends on the next staff of the system.
        tasks.push_back({groups_at_position(stream, all, "upper"), true});
        tasks.push_back({groups_at_position(stream, all, "lower"), staff_below});
      } else {
        tasks.push_back({all, staff_below});
      }
      const float u = rule_unit(staff, false);
      if (!(u > 0.0f)) continue;
      const std::vector<pitch_geometry::Head> heads = pitch_geometry::collect_heads(staff);
      for (const Task& task : tasks)
        for (const ChordGroup& group : task.groups) {
          std::optional<Candidate> top, bottom;
          for (std::size_t i : group) {
            const music::EncodedSymbol& e = stream[i];
            if (!e.ink) continue;
            const std::optional<std::size_t> h = nearest_head(heads, e.ink->x, e.ink->y, reach_units * u);
            if (!h) continue;
            const Candidate c{i, &heads[*h]};
            // Equal heights keep the first member as top and take the last as bottom. Both are set
            // by the first member that finds a head, so testing `top` alone is enough below.
            if (!top || c.head->y < top->head->y) top = c;
            if (!bottom || c.head->y >= bottom->head->y) bottom = c;
          }
          if (!top) continue;
          // A tenuto on any member speaks for the whole chord, so the page is not searched again.
          if (std::any_of(group.begin(), group.end(), [&](std::size_t i) {
                return music::has_articulation_part(stream[i], "tenuto") ||
                       music::has_articulation_part(stream[i], "tenutoAbove");
              }))
            continue;
          // The side above is tried first and a success ends the loop, so a chord gains at most
          // one mark. It is written on the member whose head the dash was measured from.
          for (const auto& [candidate, above] : {std::pair{*top, true}, std::pair{*bottom, false}})
            if (ink_accepts(try_candidate(candidate, above, task.staff_below, staff, page, u, out.log_lines))) {
              stream[candidate.note].articulation = with_mark(stream[candidate.note].articulation, "tenuto");
              break;
            }
        }
    }
  return out;
}

}  // namespace kyv::step10::tenuto
