#pragma once
// The records the correction chain's ink re-reads share: the page's streams,
// systems and image, and a rule's streams with its log lines. A leaf, so that
// each rule's header can use them while the chain includes every rule.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"

namespace kyv::step10 {

using Streams = std::vector<music::SymbolStream>;
using Systems = std::vector<staff::MultiStaff>;
using PageImage = Array3<std::uint8_t>;
using PageMeter = std::optional<music::Fraction>;

struct StreamsAndLines {
  Streams streams;
  std::vector<std::string> log_lines;
};

}  // namespace kyv::step10
