/*
 * Staves marked with an editorial bracket are compared, system by system, with the unmarked staves
 * the tracks seat beside them. The measure count and bar lengths come from the unmarked staves,
 * and a marked stream is replaced only when refitting succeeds. Streams are taken by value, so
 * every early exit hands them back as they stand at that point.
 */
#include "step10/tracks/editorial_bracket_bars.hpp"

#include <algorithm>

#include "music/bar_spans.hpp"
#include "music/groups.hpp"
#include "music/timeline.hpp"

namespace kyv::step10 {

BracketBarsDropped drop_editorial_bracket_bars(std::vector<music::SymbolStream> streams,
                                               const std::vector<staff::MultiStaff>& systems,
                                               const TracksAssignment& tracks, bool debug) {
  BracketBarsDropped out{std::move(streams), {}};
  if (tracks.empty()) return out;
  std::vector<bool> bracketed;
  // Flattening the staves in system order gives each flag the same index as its stream, so a
  // track's slot value can look up both.
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) bracketed.push_back(!s.editorial_bracket_xs.empty());
  if (std::none_of(bracketed.begin(), bracketed.end(), [](bool b) { return b; })) return out;
  const auto is_bracketed = [&](std::size_t s) { return s < bracketed.size() && bracketed[s]; };

  const std::size_t system_count = tracks.front().size();
  for (std::size_t f = 0; f < system_count; ++f) {
    std::vector<std::size_t> listed;
    for (const VoiceSlot& track : tracks)
      if (f < track.size() && track[f] && *track[f] < out.streams.size()) listed.push_back(*track[f]);
    std::vector<std::size_t> skipped;  // places of the bracketed staves in `listed`
    std::vector<std::size_t> plain;
    for (std::size_t k = 0; k < listed.size(); ++k) (is_bracketed(listed[k]) ? skipped : plain).push_back(k);
    // At least two plain staves are needed, so that the measure count rests on agreement and not
    // on one reading.
    if (skipped.empty() || plain.size() < 2) continue;

    music::MeasureLists measures;
    for (const std::size_t s : listed) measures.push_back(music::timed_symbols(out.streams[s]));
    const std::size_t n = measures[plain.front()].size();
    if (n == 0 || std::any_of(plain.begin(), plain.end(), [&](std::size_t k) { return measures[k].size() != n; }))
      continue;
    const music::TargetLengths targets = music::common_bar_lengths(measures, skipped, n);
    for (const std::size_t k : skipped) {
      // With n = 4 only a marked staff of 5 measures is tried; 4 needs nothing, and 6 could not be
      // mended by joining one pair.
      if (measures[k].size() != n + 1) continue;
      const std::size_t v = listed[k];
      std::optional<music::SymbolStream> refit = music::refit_one_bar_pair(out.streams[v], targets);
      if (!refit) continue;
      if (debug)
        out.messages.push_back(music::printf_string(
            "editorial_bracket: system %zu staff %zu read %zu measures against %zu — the bracket's upright is not a "
            "bar line; dropped it",
            f, v, n + 1, n));
      out.streams[v] = std::move(*refit);
    }
  }
  return out;
}

}  // namespace kyv::step10
