/*
 * Bar snapshots are tested against a fixed set of musical rules, and the findings are then
 * followed from pass to pass. Each snapshot yields its own sorted findings; reduced to keys, these
 * are compared with the previous snapshot's keys to count what stands, opened and closed. The last
 * snapshot alone supplies the meters, the bar counts and the standing list. The report is finally
 * written out as JSON, with counts matched to names by their position in kInvariantNames.
 */
#include "step10/tracks/invariants.hpp"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "core/median.hpp"

namespace kyv::step10 {

namespace {

using Rows = std::vector<std::vector<std::optional<music::StreamBars>>>;
using Key =
    std::tuple<std::string, std::uint64_t, std::uint64_t, std::optional<std::uint64_t>, std::optional<std::uint64_t>>;

// The found and expected texts stay out of the key, so a finding keeps its identity when only its
// numbers change. A voice with 6 bars against 5 in one pass and 7 against 5 in the next still has
// the same standing finding, neither closed nor opened.
Key key_of(const InvariantFinding& f) { return {f.invariant, f.system, f.voice, f.bar, f.other}; }

// A bar that counts for the meter: it holds a note or rest, or a bar line.
struct SectionBar {
  // These are indices into the unfiltered row, so a finding names the bar's place in the snapshot
  // even when earlier bars were skipped.
  std::uint64_t system = 0;
  std::uint64_t bar = 0;
  std::size_t section = 0;
  const music::StreamBar* summary = nullptr;
};

// Numbers the sections of one voice across all its systems, so a section may run over a system's
// end. The results point into the row, which must outlive them and stay unchanged.
std::vector<SectionBar> section_bars(const std::vector<std::optional<music::StreamBars>>& row) {
  std::vector<SectionBar> out;
  std::size_t section = 0;
  for (std::size_t m = 0; m < row.size(); ++m) {
    if (!row[m]) continue;
    for (std::size_t k = 0; k < row[m]->size(); ++k) {
      const music::StreamBar& b = (*row[m])[k];
      if (!b.has_notes && !b.has_bar_line) continue;
      // A time signature on the first counted bar opens no new section, as section 0 has already
      // begun; otherwise section 0 would be empty.
      if (!out.empty() && b.has_time_signature) ++section;
      out.push_back({m, k, section, &b});
    }
  }
  return out;
}

std::vector<std::optional<Fraction>> meters_of(const std::vector<SectionBar>& bars) {
  if (bars.empty()) return {};
  // Section numbers never fall along the list, so the last bar carries the highest one. This also
  // needs the check for an empty list above.
  std::vector<std::vector<Fraction>> lengths(bars.back().section + 1);
  for (const SectionBar& b : bars)
    if (b.summary->length > Fraction(0)) lengths[b.section].push_back(b.summary->length);
  std::vector<std::optional<Fraction>> out;
  // The meter is inferred from the bars and not read from the time signature: lengths 3/4, 4/4 and
  // 4/4 give 4/4. A section with only zero lengths keeps an empty place, so that section numbers
  // still index the result.
  for (std::vector<Fraction>& l : lengths) {
    if (l.empty()) {
      out.emplace_back();
      continue;
    }
    out.emplace_back(upper_median(std::move(l)));
  }
  return out;
}

// Only the system index is checked; the voice must be a valid row. Null stands for both a row that
// is too short and a system in which the voice has no entry.
const std::optional<music::StreamBars>* entry_at(const Rows& rows, std::size_t voice, std::size_t system) {
  if (system >= rows[voice].size() || !rows[voice][system]) return nullptr;
  return &rows[voice][system];
}

// Out-of-range voices or systems and empty slots all count as not shared, so with no tracks at all
// every pair of voices is compared.
bool share_staff(const TracksAssignment& tracks, std::size_t a, std::size_t b, std::size_t system) {
  if (a >= tracks.size() || b >= tracks.size()) return false;
  if (system >= tracks[a].size() || system >= tracks[b].size()) return false;
  return tracks[a][system] && tracks[b][system] && *tracks[a][system] == *tracks[b][system];
}

// Any name other than the first three falls through to the last count, so a new invariant needs
// its own branch here as well as in count_at.
std::uint64_t& count_of(InvariantCounts& c, const std::string& invariant) {
  if (invariant == kInvariantNames[0]) return c.bars_agree_in_system;
  if (invariant == kInvariantNames[1]) return c.final_bar_line_ends_the_system;
  if (invariant == kInvariantNames[2]) return c.bar_fills_meter;
  return c.note_in_one_staff;
}

// The array must list the counts in the order of kInvariantNames, since callers use one index for
// both.
std::uint64_t count_at(const InvariantCounts& c, std::size_t i) {
  const std::array<std::uint64_t, 4> all = {c.bars_agree_in_system, c.final_bar_line_ends_the_system, c.bar_fills_meter,
                                            c.note_in_one_staff};
  return all[i];
}

nlohmann::json counts_json(const InvariantCounts& c) {
  nlohmann::json out = nlohmann::json::object();
  for (std::size_t i = 0; i < kInvariantNames.size(); ++i) out[kInvariantNames[i]] = count_at(c, i);
  return out;
}

nlohmann::json optional_json(const std::optional<std::uint64_t>& v) { return v ? nlohmann::json(*v) : nullptr; }

nlohmann::json fraction_json(const std::optional<Fraction>& f) {
  return f ? nlohmann::json(fraction_with_slash(*f)) : nlohmann::json(nullptr);
}

}  // namespace

std::vector<std::vector<std::optional<Fraction>>> section_meters(const Rows& rows) {
  std::vector<std::vector<std::optional<Fraction>>> out;
  out.reserve(rows.size());
  for (const auto& row : rows) out.push_back(meters_of(section_bars(row)));
  return out;
}

std::vector<InvariantFinding> invariants_of_snapshot(const music::BarSnapshot& snapshot, bool senza_misura,
                                                     const TracksAssignment& tracks) {
  const Rows& rows = snapshot.rows;
  std::vector<InvariantFinding> out;
  // The first row sets how many systems are visited; shorter rows are handled by entry_at, but
  // systems beyond the first row's end would be passed over here.
  const std::size_t systems = rows.empty() ? 0 : rows.front().size();
  for (std::size_t m = 0; m < systems; ++m) {
    // Bar counts agree: the count most voices hold, the smaller on a tie.
    std::vector<std::pair<std::size_t, std::size_t>> counts;  // voice, bars
    for (std::size_t i = 0; i < rows.size(); ++i)
      if (const auto* e = entry_at(rows, i, m)) counts.emplace_back(i, (*e)->size());
    // One voice alone has nothing to disagree with.
    if (counts.size() >= 2) {
      std::map<std::size_t, std::size_t> votes;
      for (const auto& [voice, n] : counts) ++votes[n];
      // The map runs from small to large and only a strictly greater vote replaces the choice.
      // Counts 5, 5, 6, 6 therefore expect 5 and report both voices with 6, while 5, 6, 6 expects
      // 6.
      std::size_t expected = votes.begin()->first;
      for (const auto& [n, v] : votes)
        if (v > votes[expected]) expected = n;
      for (const auto& [voice, n] : counts)
        if (n != expected)
          out.push_back(
              {kInvariantNames[0], m, voice, std::nullopt, std::nullopt, std::to_string(n), std::to_string(expected)});
    }

    // Nothing sounds after a voice's final bar line in the system.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto* e = entry_at(rows, i, m);
      if (e == nullptr) continue;
      const music::StreamBars& bars = **e;
      const auto final =
          std::find_if(bars.begin(), bars.end(), [](const music::StreamBar& b) { return b.bold_double_end; });
      // Without a bold double end, or with it on the last bar, there is nothing after it to test.
      // The bar reported below is the zero-based one following the final bar: a final bar at index
      // 2 gives bar 3, even if the notes come later still.
      if (final == bars.end() || final + 1 == bars.end()) continue;
      const auto later = std::count_if(final + 1, bars.end(), [](const music::StreamBar& b) { return b.has_notes; });
      if (later > 0)
        out.push_back({kInvariantNames[1], m, i, std::uint64_t(final - bars.begin() + 1), std::nullopt,
                       std::to_string(later), "0"});
    }

    // Two voices on different staves never read the same bar of three or more notes.
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const auto* a = entry_at(rows, i, m);
      if (a == nullptr) continue;
      for (std::size_t j = i + 1; j < rows.size(); ++j) {
        const auto* b = entry_at(rows, j, m);
        // Voices seated on one staff read the same stream, so their equal bars are expected and
        // are not findings.
        if (b == nullptr || share_staff(tracks, i, j, m)) continue;
        // Bars are paired by index, so when the voices differ in length the surplus bars of the
        // longer one are not compared.
        const std::size_t n = std::min((*a)->size(), (*b)->size());
        for (std::size_t k = 0; k < n; ++k) {
          const std::vector<std::string>& keys = (**a)[k].note_keys;
          if (keys.size() >= 3 && keys == (**b)[k].note_keys)
            out.push_back({kInvariantNames[3], m, i, k, j, std::to_string(keys.size()), "0"});
        }
      }
    }
  }

  // Without measured time no bar has a length to fill, so this test is left out altogether.
  if (!senza_misura) {
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const std::vector<SectionBar> bars = section_bars(rows[i]);
      const std::vector<std::optional<Fraction>> meters = meters_of(bars);
      for (std::size_t r = 0; r < bars.size(); ++r) {
        const std::optional<Fraction>& meter = meters[bars[r].section];
        if (!meter) continue;
        const Fraction& length = bars[r].summary->length;
        // The edges are the first and last counted bars of the voice on the page, not of each
        // system or section. They may be short, as an upbeat is, but not too long: under 4/4 an
        // edge bar of 1/4 passes and one of 5/4 is reported, while an inner bar of 3/4 is reported
        // too.
        const bool edge = r == 0 || r + 1 == bars.size();
        if (edge ? length > *meter : length != *meter)
          out.push_back({kInvariantNames[2], bars[r].system, i, bars[r].bar, std::nullopt, fraction_with_slash(length),
                         fraction_with_slash(*meter)});
      }
    }
  }

  // Comparing all the fields makes the order depend on the findings alone and not on the sequence
  // of the tests above.
  std::sort(out.begin(), out.end(), [](const InvariantFinding& a, const InvariantFinding& b) {
    return std::tie(a.invariant, a.system, a.voice, a.bar, a.other, a.found, a.expected) <
           std::tie(b.invariant, b.system, b.voice, b.bar, b.other, b.found, b.expected);
  });
  return out;
}

