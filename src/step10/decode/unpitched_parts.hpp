#pragma once
// The page's unpitched parts: which one-line staves of successive systems
// form one part, where each part stands among the pitched parts, what it
// plays system by system (poured into the bars of the pitched part it stands
// by, silent systems given bars of rests) and whether a brace or a bracket
// groups it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "music/timeline.hpp"
#include "music/voice_assembly.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

// The one-line staves of one system that holds a staff of another kind.
struct SystemPercRange {
  std::size_t first = 0;  // one-line ordinal of its first one-line staff
  std::size_t count = 0;
  friend bool operator==(const SystemPercRange&, const SystemPercRange&) = default;
};

// Per part, per attached system: an index among the one-line staves of the
// attached systems.
using PercPartPlan = std::vector<music::VoiceSlot>;
// Per part, per attached system: a one-line ordinal.
using ResolvedPart = std::vector<std::optional<std::size_t>>;

struct UnpitchedParts {
  std::vector<music::SymbolStream> streams;  // systems separated by "newline" symbols
  // The pitched part each stands directly above; the pitched part count for below them all.
  std::vector<std::size_t> placements;
  std::vector<std::string> connectors;                   // "brace", "bracket" or ""
  std::vector<std::optional<std::size_t>> stream_parts;  // per one-line staff; only with a plan
};

UnpitchedParts unpitched_parts(const std::vector<staff::MultiStaff>& systems,
                               const std::vector<music::SymbolStream>& unpitched,
                               const std::vector<music::SymbolStream>& part_streams,
                               const std::vector<music::VoiceSlot>& tracks, const PercPartPlan& plan, bool perc_debug);

std::vector<SystemPercRange> attached_systems(const std::vector<staff::MultiStaff>& systems, bool log);
std::vector<ResolvedPart> resolve_parts(const std::vector<SystemPercRange>& ranges, const PercPartPlan& plan,
                                        std::size_t default_count);
std::vector<music::SymbolStream> split_at_newlines(const music::SymbolStream& stream);
music::Fraction typical_bar_length(const std::vector<music::SymbolStream>& segments);

// What carries from one system of a part to the next.
struct PartContext {
  bool open_bar = false;
  music::Fraction typical{1};
  music::SymbolStream out;
};
// Appends one system's share of the part: `stream` poured into the bars of
// `segment`, or bars of rests when the part is silent there.
void system_part_stream(PartContext& context, const music::SymbolStream* stream, const music::SymbolStream* segment);
music::SymbolStream rebar_to(const music::SymbolStream& stream, const std::vector<music::TimedSymbol>& bars);

bool is_common_bar_length(std::int64_t numerator, std::int64_t denominator);
music::Fraction bar_length_or(const music::TimedSymbol& bar, music::Fraction fallback);

}  // namespace kyv::step10
