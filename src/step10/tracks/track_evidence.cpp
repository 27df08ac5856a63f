/*
 * Layout, clef, label and lyric facts are gathered for each staff unit of a page and used to seat
 * choir voices and soloists. A grand staff yields two units but reads one stream, so units and
 * streams are counted separately. Connector runs give each unit its place in a group, and the
 * seating depends on those places being complete and in order. Seating goes through the systems in
 * page order and may be repeated once, after heads read as soloists have been compared across
 * systems of equal layout. One-line staves get their own records by a separate path.
 */
#include "step10/tracks/track_evidence.hpp"

#include <algorithm>

#include "music/voice_readings.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {
namespace {

// The defaults describe a unit that stands alone.
struct RunPlace {
  std::size_t size = 1;
  std::size_t index = 0;
};

// Maximal stretches of equal non-zero kinds; two neighbouring groups of one
// kind make one run.
std::vector<RunPlace> connector_runs(const std::vector<std::int32_t>& kinds) {
  // Kinds 0, 2, 2, 1 give size and index {1,0}, {2,0}, {2,1}, {1,0}. Zeros are never joined, so
  // two neighbouring units without a connector remain two runs of one.
  std::vector<RunPlace> places(kinds.size());
  for (std::size_t i = 0; i < kinds.size();) {
    std::size_t end = i + 1;
    if (kinds[i] != 0)
      while (end < kinds.size() && kinds[end] == kinds[i]) ++end;
    for (std::size_t k = i; k < end; ++k) places[k] = {end - i, k - i};
    i = end;
  }
  return places;
}

// The clef kind fills the low byte and the singer bits the high one, so neither disturbs the
// other: kind 2 with bits 1 gives 2 + 256 = 258.
std::uint16_t choir_code(const TrackEvidence& r) {
  const std::uint8_t kind = music::clef_kind_of_token(r.clef.value_or(""));
  const std::uint8_t bits = r.label ? music::singer_bits(*r.label) : 0;
  return static_cast<std::uint16_t>(kind | (bits << 8));
}

std::uint8_t clef_kind(const TrackEvidence& r) { return music::clef_kind_of_token(r.clef.value_or("")); }

// The length of the choir run that starts at unit i, or 0.
std::size_t choir_at(const std::vector<TrackEvidence>& system, const std::vector<bool>& sung, std::size_t i) {
  // Only the first unit of a run can start a choir, and the whole run must lie inside the system.
  // One half of a grand staff anywhere in it rejects the run, and at least one unit must be sung.
  const TrackEvidence& head = system[i];
  const std::size_t n = head.run_size;
  if (head.connector != 2 || head.run_index != 0 || n < 2 || i + n > system.size()) return 0;
  bool any_sung = false;
  for (std::size_t k = 0; k < n; ++k) {
    const TrackEvidence& r = system[i + k];
    if (r.connector != 2 || r.run_size != n || r.run_index != k || r.pair) return 0;
    any_sung = any_sung || sung[i + k];
  }
  return any_sung ? n : 0;
}

std::vector<std::uint16_t> codes_of(const std::vector<TrackEvidence>& system, std::size_t from, std::size_t to) {
  std::vector<std::uint16_t> codes;
  for (std::size_t k = from; k < to; ++k) codes.push_back(choir_code(system[k]));
  return codes;
}

// The index u counts units over the whole page, as the label and crop lists do. Lists that end
// early are allowed: the unit then has no label and zero crops.
TrackEvidence unit_record(const staff::Staff& s, std::int32_t connector, RunPlace place,
                          std::optional<std::string> clef, const std::vector<std::optional<std::string>>& labels,
                          const std::vector<std::size_t>& lyric_crops, std::size_t u) {
  TrackEvidence r;
  r.connector = connector;
  r.run_size = place.size;
  r.run_index = place.index;
  r.clef = std::move(clef);
  r.pair = s.grand_staff;
  if (u < labels.size()) r.label = labels[u];
  r.lyric_crops = u < lyric_crops.size() ? lyric_crops[u] : 0;
  r.has_symbols = !s.symbols.empty();
  return r;
}

}  // namespace

// Clef, label, lyrics and symbols are left out on purpose of this comparison, which lets systems
// match when only their readings differ.
bool same_layout(const TrackEvidence& a, const TrackEvidence& b) {
  return a.connector == b.connector && a.run_size == b.run_size && a.run_index == b.run_index && a.pair == b.pair &&
         a.percussion == b.percussion;
}

