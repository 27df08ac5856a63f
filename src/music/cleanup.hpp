#pragma once
// The voice clean-up driver: one voice stream through the clean-up stages in
// their fixed order, cut into chord groups once on entry and joined once on
// exit.
//
// A stage that throws (a Fraction overflow on corrupt input, a failed
// allocation) is undone: the result holds the voice as it stood before that
// stage, the lines of the stages before it and an error naming the stage;
// the stages after it do not run.

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "music/groups.hpp"

namespace kyv::music {

// The chord-group stages in the order they run; the first four run only with
// measure passes.
inline constexpr std::array<std::string_view, 10> kCleanupStages = {
    "tuplet removal", "triplet respelling",  "system shape",  "thirty-seconds", "duplicate members",
    "hand keys",      "repeated signatures", "slurs as ties", "tremolos",       "key-block accidentals",
};

// Test hook: called at the start of every stage that runs with the stage's
// name and the chord groups it is about to work on; it may edit them or
// throw as the stage itself might.
using CleanupStageHook = std::function<void(std::string_view stage, ChordGroups& groups)>;

// `pickup`: the page's agreed pickup (agreed_pickup), whose tuplets the
// tuplet removal leaves.
StreamWithLines clean_up_voice(SymbolStream stream, bool measure_passes, bool meter_changes,
                               const std::optional<Fraction>& meter, const std::vector<bool>& meter_in_force,
                               const config::CleanupOptions& switches, const config::CleanupDiagnostics& diagnostics,
                               const CleanupStageHook& hook = {}, const std::optional<Fraction>& pickup = std::nullopt);

// Without meter changes, meter or mask.
StreamWithLines clean_up_voice_one_meter(SymbolStream stream, bool measure_passes,
                                         const config::CleanupOptions& switches,
                                         const config::CleanupDiagnostics& diagnostics,
                                         const std::optional<Fraction>& pickup = std::nullopt);
// With meter changes, but no page meter or mask.
StreamWithLines clean_up_voice_free_meter(SymbolStream stream, bool measure_passes,
                                          const config::CleanupOptions& switches,
                                          const config::CleanupDiagnostics& diagnostics,
                                          const std::optional<Fraction>& pickup = std::nullopt);
// With meter changes, the page meter n/d and its meter-in-force mask.
StreamWithLines clean_up_voice_in_meter(SymbolStream stream, bool measure_passes, std::int64_t n, std::int64_t d,
                                        const std::vector<bool>& meter_in_force, const config::CleanupOptions& switches,
                                        const config::CleanupDiagnostics& diagnostics,
                                        const std::optional<Fraction>& pickup = std::nullopt);

}  // namespace kyv::music
