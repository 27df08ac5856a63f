/*
 * Gives decoded notes the stem directions of the printed heads they are paired with. run collects
 * the heads, and join_staff aligns them with the stream's slots, sorts both sides from the top
 * down and pairs them one to one. The heads of a slot are grouped by printed stem, and each
 * group's direction is written to its notes. The join also fills matches, one entry per symbol,
 * which the later steps need to find a note's head: the beam side and unison repairs first, then
 * the beam counts and the parentheses. A slot whose counts cannot be reconciled is not joined.
 */
#include "step10/ink/stem_join.hpp"

#include <algorithm>
#include <cmath>

#include "music/groups.hpp"
#include "step10/base/pitch_steps.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10::stem_join {

namespace {

// Of heads given top first: above the first minus top, bottom minus below the last.
std::pair<float, float> reach(const std::vector<Head>& heads, float top, float bottom) {
  // The extremes are searched for, so the result does not depend on the order of the heads, but
  // the list must not be empty. A stem from 10 to 60 with heads at 50 and 58 gives 40 above and 2
  // below.
  float least = heads.front().y, most = heads.front().y;
  for (const Head& h : heads) {
    least = std::min(least, h.y);
    most = std::max(most, h.y);
  }
  return {least - top, bottom - most};
}

// A stem box of direction d (0 up, 1 down) beside the head.
bool has_stem_box(const Head& h, std::int32_t d) { return h.stem_direction == d || h.second_stem_direction == d; }

// The stem points to the side where it runs further past the heads. On a tie the first head's own
// direction decides, and that may be empty.
std::optional<std::int32_t> by_reach(float above, float below, const Head& first) {
  if (above > below) return 0;
  if (below > above) return 1;
  return first.stem_direction;
}

// Two heads a second apart on one stroke, the upper left of it and the lower
// right: no chord prints a second so (its lower head stands left), so they
// are two voices whose stems meet on one line, the upper's up and the
// lower's down. {upper, lower} as indices into heads.
std::optional<std::pair<std::size_t, std::size_t>> second_on_two_stems(const std::vector<Head>& heads,
                                                                       const std::vector<std::size_t>& on, float x,
                                                                       float unit) {
  if (on.size() != 2) return std::nullopt;
  std::size_t upper = on[0], lower = on[1];
  if (heads[upper].position < heads[lower].position) std::swap(upper, lower);
  const Head& u = heads[upper];
  const Head& l = heads[lower];
  if (u.position - l.position != 1) return std::nullopt;
  const float side = 0.25f * unit;
  // With a unit of 20 and the stroke at x 100, the upper head must stand left of 95 and the lower
  // right of 105. A head nearer the stroke than that leaves the pair to be read as one stem.
  if (!(u.x < x - side && l.x > x + side)) return std::nullopt;
  if (!has_stem_box(u, 0) || !has_stem_box(l, 1)) return std::nullopt;
  return std::pair{upper, lower};
}

}  // namespace

music::Stem stem_code(const std::optional<std::int32_t>& direction) {
  if (!direction) return music::Stem::none;
  return *direction == 0 ? music::Stem::up : music::Stem::down;
}

// Only dots are stripped before the comparison, so "note_1." passes and "note_16" does not.
bool is_whole_token(const music::EncodedSymbol& symbol) { return without_dots(symbol.rhythm) == "note_1"; }

std::vector<std::vector<std::size_t>> pitch_groups(const Slot& slot, const music::SymbolStream& stream) {
  std::vector<std::vector<std::size_t>> groups;
  for (const pitch_geometry::SlotNote& n : slot.notes) {
    const music::EncodedSymbol& s = stream[n.symbol];
    // Comparing with a group's first note is enough, since its members all share the same two
    // tokens. A group of two or more later means several notes on one printed head.
    const auto same = std::find_if(groups.begin(), groups.end(), [&](const std::vector<std::size_t>& g) {
      return stream[g.front()].pitch == s.pitch && stream[g.front()].position == s.position;
    });
    if (same != groups.end())
      same->push_back(n.symbol);
    else
      groups.push_back({n.symbol});
  }
  return groups;
}

