#pragma once
// The rules of the pair re-ask pass. Each lists its candidates on a fused
// pair's stream against the printed heads, judges one candidate at a time on
// the stream as it then stands, and answers a rung and, when it keeps its
// mend, the new stream. A rule leaves the stream alone on anything it cannot
// settle.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "step10/pairs/pair_columns.hpp"
#include "step10/pairs/pair_model.hpp"

namespace kyv::step10::reask {

using Meter = std::optional<Fraction>;

// --- Short half: a half written with clearly fewer notes than printed heads ---
struct ShortHalf {
  std::size_t bar = 0;
  std::size_t half = 0;
  std::size_t heads = 0;
  std::size_t notes = 0;
  friend bool operator==(const ShortHalf&, const ShortHalf&) = default;
};
std::vector<ShortHalf> short_halves(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols);
// A verdict reached without asking the decoder.
std::optional<std::size_t> check_short_half(const SymbolStream& symbols, const ShortHalf& candidate,
                                            const Meter& meter);
RuleAnswer reask_short_half(const SymbolStream& symbols, const SymbolStream& own, const ShortHalf& candidate,
                            const PairHeads& heads, const Meter& meter);
std::string heads_json(std::size_t staff, const ShortHalf& candidate, std::size_t rung);

// --- Misread half: a half whose notes and printed heads do not pair by step ---
struct MisreadHalf {
  std::size_t bar = 0;
  std::size_t half = 0;
  std::size_t heads = 0;
  std::size_t notes = 0;
  std::size_t mismatch = 0;  // notes and heads of the half's bar that do not pair by step
  friend bool operator==(const MisreadHalf&, const MisreadHalf&) = default;
};
std::vector<MisreadHalf> misread_halves(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols);
RuleAnswer reask_misread_half(const SymbolStream& symbols, const SymbolStream& own, const MisreadHalf& candidate,
                              const PairHeads& heads, const Meter& meter);
std::string misread_json(std::size_t staff, const MisreadHalf& candidate, std::size_t rung);

// --- Off-meter half: a half that misses the page meter its other half keeps ---
// Candidates carry the half's own step mismatch; the own reading replaces the
// bar when it is no farther from the heads and ends on the meter.
std::vector<MisreadHalf> off_meter_halves(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols,
                                          const Meter& meter);
RuleAnswer reask_off_meter_half(const SymbolStream& symbols, const SymbolStream& own, const MisreadHalf& candidate,
                                const PairHeads& heads, const Meter& meter);

// --- Looped notes: one note written three times or more in one column ---
struct Loop {
  std::size_t bar = 0;
  std::size_t half = 0;
  std::size_t group = 0;  // among all groups of the bar
  std::string pitch;
  std::size_t copies = 0;
  friend bool operator==(const Loop&, const Loop&) = default;
};
std::vector<Loop> find_loops(const SymbolStream& symbols);
std::optional<std::size_t> octave_column(const std::vector<ColumnPitches>& columns, std::int32_t step,
                                         std::optional<std::size_t> ordinal, bool own_column);
RuleAnswer mend_loop(const SymbolStream& symbols, const PairHeads& heads, const Loop& loop, const Meter& meter,
                     bool own_column, bool tail_tie);
std::string copies_json(std::size_t staff, const Loop& loop, std::size_t rung);

// --- Loop fill: an unmended loop read as the rest of its half's bar ---
bool loop_took_other_hand(const SymbolStream& symbols, const Loop& loop);
std::vector<std::int32_t> most_printed_column(const std::vector<ColumnPitches>& columns);
RuleAnswer loop_fill(const SymbolStream& symbols, const PairHeads& heads, const Loop& loop, const Meter& meter,
                     const std::optional<SymbolStream>& other);
std::string loop_fill_json(std::size_t staff, const Loop& loop, std::size_t rung);

// --- Surplus notes: one hand's chord written twice, alike ---
struct SurplusCandidate {
  std::size_t bar = 0;
  std::size_t half = 0;
  std::size_t group = 0;
  std::size_t onsets = 0;
  std::size_t columns = 0;
  friend bool operator==(const SurplusCandidate&, const SurplusCandidate&) = default;
};
std::vector<SurplusCandidate> surplus_candidates(const PairHeads& heads, std::size_t bar_count,
                                                 const SymbolStream& symbols, bool grace_switch);
RuleAnswer surplus_rule(const SymbolStream& symbols, const SurplusCandidate& candidate, const Meter& meter);
std::string surplus_record_json(std::size_t staff, const SurplusCandidate& candidate, std::size_t rung);

// --- Early copies: one hand's chord written twice, differently ---
struct EarlyCandidate {
  std::size_t bar = 0;
  std::size_t half = 0;
  std::size_t group = 0;
  std::size_t later = 0;
  std::size_t onsets = 0;
  std::size_t columns = 0;
  bool kind = false;                // false "prints", true "places"
  std::vector<std::size_t> strays;  // positions in the later group
  friend bool operator==(const EarlyCandidate&, const EarlyCandidate&) = default;
};
std::vector<EarlyCandidate> early_candidates(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols,
                                             bool grace_switch, bool early_switch);
RuleAnswer early_rule(const SymbolStream& symbols, const EarlyCandidate& candidate, const Meter& meter,
                      bool longest_last);
std::string early_record_json(std::size_t staff, const EarlyCandidate& candidate, std::size_t rung);

// --- Grace heads: plain notes written at columns of small heads ---
struct GraceCandidate {
  std::size_t bar = 0;
  std::size_t half = 0;
  std::vector<std::size_t> groups;
  friend bool operator==(const GraceCandidate&, const GraceCandidate&) = default;
};
std::vector<GraceCandidate> grace_candidates(const PairHeads& heads, std::size_t bar_count,
                                             const SymbolStream& symbols);
RuleAnswer grace_rule(const SymbolStream& symbols, const GraceCandidate& candidate, const Meter& meter);
std::string grace_record_json(std::size_t staff, const GraceCandidate& candidate, std::size_t rung);
// The grace rule over every candidate of the stream; lines for every verdict
// or, without log_all, for the kept ones only.
std::vector<std::string> grace_head_pass(std::size_t staff, const PairHeads& heads, const Meter& meter,
                                         SymbolStream& stream, bool log_all);

// --- Column joins: lower notes written one onset after their column ---
struct Retime {
  std::size_t group = 0;
  std::string rhythm;
  friend bool operator==(const Retime&, const Retime&) = default;
};
struct JoinCandidate {
  std::size_t bar = 0;
  std::vector<std::size_t> joins;
  std::vector<Retime> retimes;
  friend bool operator==(const JoinCandidate&, const JoinCandidate&) = default;
};
std::optional<Group> lower_plain_notes(const Group& group, bool upper_graces);
bool is_lower_grace_group(const Group& group);
std::vector<JoinCandidate> join_candidates(const PairHeads& heads, std::size_t bar_count, const SymbolStream& symbols,
                                           bool retime);
RuleAnswer join_rule(const SymbolStream& symbols, const JoinCandidate& candidate);
std::string join_record_json(std::size_t staff, const JoinCandidate& candidate, std::size_t rung);

// --- Pair focus: short lower bars read again without their staccato dots ---
struct HalfFocus {
  std::uint64_t groups = 0;
  std::uint64_t columns = 0;
  bool unplaced = false;
  bool octave = false;
  friend bool operator==(const HalfFocus&, const HalfFocus&) = default;
};
struct BarFocus {
  HalfFocus upper;
  HalfFocus lower;
  bool whole = false;
  friend bool operator==(const BarFocus&, const BarFocus&) = default;
};
struct FocusAsk {
  std::uint64_t bar = 0;
  BarFocus focus;
  friend bool operator==(const FocusAsk&, const FocusAsk&) = default;
};
std::string focus_rung_name(std::size_t rung);
std::optional<BarFocus> focus_bar(const PairHeads& heads, const SymbolStream& symbols, std::size_t bar,
                                  const Meter& meter);
HalfFocus half_focus(const PairHeads& heads, const std::vector<bool>& grace_sized, std::size_t bar, const Groups& body,
                     std::size_t half, std::int32_t base_step);
std::vector<FocusAsk> focus_asks(const PairHeads& heads, const SymbolStream& symbols, const Meter& meter);
std::vector<float> focus_dots(const PairHeads& heads, std::size_t bar, const std::vector<float>& dot_xs);
RuleAnswer focus_rule(const SymbolStream& current, const SymbolStream& dotless, std::size_t bar, const PairHeads& heads,
                      const std::vector<float>& dots, const Meter& meter);
SymbolStream mark_staccato(const SymbolStream& symbols, const PairHeads& heads, std::size_t bar,
                           const std::vector<float>& dots);
std::string focus_json(std::size_t staff, const FocusAsk& ask, std::size_t dots, std::size_t rung);

}  // namespace kyv::step10::reask
