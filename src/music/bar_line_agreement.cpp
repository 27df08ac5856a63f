#include "music/groups.hpp"
#include "music/system_steps.hpp"

namespace kyv::music {

namespace {

// The stream with a bar line at the one place where a measure's notes reach
// the length the other staves agree on for it; none for no place or two.
std::optional<SymbolStream> restored_bar_line(const SymbolStream& stream, const TargetLengths& consensus) {
  std::optional<SymbolStream> repair;
  const std::vector<std::pair<std::size_t, std::size_t>> ranges = bar_ranges(stream);
  for (std::size_t j = 0; j < ranges.size() && j < consensus.size(); ++j) {
    if (!consensus[j]) continue;
    const auto [first, stop] = ranges[j];
    const std::optional<std::size_t> at =
        index_at_time(std::span<const EncodedSymbol>(stream).subspan(first, stop - first), *consensus[j]);
    if (!at) continue;
    if (repair) return std::nullopt;
    repair = stream;
    repair->insert(repair->begin() + std::ptrdiff_t(first + *at), EncodedSymbol("barline"));
  }
  return repair;
}

}  // namespace

std::optional<OddCount> odd_count(const std::vector<std::size_t>& counts,
                                  const std::function<bool(std::size_t own, std::size_t others)>& odd) {
  for (std::size_t k = 0; k < counts.size(); ++k) {
    std::optional<std::size_t> shared;
    bool agree = true;
    for (std::size_t i = 0; i < counts.size() && agree; ++i) {
      if (i == k) continue;
      agree = !shared || *shared == counts[i];
      shared = counts[i];
    }
    if (agree && shared && odd(counts[k], *shared)) return OddCount{k, *shared};
  }
  return std::nullopt;
}

StepResult agree_bar_lines_within_systems(const std::vector<SymbolStream>& staves, const std::vector<VoiceSlot>& slots,
                                          std::size_t systems) {
  StepResult out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present || present->size() < 3) continue;
    MeasureLists measures;
    std::vector<std::size_t> counts;
    for (std::size_t staff : *present) {
      measures.push_back(timed_symbols(out.streams[staff]));
      counts.push_back(measures.back().size());
    }
    // One staff one measure off a count above 0 that all the others read.
    const std::optional<OddCount> odd = odd_count(counts, [](std::size_t own, std::size_t others) {
      return others > 0 && (own == others + 1 || own + 1 == others);
    });
    if (!odd) continue;
    const TargetLengths consensus = common_bar_lengths(measures, {odd->place}, odd->others);
    const std::size_t staff = (*present)[odd->place];
    const bool too_many = counts[odd->place] > odd->others;
    std::optional<SymbolStream> repair =
        too_many ? refit_one_bar_pair(out.streams[staff], consensus) : restored_bar_line(out.streams[staff], consensus);
    if (!repair) continue;
    out.messages.push_back(printf_string("System %zu: staff %zu read %zu measures against %zu — one bar line %s", s,
                                         staff, counts[odd->place], odd->others,
                                         too_many ? "too many; dropped it" : "short; restored it"));
    out.streams[staff] = std::move(*repair);
  }
  return out;
}

}  // namespace kyv::music