InvariantsReport check_invariants(const std::vector<music::BarSnapshot>& snapshots,
                                  const std::optional<Fraction>& page_meter, const TracksAssignment& tracks,
                                  bool senza_misura) {
  InvariantsReport report;
  report.page_meter = page_meter;
  report.senza_misura = senza_misura;
  // The code below uses the last snapshot, so an empty list must return here, with just the page
  // meter and the flag set.
  if (snapshots.empty()) return report;

  const Rows& last_rows = snapshots.back().rows;
  report.meters = section_meters(last_rows);
  for (const auto& row : last_rows) {
    std::vector<std::uint64_t>& counts = report.bars.emplace_back();
    // A voice missing from a system is written as 0, the same as one that is present with no bars.
    for (const auto& entry : row) counts.push_back(entry ? entry->size() : 0);
  }

  std::vector<std::vector<InvariantFinding>> findings;
  std::vector<std::set<Key>> keys;
  // All key sets are built first, because the later steps look at neighbouring passes and walk
  // back over several of them.
  for (const music::BarSnapshot& s : snapshots) {
    findings.push_back(invariants_of_snapshot(s, senza_misura, tracks));
    std::set<Key>& set = keys.emplace_back();
    for (const InvariantFinding& f : findings.back()) set.insert(key_of(f));
  }

  // The first pass opens everything it finds and closes nothing. From then on standing equals the
  // previous standing plus opened minus closed: 3 keys, of which 1 vanishes while 2 appear, leave
  // 4.
  for (std::size_t p = 0; p < snapshots.size(); ++p) {
    PassSummary& summary = report.passes.emplace_back();
    summary.pass = snapshots[p].label;
    for (const Key& k : keys[p]) {
      ++count_of(summary.standing, std::get<0>(k));
      if (p == 0 || !keys[p - 1].contains(k)) ++count_of(summary.opened, std::get<0>(k));
    }
    if (p > 0)
      for (const Key& k : keys[p - 1])
        if (!keys[p].contains(k)) ++count_of(summary.closed, std::get<0>(k));
  }

  const std::size_t last = snapshots.size() - 1;
  for (const InvariantFinding& f : findings[last]) {
    const Key k = key_of(f);
    // Walks back only while the key is present without a gap. A finding seen in passes 0, 2 and 3
    // stands since pass 2, because pass 1 had closed it.
    std::size_t since = last;
    while (since > 0 && keys[since - 1].contains(k)) --since;
    report.standing.push_back({f, snapshots[since].label});
  }
  return report;
}

