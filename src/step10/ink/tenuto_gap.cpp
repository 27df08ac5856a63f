/*
 * Moves a tenuto from an upper chord to the lower chord facing it when the page shows a dash
 * between the upper chord's down stem and the lower chord's up stem. The rule at the end walks the
 * systems, with streams numbered in staff order across them, and forms pairs from the two halves
 * of a grand staff or from two neighbouring single staves. For each upper chord with a tenuto,
 * tenuto_gap picks the two stems, profiles the gap between them and asks for a verdict. The
 * streams change only on the verdict `lower`, and each such change adds a log line.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "step10/ink/tenuto.hpp"

namespace kyv::step10 {
namespace tenuto {
namespace {

// The printed heads of a group's linked members that match.
std::vector<const pitch_geometry::Head*> matched_heads(const music::SymbolStream& stream, const ChordGroup& group,
                                                       const std::vector<pitch_geometry::Head>& heads, float reach) {
  // The pointers look into `heads`, which must not grow or go away while they are used. Members
  // without an ink position are passed over, and two members may give the same head.
  std::vector<const pitch_geometry::Head*> out;
  for (std::size_t i : group) {
    const music::EncodedSymbol& e = stream[i];
    if (!e.ink) continue;
    if (const std::optional<std::size_t> h = nearest_head(heads, e.ink->x, e.ink->y, reach)) out.push_back(&heads[*h]);
  }
  return out;
}

bool has_tenuto(const music::EncodedSymbol& symbol) {
  return music::has_articulation_part(symbol, "tenuto") || music::has_articulation_part(symbol, "tenutoAbove");
}

bool holds_tenuto(const music::SymbolStream& stream, const ChordGroup& group) {
  return std::any_of(group.begin(), group.end(), [&](std::size_t i) { return has_tenuto(stream[i]); });
}

}  // namespace

// Cuts the profile into bands of inked rows and returns the middle of the first one shaped like a
// dash. A band that fails is skipped and the search goes on.
std::optional<float> find_gap_dash(const std::vector<Row>& rows, float column, float u) {
  if (!(u > 0.0f) || rows.empty()) return std::nullopt;
  const TenutoConstants& k = tenuto_constants();
  const std::size_t n = rows.size();
  for (std::size_t i = 0; i < n;) {
    if (!(rows[i].width >= k.dash_clear_units * u)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < n && rows[j].width >= k.dash_clear_units * u) ++j;
    // Every row of the band must be narrow enough, centred on the column and clear of the window's
    // sides, but a single row of the minimum width is enough.
    bool shaped = true, wide = false;
    for (std::size_t r = i; r < j; ++r) {
      shaped = shaped && rows[r].width <= k.dash_max_w_units * u && !rows[r].touches_side &&
               std::fabs(rows[r].centre - column) <= k.dash_centre_units * u;
      wide = wide || rows[r].width >= k.dash_min_w_units * u;
    }
    const float h = static_cast<float>(j - i);
    // A band on the first or last row may go on outside the window, so its height is unknown and
    // it is refused. For rows 4 to 6, i is 4 and h is 3, which gives the middle 5.
    if (shaped && wide && i != 0 && j < n && h <= k.dash_max_h_units * u)
      return static_cast<float>(i) + (h - 1.0f) / 2.0f;
    i = j;
  }
  return std::nullopt;
}

GapVerdict gap_verdict(const GapRecord& r) {
  if (!r.lower_found) return GapVerdict::no_lower_stem;
  if (!r.upper_tenuto) return GapVerdict::no_tenuto;
  if (!r.dash_found) return GapVerdict::no_gap_dash;
  // The dash may start a little above the stem's tip, by the slack, but must end up strictly above
  // the top of the lower stem.
  if (r.dash_row > r.upper_tip - tenuto_constants().tip_slack_units * r.u && r.dash_row < r.lower_top)
    return GapVerdict::lower;
  return GapVerdict::no_gap_dash;
}

void tenuto_gap(std::vector<std::string>& log, music::SymbolStream& stream, const std::vector<ChordGroup>& upper,
                const std::vector<ChordGroup>& lower, const std::vector<pitch_geometry::Head>& heads,
                const PageImage& page, float u) {
  if (!(u > 0.0f) || upper.empty()) return;
  const TenutoConstants& k = tenuto_constants();
  const float reach = k.head_units * u;
  for (const ChordGroup& group : upper) {
    // Only a tenuto of the upper chord moves.
    if (!holds_tenuto(stream, group)) continue;
    // Takes the down stem that reaches lowest on the page, since its tip bounds the gap from
    // above. On equal bottoms the later head wins.
    const pitch_geometry::Head* up = nullptr;
    for (const pitch_geometry::Head* h : matched_heads(stream, group, heads, reach))
      if (h->stem_direction == 1 && h->stem && (up == nullptr || h->stem->bottom >= up->stem->bottom)) up = h;
    if (up == nullptr) continue;
    const float column = up->stem->x, tip = up->stem->bottom;

    // Among lower chords with an up stem near the same column and wholly below the tip, the one
    // whose stem starts highest is chosen, as it is the first met going down. `low` and `chosen`
    // are set together, so a found lower stem means `chosen` is not null.
    const ChordGroup* chosen = nullptr;
    const pitch_geometry::Head* low = nullptr;
    for (const ChordGroup& candidate : lower) {
      const pitch_geometry::Head* best = nullptr;
      for (const pitch_geometry::Head* h : matched_heads(stream, candidate, heads, reach))
        if (h->stem_direction == 0 && h->stem && std::fabs(h->stem->x - column) <= k.column_units * u &&
            (best == nullptr || h->stem->top < best->stem->top))
          best = h;
      if (best != nullptr && best->stem->top > tip && (low == nullptr || best->stem->top < low->stem->top)) {
        low = best;
        chosen = &candidate;
      }
    }
    GapRecord record;
    record.u = u;
    record.upper_tip = tip;
    record.upper_tenuto = true;
    if (low != nullptr) {
      record.lower_found = true;
      record.lower_top = low->stem->top;
      // The window is centred halfway between the two stems, which need not stand in the same
      // column.
      const float middle = (column + low->stem->x) / 2.0f;
      const RowProfile p = row_profile(page, middle - k.dash_half_width_units * u, middle + k.dash_half_width_units * u,
                                       tip - k.tip_slack_units * u, record.lower_top - 1.0f);
      if (const std::optional<float> row = find_gap_dash(p.rows, middle - static_cast<float>(p.left), u)) {
        record.dash_found = true;
        // Turns the profile row back into a page row: with the window's top at 200 and the dash at
        // row 5, it is 205.
        record.dash_row = static_cast<float>(p.top) + *row;
      }
    }
    if (gap_verdict(record) != GapVerdict::lower) continue;
    char line[160];
    // snprintf cuts the text at the buffer's size and ends it with a null, so an overlong line is
    // shortened.
    std::snprintf(line, sizeof line, "tenuto_gap: x=%.1f tip=%.1f top=%.1f dash=%.1f rung=%s",
                  static_cast<double>(column), static_cast<double>(tip), static_cast<double>(record.lower_top),
                  static_cast<double>(record.dash_row), gap_rung_name(GapVerdict::lower).data());
    log.emplace_back(line);
    for (std::size_t i : group) stream[i].articulation = without_mark(stream[i].articulation, "tenuto");
    // A lower chord that already has a tenuto gets no second one, though the upper chord has given
    // up its own.
    if (holds_tenuto(stream, *chosen)) continue;
    // The mark goes to the member with the smallest ink y, the highest on the page. If no member
    // has an ink position, the first one takes it.
    std::size_t target = chosen->front();
    float highest = std::numeric_limits<float>::infinity();
    for (std::size_t i : *chosen)
      if (stream[i].ink && stream[i].ink->y < highest) {
        highest = stream[i].ink->y;
        target = i;
      }
    stream[target].articulation = with_mark(stream[target].articulation, "tenutoAbove");
  }
}

}  // namespace tenuto

StreamsAndLines tenuto_gap_rule(Streams streams, const Systems& systems, const PageImage& page, bool enabled) {
  using tenuto::ChordGroup;
  StreamsAndLines out{std::move(streams), {}};
  if (!enabled) return out;
  const std::size_t n = out.streams.size();
  std::size_t first = 0;
  for (const staff::MultiStaff& system : systems) {
    // `base` is the stream index of the system's first staff. `first` moves on before any skip, so
    // later systems stay aligned with their streams.
    const std::size_t base = first;
    first += system.staves.size();
    if (base >= n) continue;
    for (std::size_t s = 0; s < system.staves.size() && base + s < n; ++s) {
      const staff::Staff& staff = system.staves[s];
      music::SymbolStream& stream = out.streams[base + s];
      // Only an upper stream's tenuto moves: without one the staff or pair is left.
      if (std::none_of(stream.begin(), stream.end(),
                       [](const music::EncodedSymbol& e) { return tenuto::has_tenuto(e); }))
        continue;
      const float u = rule_unit(staff, false);
      // Both halves of a grand staff share one stream, so the pair is split by voice position and
      // edited in place.
      if (staff.grand_staff) {
        const std::vector<ChordGroup> all = tenuto::chord_groups(stream, 0, stream.size());
        tenuto::tenuto_gap(out.log_lines, stream, tenuto::groups_at_position(stream, all, "upper"),
                           tenuto::groups_at_position(stream, all, "lower"), pitch_geometry::collect_heads(staff), page,
                           u);
        continue;
      }
      // A single staff needs a next staff in the same system that has a stream and is no grand
      // staff.
      if (s + 1 >= system.staves.size() || base + s + 1 >= n || system.staves[s + 1].grand_staff) continue;
      const staff::Staff& below = system.staves[s + 1];
      music::SymbolStream& lower_stream = out.streams[base + s + 1];
      const std::size_t own = stream.size();
      // tenuto_gap indexes one stream, so the two are joined in a copy and the lower symbols shift
      // by `own`: with 40 upper symbols, lower symbol 3 is 43.
      music::SymbolStream pair = stream;
      pair.insert(pair.end(), lower_stream.begin(), lower_stream.end());
      std::vector<pitch_geometry::Head> heads = pitch_geometry::collect_heads(staff);
      const std::vector<pitch_geometry::Head> lower_heads = pitch_geometry::collect_heads(below);
      heads.insert(heads.end(), lower_heads.begin(), lower_heads.end());
      tenuto::tenuto_gap(out.log_lines, pair, tenuto::chord_groups(pair, 0, own),
                         tenuto::chord_groups(pair, own, pair.size()), heads, page, u);
      // The edits replace articulations and never add or remove symbols, so cutting at `own` gives
      // each staff its symbols back. This happens before the next staff is visited, which
      // therefore sees the edits.
      stream.assign(pair.begin(), pair.begin() + static_cast<std::ptrdiff_t>(own));
      lower_stream.assign(pair.begin() + static_cast<std::ptrdiff_t>(own), pair.end());
    }
  }
  return out;
}

}  // namespace kyv::step10
