#pragma once
// Four invariants of decoded music tested on every bar snapshot of a page:
// how many findings stand after each stage, which a stage opened and closed,
// and since which stage each finding of the last one stands. A diagnostic
// only; nothing reads it back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "music/groups.hpp"
#include "music/stream_bars.hpp"
#include "step10/tracks/tracks.hpp"

namespace kyv::step10 {

using music::Fraction;

inline constexpr std::array<const char*, 4> kInvariantNames = {"bars_agree_in_system", "final_bar_line_ends_the_system",
                                                               "bar_fills_meter", "note_in_one_staff"};

struct InvariantFinding {
  std::string invariant;
  std::uint64_t system = 0;
  std::uint64_t voice = 0;
  std::optional<std::uint64_t> bar;    // absent for "bars_agree_in_system"
  std::optional<std::uint64_t> other;  // the second voice of "note_in_one_staff"
  std::string found;
  std::string expected;

  friend bool operator==(const InvariantFinding&, const InvariantFinding&) = default;
};

// One count per invariant, in the order of kInvariantNames.
struct InvariantCounts {
  std::uint64_t bars_agree_in_system = 0;
  std::uint64_t final_bar_line_ends_the_system = 0;
  std::uint64_t bar_fills_meter = 0;
  std::uint64_t note_in_one_staff = 0;

  friend bool operator==(const InvariantCounts&, const InvariantCounts&) = default;
};

struct PassSummary {
  std::string pass;
  InvariantCounts standing;
  InvariantCounts opened;
  InvariantCounts closed;

  friend bool operator==(const PassSummary&, const PassSummary&) = default;
};

struct StandingFinding {
  InvariantFinding finding;
  std::string since;  // the label of the snapshot since which it stands

  friend bool operator==(const StandingFinding&, const StandingFinding&) = default;
};

struct InvariantsReport {
  std::optional<Fraction> page_meter;
  std::vector<std::vector<std::optional<Fraction>>> meters;  // last snapshot: per voice, per meter section
  std::vector<std::vector<std::uint64_t>> bars;              // last snapshot: per voice, per system
  bool senza_misura = false;
  std::vector<PassSummary> passes;
  std::vector<StandingFinding> standing;
};

// Per voice (row), the meter of each of its meter sections; absent for a
// section without a bar of positive length.
std::vector<std::vector<std::optional<Fraction>>> section_meters(
    const std::vector<std::vector<std::optional<music::StreamBars>>>& rows);

// The findings of one snapshot, sorted by invariant, system, voice, bar,
// other, found and expected.
std::vector<InvariantFinding> invariants_of_snapshot(const music::BarSnapshot& snapshot, bool senza_misura,
                                                     const TracksAssignment& tracks);

InvariantsReport check_invariants(const std::vector<music::BarSnapshot>& snapshots,
                                  const std::optional<Fraction>& page_meter, const TracksAssignment& tracks,
                                  bool senza_misura);

// Per invariant (kInvariantNames order), the first pass that opened a finding of it.
std::array<std::optional<std::string>, 4> first_broken_by(const InvariantsReport& report);

// The text of "10_invariants.json": indented by two blanks, keys sorted, one newline at the end.
std::string invariants_json(const InvariantsReport& report);

}  // namespace kyv::step10