// Findings already in the first snapshot count as opened by it, so its label can be the answer. An
// invariant that no pass opened stays empty and becomes null in the JSON.
std::array<std::optional<std::string>, 4> first_broken_by(const InvariantsReport& report) {
  std::array<std::optional<std::string>, 4> out;
  for (std::size_t i = 0; i < out.size(); ++i)
    for (const PassSummary& p : report.passes)
      if (count_at(p.opened, i) > 0) {
        out[i] = p.pass;
        break;
      }
  return out;
}

std::string invariants_json(const InvariantsReport& report) {
  // The library's default object type sorts its keys, so the order of the assignments below does
  // not affect the text.
  nlohmann::json doc = nlohmann::json::object();
  doc["bars"] = report.bars;

  nlohmann::json broken = nlohmann::json::object();
  const auto first = first_broken_by(report);
  for (std::size_t i = 0; i < first.size(); ++i)
    broken[kInvariantNames[i]] = first[i] ? nlohmann::json(*first[i]) : nlohmann::json(nullptr);
  doc["first_broken_by"] = std::move(broken);

  nlohmann::json meters = nlohmann::json::array();
  for (const auto& voice : report.meters) {
    nlohmann::json row = nlohmann::json::array();
    for (const auto& m : voice) row.push_back(fraction_json(m));
    meters.push_back(std::move(row));
  }
  doc["meters"] = std::move(meters);
  doc["page_meter"] = fraction_json(report.page_meter);

  nlohmann::json passes = nlohmann::json::array();
  // Each inner list is a pair that begins with a string, which makes the library build an object
  // from them and not an array.
  for (const PassSummary& p : report.passes)
    passes.push_back({{"pass", p.pass},
                      {"standing", counts_json(p.standing)},
                      {"opened", counts_json(p.opened)},
                      {"closed", counts_json(p.closed)}});
  doc["passes"] = std::move(passes);
  doc["senza_misura"] = report.senza_misura;

  nlohmann::json standing = nlohmann::json::array();
  for (const StandingFinding& s : report.standing)
    standing.push_back({{"invariant", s.finding.invariant},
                        {"system", s.finding.system},
                        {"voice", s.finding.voice},
                        {"bar", optional_json(s.finding.bar)},
                        {"other", optional_json(s.finding.other)},
                        {"found", s.finding.found},
                        {"expected", s.finding.expected},
                        {"since", s.since}});
  doc["standing"] = std::move(standing);
  return doc.dump(2) + "\n";
}

}  // namespace kyv::step10
