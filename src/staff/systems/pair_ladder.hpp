#pragma once
// The pair ladder: which neighbouring five-line staves of each system stand
// in one part (a piano's two hands, a divided choir line), decided rung by
// rung from three facts per staff. The rows and numbers are the document
// "config/domain/pair.json", compiled in; what each rung asks is code.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "staff/base/records.hpp"
#include "staff/systems/pair_ladder_enums.hpp"

namespace kyv::staff {

// The ladder's rungs in the order of their place on it.
// The rung's place on the ladder: its value plus 1.
std::int32_t pair_rung_number(PairRung rung);
// "0165" for octave, "0107" for shape, "0083" for any other value.
std::string pair_rung_adr(PairRung rung);
// "bound by brace", "unbound by octave", ...; "ceiling" for any other value.
std::string pair_verdict_text(PairRung rung, bool fuses);

// One row of the walk or of the refusals.
struct PairLadderRow {
  PairRung rung = PairRung::ceiling;
  std::optional<ConnectorKind> reads;  // none: the row reads no connector
  std::uint64_t halves = 0;            // of a slot's two staves, how many must stand on reads
  std::optional<bool> fuses;           // the row's answer; none for the ceiling and every refusal
  bool operator==(const PairLadderRow&) const = default;
};

struct PairLadder {
  std::vector<PairLadderRow> refusals;
  std::vector<PairLadderRow> walk;
  std::uint64_t ceiling_widest_staves = 0;
  std::uint64_t ceiling_group_staves = 0;
  std::uint64_t shape_group_staves = 0;
};

std::string_view embedded_pair_ladder_json();
inline const std::string_view kPairLadderJson = embedded_pair_ladder_json();
// The embedded text.
std::string_view pair_ladder_text();

// The ladder of a text, validated; none with error set to what is wrong.
std::optional<PairLadder> parse_pair_ladder(std::string_view text, std::string& error);
// The rows of list ("refusals" or "walk") of the "pair_ladder" object.
std::optional<std::vector<PairLadderRow>> read_pair_ladder_rows(const nlohmann::json& ladder, std::string_view list,
                                                                std::string& error);
// Reads constants.<name>.value, an unsigned integer, into out.
bool read_pair_ladder_constant(const nlohmann::json& ladder, std::string_view name, std::uint64_t& out,
                               std::string& error);
// The embedded ladder, parsed on first use; a bad document throws
// std::logic_error "config/domain/pair.json: " and the message.
const PairLadder& loaded_pair_ladder();

// What the ladder reads of one five-line staff.
struct PairFacts {
  ConnectorKind connector = ConnectorKind::none;
  std::int32_t octave_shift = 0;
  bool octave_printed_eight = false;
  bool operator==(const PairFacts&) const = default;
};

// How one pair slot was decided: by which rung (none when no rung spoke),
// which rungs agreed with it and which it overturned.
struct PairDecision {
  std::optional<PairRung> rung;
  std::vector<PairRung> agreed;
  std::vector<PairRung> outranked;
  bool operator==(const PairDecision&) const = default;
};

// Per system of the input, one entry per five-line staff; slot i joins staves
// i and i + 1, and the last slot never fuses.
struct PairLadderResult {
  std::vector<std::vector<bool>> fuse_at;
  std::vector<std::vector<std::optional<PairRung>>> by;
  std::vector<std::vector<PairDecision>> decided;
};

// Width meaning every system, whatever its width.
inline constexpr std::size_t kAnyWidth = std::numeric_limits<std::size_t>::max();

// Per staff position, over the systems of exactly this width: 1 where more
// read brace than bracket, 2 where more read bracket, 0 on a tie. Empty when
// no system has the width; with kAnyWidth as long as the widest system.
std::vector<std::int32_t> width_vote(const std::vector<std::vector<PairFacts>>& systems, std::size_t width);

// The ladder over a page's systems, given as the facts of their five-line staves.
PairLadderResult walk_pair_ladder(const std::vector<std::vector<PairFacts>>& systems, const PairLadder& ladder);
// The same with the embedded ladder.
PairLadderResult run_pair_ladder(const std::vector<std::vector<PairFacts>>& systems);

}  // namespace kyv::staff