bool same_shape(const TrackEvidence& a, const TrackEvidence& b) { return same_layout(a, b) && a.clef == b.clef; }

// Passing both end iterators makes systems of different length unequal instead of reading past the
// shorter one.
bool same_shape(const std::vector<TrackEvidence>& a, const std::vector<TrackEvidence>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TrackEvidence& x, const TrackEvidence& y) { return same_shape(x, y); });
}

// A grand staff counts as grouped even where its run size is 1, but a unit without a connector
// never does.
bool grouped(const TrackEvidence& r) { return r.connector != 0 && (r.run_size > 1 || r.pair); }

// The values 1 and 2 are compared as plain numbers in choir_at, sung_units and seat_choirs, so
// they must change together; 0 also keeps a unit from joining a run.
std::int32_t connector_of(const staff::Staff& s) {
  switch (s.connector_kind) {
    case staff::ConnectorKind::brace:
      return 1;
    case staff::ConnectorKind::bracket:
      return 2;
    default:
      return 0;
  }
}

PageEvidence gather_track_evidence(const std::vector<staff::MultiStaff>& systems,
                                   const std::vector<music::SymbolStream>& streams,
                                   const std::vector<std::optional<std::string>>& labels,
                                   const std::vector<std::size_t>& lyric_crops) {
  PageEvidence out;
  // Here u counts units and g staves. A grand staff followed by a single staff takes units 0, 1
  // and 2 but streams 0 and 1.
  std::size_t u = 0;
  std::size_t g = 0;
  // per unit of each system: its stream and half, for the clefs it changes to
  std::vector<std::vector<std::pair<std::size_t, std::string_view>>> halves;
  for (const staff::MultiStaff& system : systems) {
    halves.emplace_back();
    std::vector<std::int32_t> kinds;
    // A grand staff enters its connector twice, so that the places line up with the records;
    // places[records.size()] below relies on this.
    for (const staff::Staff& s : system.staves) kinds.insert(kinds.end(), s.grand_staff ? 2 : 1, connector_of(s));
    const std::vector<RunPlace> places = connector_runs(kinds);
    std::vector<TrackEvidence> records;
    for (const staff::Staff& s : system.staves) {
      std::optional<std::string> upper, lower;
      if (g < streams.size()) {
        upper = first_clef_of_half(streams[g], "upper");
        lower = first_clef_of_half(streams[g], "lower");
      }
      const std::int32_t connector = connector_of(s);
      records.push_back(unit_record(s, connector, places[records.size()], std::move(upper), labels, lyric_crops, u++));
      halves.back().emplace_back(g, "upper");
      if (s.grand_staff) {
        records.push_back(
            unit_record(s, connector, places[records.size()], std::move(lower), labels, lyric_crops, u++));
        halves.back().emplace_back(g, "lower");
      }
      ++g;
    }
    out.push_back(std::move(records));
  }
  // The same staves of a page are the same parts on every system: a staff
  // that opens a later system in another clef than the same staff of the
  // first system, and changes to that clef within the line (a clef changed
  // inside the line before, kept over the line's end), is seated by the
  // first system's clef.
  for (std::size_t s = 1; s < out.size(); ++s) {
    // Units are matched by index with those of the first system, which means something only when
    // both have the same number of units and the same layout.
    if (out[s].size() != out[0].size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < out[s].size() && same; ++i) same = same_layout(out[s][i], out[0][i]);
    if (!same) continue;
    for (std::size_t i = 0; i < out[s].size(); ++i) {
      const std::optional<std::string>& first = out[0][i].clef;
      if (!first || !out[s][i].clef || *out[s][i].clef == *first) continue;
      const auto [stream, half] = halves[s][i];
      if (stream >= streams.size()) continue;
      // Both the clef and the half must match, so a change in the other half of a grand staff does
      // not count. If the first system opens in clef A and this one in clef B, B is replaced only
      // when A occurs somewhere in the same half of this stream.
      const bool changes_back =
          std::any_of(streams[stream].begin(), streams[stream].end(),
                      [&, at = half](const auto& sym) { return sym.rhythm == *first && sym.position == at; });
      if (changes_back) out[s][i].clef = *first;
    }
  }
  return out;
}

