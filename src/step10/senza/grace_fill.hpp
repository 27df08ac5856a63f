#pragma once
// Grace notes that fill a bar: where a voice's bar is short of another voice's
// same bar by exactly the value of its grace notes, those were ordinary notes
// read as graces, and they lose their 'G'. The dashed bar-line marks of the
// printed grid follow the grace fill in the score assembly.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "step10/base/chain_types.hpp"
#include "step10/senza/grace_fill_enums.hpp"

namespace kyv::step10 {
namespace grace_fill {

struct BarSlice {
  std::size_t stream = 0;
  std::string voice;  // "upper", "lower", or empty for the whole stream
  std::size_t begin = 0, end = 0;
};

struct GraceBar {
  music::Fraction length;  // graces count nothing, a chord its shortest member
  music::Fraction grace;   // each all-grace group's shortest value, summed
  bool has_grace = false;
};

GraceBar grace_bar(const music::SymbolStream& symbols);
music::Fraction bar_length(const music::SymbolStream& symbols);
music::SymbolStream voice_bar(const music::SymbolStream& stream, const BarSlice& slice);
// None for a bar without notes, with a grace note, or of no length.
std::optional<music::Fraction> witness_length(const music::SymbolStream& symbols);
GraceVerdict grace_verdict(const GraceBar& bar, const std::vector<music::Fraction>& witnesses);

StreamsAndLines run(Streams voices, bool enabled);

}  // namespace grace_fill

namespace dashed_barline {

struct DashedMarks {
  std::vector<bool> inner;  // per inner printed bar line: printed dashed
  bool closing = false;
};

DashedMarks system_marks(const staff::MultiStaff& system);
std::vector<bool> with_closing(const DashedMarks& marks, std::size_t count);
void mark_segment(music::SymbolStream& stream, std::size_t from, std::size_t to, const DashedMarks& marks);
Streams mark_streams(Streams streams, const Systems& systems);

}  // namespace dashed_barline

// After the grace fill: the bar-line symbols of dashed printed bar lines marked.
Streams promote_graces(Streams voices, const Systems& systems);

}  // namespace kyv::step10