std::vector<std::size_t> heads_once(const Head* heads, std::size_t count, float unit) {
  std::vector<std::size_t> stay;
  for (std::size_t k = 0; k < count; ++k) {
    // Each head is compared with the heads kept, not with those dropped. At one position with
    // heights 0, 0.4 and 0.8 units, the second is dropped as a twin of the first, but the third is
    // 0.8 from the first and stays.
    const bool twin = std::any_of(stay.begin(), stay.end(), [&](std::size_t s) {
      return heads[s].position == heads[k].position && std::fabs(heads[s].y - heads[k].y) <= 0.5f * unit;
    });
    if (!twin) stay.push_back(k);
  }
  return stay;
}

// Checks the join against the notes' own positions. It is checkable only if every note has a
// position, the notes and heads hold the same positions, and none repeats, since a repeat would
// leave the order open. It agrees if the notes from highest to lowest position come in the joined
// order.
std::pair<bool, bool> slot_check(const Slot& slot, const std::vector<std::size_t>& joined_order,
                                 const std::vector<Head>& heads) {
  std::vector<std::pair<std::int32_t, std::size_t>> notes;  // position, symbol
  for (const pitch_geometry::SlotNote& n : slot.notes) {
    if (!n.position) return {false, false};
    notes.push_back({*n.position, n.symbol});
  }
  std::vector<std::int32_t> a, b;
  for (const auto& n : notes) a.push_back(n.first);
  for (const Head& h : heads) b.push_back(h.position);
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  if (a != b || std::adjacent_find(a.begin(), a.end()) != a.end()) return {false, false};
  std::stable_sort(notes.begin(), notes.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  std::vector<std::size_t> by_position;
  for (const auto& n : notes) by_position.push_back(n.second);
  return {true, by_position == joined_order};
}

void share_dot(music::SymbolStream& stream, std::size_t first, std::size_t second) {
  music::EncodedSymbol& a = stream[first];
  music::EncodedSymbol& b = stream[second];
  if (!music::is_note_token(a.rhythm) || !music::is_note_token(b.rhythm) || a.rhythm == b.rhythm) return;
  if (without_dots(a.rhythm) != without_dots(b.rhythm)) return;
  // The tokens are equal without their dots, so the longer one has more dots: "note_4" and
  // "note_4." both become "note_4.".
  const std::string longer = a.rhythm.size() > b.rhythm.size() ? a.rhythm : b.rhythm;
  a.rhythm = longer;
  b.rhythm = longer;
}

Directed piece_direction(const std::vector<Head>& heads, const staff::StemSpan& piece) {
  const auto [above, below] = reach(heads, piece.top, piece.bottom);
  return {by_reach(above, below, heads.front()), above == below ? DirectionRung::unread : DirectionRung::past};
}

// A stem end more than half a unit beyond the heads settles the direction by itself. With a unit
// of 10, 30 above and 2 below reads up, but 4 above and 3 below is too little, and the stem boxes
// are asked instead. They decide only if every head has a box one way and not every head has one
// the other way.
Directed stroke_direction(const std::vector<Head>& heads, float top, float bottom, float unit) {
  const auto [above, below] = reach(heads, top, bottom);
  if (std::max(above, below) > 0.5f * unit) return {by_reach(above, below, heads.front()), DirectionRung::past};
  const bool all_up = std::all_of(heads.begin(), heads.end(), [&](const Head& h) { return has_stem_box(h, 0); });
  const bool all_down = std::all_of(heads.begin(), heads.end(), [&](const Head& h) { return has_stem_box(h, 1); });
  if (all_up && !all_down) return {0, DirectionRung::inner};
  if (all_down && !all_up) return {1, DirectionRung::inner};
  if (heads.size() == 1) return {heads.front().stem_direction, DirectionRung::unread};
  return {by_reach(above, below, heads.front()), DirectionRung::unread};
}

// groups and pieces grow together, so index j names the same stem in both. A head without a stem
// piece opens a group of its own, whose direction stays empty and later becomes Stem::none.
std::vector<StemGroup> stem_groups_by_piece(const std::vector<Head>& heads) {
  std::vector<StemGroup> groups;
  std::vector<std::optional<staff::StemSpan>> pieces;
  for (std::size_t k = 0; k < heads.size(); ++k) {
    const std::optional<staff::StemSpan>& piece = heads[k].stem;
    std::size_t g = groups.size();
    if (piece)
      for (std::size_t j = 0; j < groups.size(); ++j)
        if (pieces[j] && same_piece(*pieces[j], *piece)) g = j;
    if (g == groups.size()) {
      groups.push_back({});
      pieces.push_back(piece);
    }
    groups[g].heads.push_back(k);
  }
  for (std::size_t j = 0; j < groups.size(); ++j) {
    if (!pieces[j]) continue;
    std::vector<Head> on;
    for (std::size_t k : groups[j].heads) on.push_back(heads[k]);
    groups[j].direction = on.size() == 1 ? on.front().stem_direction : piece_direction(on, *pieces[j]).direction;
  }
  return groups;
}

// Each head ends up in exactly one group, which lets join_staff fill one code per head. Groups
// come from the strokes first, then from the heads that no stroke took.
std::vector<StemGroup> stem_groups_by_stroke(const std::vector<Head>& heads, bool own_piece, float unit) {
  std::vector<staff::StemSpan> pieces;
  for (const Head& h : heads)
    if (h.stem && std::none_of(pieces.begin(), pieces.end(), [&](const auto& p) { return same_piece(p, *h.stem); }))
      pieces.push_back(*h.stem);
  std::stable_sort(pieces.begin(), pieces.end(), [](const auto& a, const auto& b) { return a.top < b.top; });
  std::vector<Stroke> strokes;
  for (const staff::StemSpan& p : pieces) {
    // Pieces arrive sorted by top, so a stroke only has to grow downward. With a unit of 10, a
    // piece from 100 to 140 at x 50 is joined by one from 148 to 170 at x 52: 2 is within 2.5 and
    // the gap of 8 within 10. The stroke keeps the x of its first piece.
    const auto joins = std::find_if(strokes.begin(), strokes.end(), [&](const Stroke& s) {
      return std::fabs(s.x - p.x) <= 0.25f * unit && p.top - s.bottom <= unit;
    });
    if (joins == strokes.end()) {
      strokes.push_back({p.x, p.top, p.bottom, {p}});
    } else {
      joins->bottom = std::max(joins->bottom, p.bottom);
      joins->pieces.push_back(p);
    }
  }
  std::vector<StemGroup> groups;
  std::vector<bool> used(heads.size(), false);
  for (const Stroke& s : strokes) {
    std::vector<std::size_t> on;
    for (std::size_t k = 0; k < heads.size(); ++k)
      if (heads[k].stem &&
          std::any_of(s.pieces.begin(), s.pieces.end(), [&](const auto& p) { return same_piece(p, *heads[k].stem); }))
        on.push_back(k);
    // With own_piece on, a lone head on a single-piece stroke is kept whatever its height. Other
    // heads must lie within 0.75 unit of the stroke's span.
    const bool own = own_piece && s.pieces.size() == 1 && on.size() == 1;
    std::vector<std::size_t> within;
    for (std::size_t k : on)
      if (own || (heads[k].y >= s.top - 0.75f * unit && heads[k].y <= s.bottom + 0.75f * unit)) within.push_back(k);
    if (within.empty()) continue;
    if (const auto two = second_on_two_stems(heads, within, s.x, unit)) {
      groups.push_back({{two->first}, 0});
      groups.push_back({{two->second}, 1});
      used[two->first] = used[two->second] = true;
      continue;
    }
    StemGroup g;
    g.heads = within;
    for (std::size_t k : within) used[k] = true;
    if (on.size() == 1 && s.pieces.size() == 1) {
      g.direction = heads[on.front()].stem_direction;
    } else {
      std::vector<Head> reached;
      for (std::size_t k : within) reached.push_back(heads[k]);
      g.direction = stroke_direction(reached, s.top, s.bottom, unit).direction;
    }
    groups.push_back(std::move(g));
  }
  for (std::size_t k = 0; k < heads.size(); ++k) {
    if (used[k]) continue;
    const Head& h = heads[k];
    StemGroup g{{k}, std::nullopt};
    // A head with a stem gets here only because it lay too far from its stroke's span, so the
    // direction of its second stem box is preferred over the first.
    if (h.stem) g.direction = h.second_stem_direction ? h.second_stem_direction : h.stem_direction;
    groups.push_back(std::move(g));
  }
  return groups;
}

StemJoinCounts join_staff(music::SymbolStream& stream, const std::vector<Head>& heads, const std::vector<float>* bar_xs,
                          std::vector<HeadMatch>& matches, const config::Step10Options& switches, bool grand_staff,
                          float unit) {
  StemJoinCounts c;
  // The reset comes before the early return, so matches has one entry per symbol even when nothing
  // is joined. The negated test below also catches a NaN unit.
  matches.assign(stream.size(), HeadMatch{});
  c.heads = heads.size();
  c.stemmed = static_cast<std::uint64_t>(
      std::count_if(heads.begin(), heads.end(), [](const Head& h) { return h.stem_direction.has_value(); }));
  if (!(unit > 0.0f) || stream.empty()) return c;
  const std::vector<Slot> slots = pitch_geometry::slots_of(stream, switches.slot_clef_per_half && grand_staff);
  for (const Slot& s : slots) c.notes += s.notes.size();
  const float merge_width = pitch_geometry_thresholds().merge_units * unit;
  std::vector<UnisonPair> pairs;

  for (const pitch_geometry::Pairing& p : pitch_geometry::align_slots(slots, heads, bar_xs, merge_width)) {
    if (!p.slot || !p.heads || p.count == 0) continue;
    const Slot& slot = *p.slot;
    const std::size_t run_start = static_cast<std::size_t>(p.heads - heads.data());
    std::vector<std::vector<std::size_t>> groups = pitch_groups(slot, stream);

    // Wholes printed without a head of their own.
    if (p.count < groups.size()) {
      std::size_t whole_groups = 0;
      for (const auto& g : groups)
        if (std::all_of(g.begin(), g.end(), [&](std::size_t i) { return is_whole_token(stream[i]); })) ++whole_groups;
      // Whole-note groups are dropped only when they account for the surplus exactly. Three groups
      // on two heads with one whole leave two groups to join; with two wholes it is unclear which
      // lacks a head, so none is dropped and the slot is skipped.
      if (whole_groups >= 1 && whole_groups == groups.size() - p.count) {
        std::erase_if(groups, [&](const std::vector<std::size_t>& g) {
          if (!std::all_of(g.begin(), g.end(), [&](std::size_t i) { return is_whole_token(stream[i]); })) return false;
          for (std::size_t i : g) stream[i].stem = music::Stem::none;
          ++c.wholes;
          return true;
        });
      }
    }

    std::vector<std::size_t> taking;  // indices into the run
    if (groups.size() == p.count) {
      for (std::size_t k = 0; k < p.count; ++k) taking.push_back(k);
    } else if (groups.size() < p.count && switches.stem_pitch_once) {
      // Surplus heads may be twins of one another. The thinned list is used only if it matches the
      // number of groups; otherwise taking stays empty and the slot keeps its decoded stems.
      std::vector<std::size_t> once = heads_once(p.heads, p.count, unit);
      if (once.size() == groups.size()) taking = std::move(once);
    }
    if (taking.empty()) continue;
    ++c.columns;
    c.matched += slot.notes.size();

    std::stable_sort(taking.begin(), taking.end(),
                     [&](std::size_t a, std::size_t b) { return p.heads[a].y < p.heads[b].y; });
    // Puts the groups in the same downward order as the heads, so the k-th group belongs to the
    // k-th head. The staff must be compared before the pitch, because a low note of the upper
    // staff can sound below a high note of the lower one. An unreadable pitch sorts as step 0.
    std::stable_sort(groups.begin(), groups.end(), [&](const auto& a, const auto& b) {
      const bool lower_a = stream[a.front()].position == "lower";
      const bool lower_b = stream[b.front()].position == "lower";
      if (lower_a != lower_b) return !lower_a;
      return pitch_step(stream[a.front()].pitch).value_or(0) > pitch_step(stream[b.front()].pitch).value_or(0);
    });
    std::vector<Head> sorted;
    for (std::size_t k : taking) sorted.push_back(p.heads[k]);
    const std::vector<StemGroup> stems = switches.stem_pieces
                                             ? stem_groups_by_stroke(sorted, switches.stem_own_piece, unit)
                                             : stem_groups_by_piece(sorted);
    std::vector<music::Stem> code(sorted.size(), music::Stem::none);
    for (const StemGroup& g : stems)
      for (std::size_t k : g.heads) code[k] = stem_code(g.direction);

    std::size_t lowest = slot.notes.front().symbol, highest = lowest;
    for (const auto& n : slot.notes) {
      lowest = std::min(lowest, n.symbol);
      highest = std::max(highest, n.symbol);
    }
    std::vector<std::size_t> joined_order;
    for (std::size_t k = 0; k < groups.size(); ++k) {
      const std::vector<std::size_t>& g = groups[k];
      const music::Stem head_code = code[k];
      for (std::size_t at = 0; at < g.size(); ++at) {
        // A note alone on its head takes the head's direction. When several share a stemmed head,
        // the first gets up and the second down, whatever direction was read, and any further ones
        // get none.
        music::Stem& stem = stream[g[at]].stem;
        if (g.size() == 1)
          stem = head_code;
        else if (at == 0)
          stem = head_code != music::Stem::none ? music::Stem::up : music::Stem::none;
        else if (at == 1)
          stem = head_code != music::Stem::none ? music::Stem::down : music::Stem::none;
        else
          stem = music::Stem::none;
        if (stem != music::Stem::none) ++c.directed;
        // taking holds indices into the run, so run_start turns them into indices into heads: with
        // run_start 12 and taking {1, 0}, the top group is matched to head 13.
        matches[g[at]] = HeadMatch{run_start + taking[k], true};
        joined_order.push_back(g[at]);
      }
      if (g.size() >= 2) ++c.sharedheads;
      if (g.size() == 2) {
        share_dot(stream, g[0], g[1]);
        pairs.push_back({g[0], g[1], lowest, highest});
      }
    }
    if (sorted.size() > 1) {
      ++c.multi;
      const auto any_head = [&](std::int32_t d) {
        return std::any_of(sorted.begin(), sorted.end(), [&](const Head& h) { return h.stem_direction == d; });
      };
      // opposing looks at the heads' own directions, contradicting below at those of the stem
      // groups, so the two can differ for one slot.
      if (any_head(0) && any_head(1)) ++c.opposing;
      if (!stems.empty()) {
        const auto any_group = [&](std::int32_t d) {
          return std::any_of(stems.begin(), stems.end(), [&](const StemGroup& g) { return g.direction == d; });
        };
        if (any_group(0) && any_group(1)) ++c.contradicting;
        if (stems.size() == 1 && stems.front().direction) ++c.shared;
      }
    }
    const auto [checkable, agreeing] = slot_check(slot, joined_order, sorted);
    if (checkable) ++c.checkable;
    if (agreeing) ++c.agreeing;
  }

  // Copied before either repair, so each unison_voice call receives the stems as the join left
  // them, whatever the stream has become since.
  std::vector<music::Stem> snapshot;
  snapshot.reserve(stream.size());
  for (const music::EncodedSymbol& s : stream) snapshot.push_back(s.stem);
  if (switches.stem_beam_side) turn_to_beam_side(stream, heads, matches);
  if (switches.stem_unison_voice)
    for (const UnisonPair& pair : pairs) unison_voice(stream, heads, matches, snapshot, pair);
  return c;
}

StemJoinResult run(music::SymbolStream stream, const staff::Staff& staff, const config::Step10Options& switches) {
  StemJoinResult r{std::move(stream), {}, {}};
  const std::vector<Head> heads = pitch_geometry::collect_heads(staff);
  r.counts = join_staff(r.stream, heads, pitch_geometry::printed_bar_xs(staff), r.matches, switches, staff.grand_staff,
                        staff.unit);
  beam_counts(r, heads, r.matches, switches.stem_pitch_once, staff.unit);
  // The matched test guards the index, since an unmatched entry holds head 0 even when there are
  // no heads. Symbols without a head have parenthesised set to false, whatever it was before.
  for (std::size_t i = 0; i < std::min(r.matches.size(), r.stream.size()); ++i)
    r.stream[i].parenthesised = r.matches[i].matched && heads[r.matches[i].head].parenthesised;
  return r;
}

std::vector<std::string> log_line(std::size_t staff_index, bool ten_line, const StemJoinCounts& c, bool enabled) {
  if (!enabled) return {};
  return {music::printf_string(
      "stem_join: staff %zu fused %s heads %zu stemmed %zu notes %zu matched %zu directed %zu "
      "columns %zu multi %zu shared %zu opposing %zu contradicting %zu checkable %zu agreeing %zu "
      "sharedheads %zu wholes %zu",
      staff_index, ten_line ? "true" : "false", std::size_t(c.heads), std::size_t(c.stemmed), std::size_t(c.notes),
      std::size_t(c.matched), std::size_t(c.directed), std::size_t(c.columns), std::size_t(c.multi),
      std::size_t(c.shared), std::size_t(c.opposing), std::size_t(c.contradicting), std::size_t(c.checkable),
      std::size_t(c.agreeing), std::size_t(c.sharedheads), std::size_t(c.wholes))};
}

}  // namespace kyv::step10::stem_join