// This finds the earliest clef of the half wherever it occurs, even after notes; the position must
// equal the word exactly.
std::optional<std::string> first_clef_of_half(const music::SymbolStream& symbols, std::string_view word) {
  for (const music::EncodedSymbol& s : symbols)
    if (s.rhythm.starts_with("clef") && s.position == word) return s.rhythm;
  return std::nullopt;
}

std::vector<StaffUnits> staff_units_of_system(const std::vector<TrackEvidence>& system) {
  std::vector<StaffUnits> out;
  for (std::size_t k = 0; k < system.size();) {
    // Pair flags 0, 1, 1, 0 give units starting at 0, 1 and 3 with sizes 1, 2 and 1. Taking two at
    // a time keeps adjacent grand staves apart, and a single flagged unit at the end counts as
    // one.
    const bool ten_line = k + 1 < system.size() && system[k].pair && system[k + 1].pair;
    out.push_back({k, ten_line ? 2u : 1u});
    k += ten_line ? 2 : 1;
  }
  return out;
}

std::vector<bool> sung_units(const std::vector<TrackEvidence>& system) {
  const std::uint64_t m = track_slots_thresholds().sung_min_crops;
  std::vector<bool> sung(system.size(), false);
  for (std::size_t i = 0; i < system.size(); ++i) {
    const TrackEvidence& r = system[i];
    // Units without symbols and units under a brace are never sung, whatever lyrics were found
    // near them.
    if (!r.has_symbols || r.connector == 1) continue;
    if (r.connector != 2) {
      sung[i] = r.lyric_crops >= m;
      continue;
    }
    // Under a bracket, one unit with enough lyric crops makes every unit of its run that has
    // symbols sung, since a choir may print its words under one staff only. The two limits keep
    // the range inside the system if a run's place does not fit it.
    const std::size_t from = i - std::min(r.run_index, i);
    const std::size_t to = std::min(system.size(), from + std::max<std::size_t>(r.run_size, 1));
    for (std::size_t k = from; k < to && !sung[i]; ++k) sung[i] = system[k].lyric_crops >= m;
  }
  return sung;
}

namespace {

// The seats of every system; the head of a choir run may be read as a
// soloist only where `soloist_head` allows it, by system and unit (everywhere
// when it is empty).
std::vector<std::vector<Seat>> read_seats(const PageEvidence& evidence, bool soloist_switch, ChoirReading read,
                                          const std::vector<std::vector<bool>>& soloist_head) {
  std::vector<std::vector<Seat>> out;
  // The union of the last choir read is handed to the next reading, also across systems, so the
  // systems must be visited in order.
  std::uint8_t last_union = 0;
  bool choir_read = false;
  for (std::size_t system_index = 0; system_index < evidence.size(); ++system_index) {
    const std::vector<TrackEvidence>& system = evidence[system_index];
    std::vector<Seat> seats(system.size());
    const std::vector<bool> sung = sung_units(system);
    std::optional<std::size_t> first_choir;
    for (std::size_t i = 0; i < system.size();) {
      const std::size_t n = choir_at(system, sung, i);
      if (n == 0) {
        ++i;
        continue;
      }
      std::vector<std::uint8_t> reading;
      std::size_t covered = i;  // the first unit the reading applies to
      const bool head_may_solo = soloist_head.empty() || soloist_head[system_index][i];
      // At least three units are required, so that two remain for the choir once the head is taken
      // as a soloist.
      if (soloist_switch && head_may_solo && sung[i] && n >= 3 && clef_kind(system[i]) == 2 &&
          clef_kind(system[i + 1]) == 0) {
        reading = read(codes_of(system, i + 1, i + n), last_union);
        if (!reading.empty()) {
          seats[i].soloist = 1;
          covered = i + 1;
        }
      }
      // If the reading without the head fails, the full run is tried, with covered still at the
      // head. An empty result here leaves the run's seats at their defaults and last_union as it
      // was.
      if (reading.empty()) reading = read(codes_of(system, i, i + n), last_union);
      if (!reading.empty()) {
        last_union = music::union_of_bits(reading);
        if (!first_choir) first_choir = i;
        for (std::size_t k = 0; k < reading.size() && covered + k < i + n; ++k) seats[covered + k].voices = reading[k];
        choir_read = true;
      }
      i += n;
    }
    // Units before the system's first choir are marked only if they stand alone: members of a
    // longer run and halves of a grand staff get 0.
    if (first_choir && *first_choir > 0)
      for (std::size_t k = 0; k < *first_choir; ++k)
        seats[k].above_choir = system[k].run_size <= 1 && !system[k].pair ? 1 : 0;
    out.push_back(std::move(seats));
  }
  // Systems of one unit are judged after the loop because choir_read may be set by a later system;
  // a solo line at the top of the page is marked even when the choir enters below it.
  if (soloist_switch && choir_read)
    for (std::size_t s = 0; s < evidence.size(); ++s) {
      if (evidence[s].size() != 1) continue;
      const TrackEvidence& r = evidence[s][0];
      if (sung_units(evidence[s])[0] && r.connector == 0 && !r.pair && clef_kind(r) == 2) out[s][0].soloist = 1;
    }
  return out;
}

// The same staves under the same connectors, whatever their clefs.
bool same_layout(const std::vector<TrackEvidence>& a, const std::vector<TrackEvidence>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const TrackEvidence& x, const TrackEvidence& y) { return same_layout(x, y); });
}

}  // namespace

