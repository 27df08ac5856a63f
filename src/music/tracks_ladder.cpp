/*
 * Places each unit on a run of consecutive tracks by walking a ranked list of claims, with the
 * ranking read from an embedded JSON document. build_tracks_ladder turns the document into an
 * order and its inverse, rank, and tracks_ladder keeps the embedded result. assign_tracks pools
 * the claims of all units, sorts them and tries each against the track count, the unit's allowed
 * list and the units placed so far. A placement is never withdrawn for a later claim, so the sort
 * order decides who wins a conflict.
 */
#include "music/tracks_ladder.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "kyv_music_embedded.hpp"

namespace kyv::music {
namespace {

// The place of each word is the number of its Rung: build_tracks_ladder casts the index found here
// to a rung number, so this list and the enum must change together.
constexpr std::array<std::string_view, kRungCount> kRungNames = {"label", "role", "connector", "clef",
                                                                 "sung",  "stem", "carry",     "position"};

std::uint8_t number(Rung r) { return static_cast<std::uint8_t>(r); }

void add_once(std::vector<Rung>& list, Rung r) {
  if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
}

// Stronger first; a strength that is not a number sorts after every other.
bool stronger(float a, float b) {
  // Two NaNs are equal here and NaN loses to every number, which gives std::stable_sort the strict
  // ordering it requires; a bare a > b would make NaN tie with every number.
  if (std::isnan(a)) return false;
  return std::isnan(b) || a > b;
}

std::vector<TrackClaim> pooled_claims(const TrackQuestion& q) {
  std::vector<TrackClaim> pool;
  for (std::size_t u = 0; u < q.units.size(); ++u)
    for (const UnitClaim& c : q.units[u].claims) {
      // Carry claims come from the carry record alone.
      if (c.rung == Rung::carry || number(c.rung) > number(Rung::position)) continue;
      if (!rung_switch(q.switches, c.rung)) continue;
      // Track and offset are unsigned, so track 0 with offset 1 would wrap to a huge start; a run
      // that would begin before track 0 is dropped and leaves no trace in the verdicts.
      if (c.offset > c.track) continue;
      pool.push_back({u, c.track - c.offset, c.rung, c.strength, c.track});
    }
  const TrackCarry& carry = q.carry;
  // Carried tracks count just when same_shape is set and there is one entry per unit, since
  // previous is matched to the units by index alone.
  if (q.switches.carry && carry.same_shape && !carry.previous.empty() && carry.previous.size() == q.units.size())
    for (std::size_t u = 0; u < q.units.size(); ++u)
      if (carry.previous[u]) pool.push_back({u, *carry.previous[u], Rung::carry, 1.0f, *carry.previous[u]});
  return pool;
}

std::size_t width_of(const TrackUnit& unit) { return std::max<std::size_t>(unit.width, 1); }

bool allowed_run(const TrackUnit& unit, std::size_t start, std::size_t width) {
  if (!unit.allowed) return true;
  for (std::size_t t = start; t < start + width; ++t)
    if (std::find(unit.allowed->begin(), unit.allowed->end(), t) == unit.allowed->end()) return false;
  return true;
}

// Staff mode: the placed runs rise in unit order and never overlap.
bool runs_keep_order(const TrackQuestion& q, const std::vector<std::optional<std::size_t>>& placed) {
  std::optional<std::size_t> end;  // one past the previous placed run
  for (std::size_t u = 0; u < placed.size(); ++u) {
    if (!placed[u]) continue;
    // Compares with the nearest placed unit before this one: a run on tracks 0 and 1 gives end 2,
    // so the next may start at 2 or later.
    if (end && *end > *placed[u]) return false;
    end = *placed[u] + width_of(q.units[u]);
  }
  return true;
}

// Column mode: no two timed units on a shared track sound together.
bool columns_apart(const TrackQuestion& q, const std::vector<std::optional<std::size_t>>& placed) {
  for (std::size_t a = 0; a < placed.size(); ++a) {
    if (!placed[a] || !q.units[a].timed) continue;
    for (std::size_t b = a + 1; b < placed.size(); ++b) {
      if (!placed[b] || !q.units[b].timed) continue;
      // Runs are half-open: starts 0 and 1 share a track when the first unit has width 2 (1 < 2),
      // but not when it has width 1.
      const bool share =
          *placed[a] < *placed[b] + width_of(q.units[b]) && *placed[b] < *placed[a] + width_of(q.units[a]);
      if (!share) continue;
      const TrackUnit& x = q.units[a];
      const TrackUnit& y = q.units[b];
      // Units that merely touch in time may share a track: one from 0 to 1/4 and one starting at
      // 1/4 do not clash.
      if (x.onset < y.onset + y.length && y.onset < x.onset + x.length) return false;
    }
  }
  return true;
}

}  // namespace

std::string_view rung_name(Rung rung) { return kRungNames[std::min<std::size_t>(number(rung), 7)]; }

bool rung_switch(const LadderSwitches& s, Rung rung) {
  switch (rung) {
    case Rung::label:
      return s.label;
    case Rung::role:
      return s.role;
    case Rung::connector:
      return s.connector;
    case Rung::clef:
      return s.clef;
    case Rung::sung:
      return s.sung;
    case Rung::stem:
      return s.stem;
    case Rung::carry:
      return s.carry;
    case Rung::position:
      return s.position;
  }
  return false;
}

std::string_view tracks_ladder_json() { return embedded::tracks_json(); }

std::optional<TracksLadder> build_tracks_ladder(std::string_view text, std::string& message) {
  // With exceptions off, malformed text gives a discarded value, which is not an object, so it
  // ends in the same message as a missing order.
  const nlohmann::json doc = nlohmann::json::parse(text, nullptr, false);
  const auto order = [&]() -> const nlohmann::json* {
    if (!doc.is_object()) return nullptr;
    const auto ladder = doc.find("tracks_ladder");
    if (ladder == doc.end() || !ladder->is_object()) return nullptr;
    const auto o = ladder->find("order");
    return o != ladder->end() && o->is_array() ? &*o : nullptr;
  }();
  if (order == nullptr) {
    message = "no tracks_ladder.order";
    return std::nullopt;
  }
  TracksLadder ladder;
  for (const nlohmann::json& entry : *order) {
    std::string name;
    if (entry.is_object()) {
      const auto r = entry.find("rung");
      if (r != entry.end() && r->is_string()) name = r->get<std::string>();
    }
    const auto known = std::find(kRungNames.begin(), kRungNames.end(), name);
    if (name.empty() || known == kRungNames.end()) {
      message = "\"" + name + "\": no such rung";
      return std::nullopt;
    }
    const auto rung = static_cast<std::uint8_t>(known - kRungNames.begin());
    if (std::find(ladder.order.begin(), ladder.order.end(), rung) != ladder.order.end()) {
      message = "\"" + name + "\" is named twice";
      return std::nullopt;
    }
    ladder.order.push_back(rung);
  }
  // Unknown and repeated names have been refused by now, so a count of eight proves that each rung
  // is present.
  if (ladder.order.size() != kRungCount) {
    message = "every rung must be named once";
    return std::nullopt;
  }
  // Inverts the order so the sort can look a place up directly: if it begins with clef (3) and
  // label (0), rank[3] is 0 and rank[0] is 1.
  for (std::size_t i = 0; i < ladder.order.size(); ++i) ladder.rank[ladder.order[i]] = static_cast<std::uint8_t>(i);
  return ladder;
}

const TracksLadder& tracks_ladder() {
  // A throwing initialiser leaves the static unbuilt; the next call tries again.
  static const TracksLadder ladder = [] {
    std::string message;
    std::optional<TracksLadder> built = build_tracks_ladder(std::string(tracks_ladder_json()), message);
    if (!built) throw std::logic_error(std::string(kTracksLadderFile) + ": " + message);
    return *built;
  }();
  return ladder;
}

std::vector<std::string> tracks_ladder_tables_read() {
  (void)tracks_ladder();
  return {"tracks_ladder"};
}

TrackAssignment assign_tracks(const TrackQuestion& question) { return assign_tracks(question, tracks_ladder()); }

TrackAssignment assign_tracks(const TrackQuestion& q, const TracksLadder& ladder) {
  TrackAssignment out;
  out.tracks_of_unit.resize(q.units.size());
  out.verdicts.resize(q.units.size());
  if (q.units.empty() || q.track_count == 0) return out;

  std::vector<TrackClaim> pool = pooled_claims(q);
  std::stable_sort(pool.begin(), pool.end(), [&](const TrackClaim& a, const TrackClaim& b) {
    const std::uint8_t ra = ladder.rank[number(a.rung)], rb = ladder.rank[number(b.rung)];
    if (ra != rb) return ra < rb;
    if (stronger(a.strength, b.strength)) return true;
    if (stronger(b.strength, a.strength)) return false;
    if (a.unit != b.unit) return a.unit < b.unit;
    return a.start < b.start;
  });

  std::vector<std::optional<std::size_t>> placed(q.units.size());
  for (const TrackClaim& c : pool) {
    const TrackUnit& unit = q.units[c.unit];
    const std::size_t w = width_of(unit);
    UnitVerdict& verdict = out.verdicts[c.unit];
    if (const std::optional<std::size_t> s = placed[c.unit]) {
      // With a run from track 2 of width 2, a claim for track 3 agrees and one for track 4 is
      // outranked. The claimed track counts here, not the start it implies.
      add_once(c.track >= *s && c.track < *s + w ? verdict.agreeing : verdict.outranked, c.rung);
      continue;
    }
    if (c.start + w > q.track_count || !allowed_run(unit, c.start, w)) {
      add_once(verdict.outranked, c.rung);
      continue;
    }
    // Placed on trial, because both shape checks look at the whole placement. A refusal takes it
    // back and leaves the unit open, so a weaker claim can still place it.
    placed[c.unit] = c.start;
    if (!(q.columns ? columns_apart(q, placed) : runs_keep_order(q, placed))) {
      placed[c.unit].reset();
      add_once(verdict.outranked, c.rung);
      continue;
    }
    verdict.placed_by = c.rung;
  }
  for (std::size_t u = 0; u < placed.size(); ++u)
    if (placed[u])
      for (std::size_t t = *placed[u]; t < *placed[u] + width_of(q.units[u]); ++t) out.tracks_of_unit[u].push_back(t);
  return out;
}

std::optional<std::size_t> first_track_of_unit(const TrackAssignment& a, std::size_t unit) {
  if (unit >= a.tracks_of_unit.size() || a.tracks_of_unit[unit].empty()) return std::nullopt;
  return a.tracks_of_unit[unit].front();
}

std::size_t placed_unit_count(const TrackAssignment& a) {
  return static_cast<std::size_t>(std::count_if(a.tracks_of_unit.begin(), a.tracks_of_unit.end(),
                                                [](const std::vector<std::size_t>& t) { return !t.empty(); }));
}

}  // namespace kyv::music
