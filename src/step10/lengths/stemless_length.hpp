#pragma once
// The stemless_length rule: a bar made only of stemless quarters that misses
// its meter takes its lengths from the spacing of the heads (the closest
// neighbours an eighth apart, twice that a quarter, the last head what the
// bar has left), when they add up to the bar's target.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "step10/lengths/stemless_length_enums.hpp"

namespace kyv::step10::stemless_length {

struct Head {
  std::string rhythm;
  float x = 0.0f;
  friend bool operator==(const Head&, const Head&) = default;
};

struct Bar {
  std::vector<std::size_t> indices;  // empty unless a stemless bar
  std::vector<Head> heads;
  std::optional<music::Fraction> target;
  friend bool operator==(const Bar&, const Bar&) = default;
};

struct Verdict {
  Rung rung = Rung::unasked;
  std::vector<std::string> rhythms;  // one per head, for spaced only
  friend bool operator==(const Verdict&, const Verdict&) = default;
};

std::vector<Bar> bars(const music::SymbolStream& stream, const std::optional<music::Fraction>& page_meter);
Verdict judge(const Bar& bar);
std::string trace_json(std::size_t bar_index, const Bar& bar, const Verdict& verdict);

struct Result {
  music::SymbolStream stream;
  std::vector<std::string> lines;  // one JSON object per judged bar
};
Result run(music::SymbolStream stream, bool enabled, bool paired, const std::optional<music::Fraction>& page_meter);

// The chain's line for one trace object: "stemless_length: {"staff":…," and
// the object without its opening brace.
std::string staff_line(std::uint64_t staff, const std::string& object);

}  // namespace kyv::step10::stemless_length
