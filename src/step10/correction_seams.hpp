#pragma once
// The records the correction chain's ink re-reads share: the page's streams,
// systems and image, and a rule's streams with its log lines. Each rule is
// declared in its own header; the volta bracket's entry is still here.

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

namespace volta_bracket {
StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
}

// The ink re-reads of the score assembly are in senza_cut.hpp and grace_fill.hpp.

}  // namespace kyv::step10
