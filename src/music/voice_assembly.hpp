#pragma once
// Voice assembly: the decoded streams of a page's staves become one stream
// per voice slot. Eight system steps make the staves of each system agree on
// their bar lines and measures; the staves of each slot are then joined
// across the systems, with rests where a voice is absent from a system; five
// voice steps tidy the voices. The bars are recorded after every step.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "music/stream_bars.hpp"
#include "music/voice_records.hpp"

namespace kyv::music {

struct VoiceAssembly {
  std::vector<SymbolStream> voices;  // one per voice slot; systems end with "newline"
  bool senza_misura = false;
  std::vector<std::string> messages;
  std::vector<BarSnapshot> passes;  // one per step that ran, named after it
  std::optional<Fraction> bar_length;
  std::vector<VoiceSlot> voice_slots;  // as received
};

// The steps in the order they run; the last two run only with meter changes
// on a page that is not senza misura.
inline constexpr std::array<std::string_view, 14> kVoiceAssemblySteps = {
    "agree_bar_lines_within_systems",
    "restore_key_change_bar_lines",
    "drop_phantom_empty_measures_within_systems",
    "drop_back_to_back_bar_lines_within_systems",
    "drop_blank_notes_from_long_bars_within_systems",
    "fill_blank_measures_within_systems",
    "place_orphaned_cross_staff_halves",
    "fill_blank_staffs_within_systems",
    "assemble_voices",
    "reconcile_decoded_keys_across_voices",
    "fit_lone_whole_rests",
    "remove_duplicated_symbols",
    "repair_voices_against_each_other",
    "settle_overfull_bars_by_onset",
};

// `staves` is read by page staff number; `grand` holds one flag per staff
// (read as two staves decoded as one). Throws std::runtime_error when the
// slots disagree on the system count or name a staff past the streams;
// nothing the streams hold makes it fail.
VoiceAssembly assemble_voices(const std::vector<SymbolStream>& staves, const std::vector<VoiceSlot>& slots,
                              const std::vector<bool>& grand, bool meter_changes, const config::CleanupOptions& cleanup,
                              const config::CleanupDiagnostics& diagnostics, const MeterRules& meter_rules = {});

// Where a system's last bar already holds `bar_length` or more and no bar line
// closes it, a bar line is put before its "newline": the next system begins a
// bar of its own. A shorter last bar runs on into the next system, as a bar
// broken across a line does. Nothing happens for a bar length of 0 or less, or
// in a voice whose time signatures are not all one. Returns the bar lines put.
std::size_t close_full_bars_at_system_ends(SymbolStream& voice, const Fraction& bar_length);

// The bars of each slot's staff in each system, after a system step.
void record_pass(std::vector<BarSnapshot>& passes, std::string name, const std::vector<SymbolStream>& staves,
                 const std::vector<VoiceSlot>& slots);

// The staves that the slots name for system s, in slot order; none when one
// of them is no index of the streams.
std::optional<std::vector<std::size_t>> staves_of_system(const std::vector<VoiceSlot>& slots, std::size_t system,
                                                         std::size_t stream_count);

}  // namespace kyv::music
