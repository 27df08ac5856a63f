#pragma once
// The ink re-reads that the correction chain and the score assembly call.
// Until each rule is built here it gives the answer that changes nothing:
// streams come back as they went in, with no log lines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/records.hpp"
#include "step10/ink_join.hpp"
#include "step10/note_heads.hpp"
#include "step10/pitch_geometry.hpp"
#include "step10/senza_cut.hpp"
#include "step10/stem_join.hpp"
#include "step10/tracks.hpp"

namespace kyv::step10 {

using Streams = std::vector<music::SymbolStream>;
using Systems = std::vector<staff::MultiStaff>;
using PageImage = Array3<std::uint8_t>;
using PageMeter = std::optional<music::Fraction>;

struct StreamsAndLines {
  Streams streams;
  std::vector<std::string> log_lines;
};

// --- Ink re-reads ----------------------------------------------------------------

StreamsAndLines tenuto_gap_rule(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
namespace tenuto {
StreamsAndLines tenuto_ink(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
}
namespace volta_bracket {
StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
}

// The ink re-reads of the score assembly are in senza_cut.hpp and grace_fill.hpp.

}  // namespace kyv::step10
