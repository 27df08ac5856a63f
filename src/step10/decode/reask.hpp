#pragma once
// The meter re-ask: bars off their section's meter are asked again with the rhythm
// token the decoder ranked second forced at one step (or two), in one more
// decode of the staff, and the new reading is kept only when it mends
// claimed bars without moving or breaking any other.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/decode/reask_enums.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::step10::reask {

struct Ask {
  std::uint64_t bar = 0;
  std::uint64_t step = 0;
  std::string was;
  std::string rhythm;
  std::int64_t gap = 0;  // thousandths of a logit
  bool two = false;
  friend bool operator==(const Ask&, const Ask&) = default;
};

struct Verdict {
  Rung rung = Rung::kept;
  std::uint64_t mended = 0;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  std::uint64_t bar = 0;
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

struct Record {
  std::uint64_t staff = 0;
  std::vector<Claim> claims;
  std::vector<Ask> asks;
  bool asked = false;
  Verdict verdict;  // only when asked

  // One compact line, keys in ascending byte order, no newline.
  std::string to_json() const;
  friend bool operator==(const Record&, const Record&) = default;
};

// What the re-ask hands back for one staff: its record, and a new stream
// when the verdict kept the new reading.
using StaffResult = std::optional<std::pair<Record, std::optional<music::SymbolStream>>>;

// 1 for "note_", 2 for "rest_" not ending "m", 0 for anything else.
int rhythm_kind(const std::string& token);

std::vector<Ask> reask_staff(const std::vector<Claim>& claims, const std::vector<Bar>& bars,
                             const music::SymbolStream& symbols, const std::vector<std::uint64_t>& indices,
                             const std::vector<StaffDecoder::RunnerUp>& runner_ups, bool two_steps);
// No ask, or the two asks of the best pair of steps that together put the bar
// on its meter.
std::vector<Ask> two_step_asks(std::uint64_t bar, const music::Fraction& expected,
                               const music::SymbolStream& bar_symbols, const std::vector<std::uint64_t>& bar_indices,
                               const std::vector<StaffDecoder::RunnerUp>& runner_ups);
Verdict judge_reading(const std::vector<Bar>& before, const std::vector<Bar>& after, const std::vector<Claim>& claims,
                      bool first_system, bool last_system);

// A reading of rows: one symbol per row that is no sequence marker, with its
// row number (the decoder step) as its index.
struct IndexedReading {
  music::SymbolStream symbols;
  std::vector<std::uint64_t> steps;
};
IndexedReading reading_of_rows(const std::vector<StaffDecoder::TokenRow>& rows);

// The rows of a staff decoded again from its kept context with the given
// rhythm tokens forced.
using ForcedDecode = std::function<std::vector<StaffDecoder::TokenRow>(
    const StaffDecoder::Kept& kept, const std::vector<StaffDecoder::Forced>& forced)>;

// One staff's work: none without a kept record or without a claim. The
// claims are `given` (its system's), or the staff's bars off its own meter.
StaffResult reask_one_staff(std::uint64_t staff, const std::optional<StaffDecoder::Kept>& kept, bool first_system,
                            bool last_system, const ForcedDecode& decode, bool two_steps,
                            const std::optional<std::vector<Claim>>& given = std::nullopt);

}  // namespace kyv::step10::reask

namespace kyv::step10 {

// Every staff's first reading against its meter, the staves worked on in
// parallel; then, in page order on the calling thread, one "reask: " line per
// staff with a record and the streams of kept readings replaced.
void reask_page(const std::vector<staff::MultiStaff>& systems,
                const std::vector<std::optional<StaffDecoder::Kept>>& kept, const reask::ForcedDecode& decode,
                std::vector<music::SymbolStream>& streams, bool two_steps);
void reask_page(const std::vector<staff::MultiStaff>& systems,
                const std::vector<std::optional<StaffDecoder::Kept>>& kept, const StaffDecoder& decoder,
                std::vector<music::SymbolStream>& streams, bool two_steps);

}  // namespace kyv::step10