std::vector<std::vector<Seat>> seat_choirs(const PageEvidence& evidence, bool soloist_switch, ChoirReading read) {
  if (read == nullptr) read = music::label_voices_by_cost;
  // An empty veto list lets every suitable head be tried as a soloist in this first reading.
  std::vector<std::vector<Seat>> seats = read_seats(evidence, soloist_switch, read, {});
  if (!soloist_switch) return seats;
  // A choir's head read as a soloist in fewer systems of one layout than
  // read as a singer of the choir is a misread clef, not a soloist: the
  // page prints the same choir there. Each run's head is judged alone.
  std::vector<std::vector<bool>> soloist_head;
  for (const std::vector<TrackEvidence>& system : evidence) soloist_head.emplace_back(system.size(), true);
  bool vetoed = false;
  for (std::size_t s = 0; s < evidence.size(); ++s)
    for (std::size_t i = 0; i < evidence[s].size(); ++i) {
      // Only heads of bracketed runs are judged; a single line marked as a soloist has connector 0
      // and keeps its mark.
      if (seats[s][i].soloist == 0 || evidence[s][i].connector != 2 || evidence[s][i].run_index != 0) continue;
      std::size_t soloists = 0, singers = 0;
      for (std::size_t t = 0; t < evidence.size(); ++t) {
        // The system is compared with itself too, so soloists is at least 1 and a veto needs at
        // least two singers. One soloist against two singers is overruled; one against one stands.
        if (!same_layout(evidence[s], evidence[t])) continue;
        if (seats[t][i].soloist != 0)
          ++soloists;
        else if (seats[t][i].voices != 0)
          ++singers;
      }
      if (singers > soloists) {
        soloist_head[s][i] = false;
        vetoed = true;
      }
    }
  // All vetoes are judged on the first reading, so their order does not matter. The second reading
  // starts afresh because a changed head can alter the union passed on to later choirs.
  return vetoed ? read_seats(evidence, soloist_switch, read, soloist_head) : seats;
}

PageEvidence percussion_evidence(const std::vector<staff::MultiStaff>& all_systems,
                                 const std::vector<std::optional<std::string>>& labels) {
  PageEvidence out;
  // Counts one-line staves over the whole page and so indexes the labels.
  std::size_t k = 0;
  for (const staff::MultiStaff& system : all_systems) {
    const auto one_line = [](const staff::Staff& s) { return s.kind == staff::StaffKind::one_line; };
    const auto n = static_cast<std::size_t>(std::count_if(system.staves.begin(), system.staves.end(), one_line));
    // A system made up of one-line staves alone gets no entry, while one that has other staves
    // gets an entry even if it is empty.
    if (!std::all_of(system.staves.begin(), system.staves.end(), one_line)) {
      std::vector<TrackEvidence> records(n);
      for (std::size_t j = 0; j < n; ++j) {
        records[j].clef = "perc";
        records[j].percussion = true;
        if (k + j < labels.size()) records[j].label = labels[k + j];
      }
      out.push_back(std::move(records));
    }
    // The count advances for systems left out as well. If such a system holds 2 staves, the next
    // system's labels start at index 2.
    k += n;
  }
  return out;
}

}  // namespace kyv::step10
