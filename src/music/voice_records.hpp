#pragma once
// The records that voice assembly hands its system steps and voice steps.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "music/fraction.hpp"
#include "music/symbol.hpp"

namespace kyv::music {

// One part track of a page: per system, the page staff number of the staff
// that carries it there, or nothing where the voice is absent.
using VoiceSlot = std::vector<std::optional<std::size_t>>;

// What a system step returns: every page staff stream, changed or not, and
// its messages in order.
struct StepResult {
  std::vector<SymbolStream> streams;
  std::vector<std::string> messages;
};

// The meter readings of music/meter.hpp that voice assembly asks, handed in
// so that a test can stand in for them; a rule left empty gives the answer
// that changes nothing (no senza misura, no section medians, no meter).
struct MeterRules {
  std::function<bool(const std::vector<SymbolStream>&)> reads_senza_misura;
  std::function<std::optional<std::vector<Fraction>>(const std::vector<SymbolStream>&)> page_section_medians;
  std::function<Fraction(std::int64_t length_num, std::int64_t length_den, std::int64_t beat_unit)> meter_of_length;
};

}  // namespace kyv::music
