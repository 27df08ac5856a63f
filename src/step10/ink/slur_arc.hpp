#pragma once
// A slur stop with no start before it on its staff: the curve's thin end is
// looked for just above the stop chord (failing that, below it) and traced
// leftwards; long and bowed enough and landing on an earlier chord, it gives
// that chord's first note "slurStart".
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/point.hpp"
#include "step10/base/chain_types.hpp"
#include "step10/base/mark_tokens.hpp"
#include "step10/ink/slur_arc_enums.hpp"

namespace kyv::step10::slur_arc {

struct SlurArcConstants {
  float ink_threshold = 0.0f, seed_near_units = 0.0f, seed_far_units = 0.0f, seed_left_units = 0.0f,
        seed_right_units = 0.0f, thin_units = 0.0f, thick_units = 0.0f, bridge_units = 0.0f, gap_units = 0.0f,
        min_span_units = 0.0f, min_bulge_units = 0.0f, land_units = 0.0f;
};
const SlurArcConstants& load_slur_arc_constants();

struct ArcReading {
  bool found = false;
  float span = 0.0f;   // u
  float bulge = 0.0f;  // u
  std::optional<std::size_t> landing;
};

using IsInk = std::function<bool(std::int64_t x, std::int64_t y)>;
using ArcPath = std::vector<Point>;

std::vector<std::size_t> orphan_stops(const music::SymbolStream& stream, const std::vector<tenuto::ChordGroup>& chords);
std::optional<ArcPath> trace_arc(const IsInk& is_ink, bool above, float x, float y, float u);
std::pair<float, float> arc_span_bulge(const ArcPath& path, bool above, float u);
ArcVerdict arc_verdict(const ArcReading& reading);

struct StreamLines {
  music::SymbolStream stream;
  std::vector<std::string> lines;
};
StreamLines correct_stream(music::SymbolStream stream, const std::vector<tenuto::ChordGroup>& chords, float u,
                           const PageImage& page);

StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled);

}  // namespace kyv::step10::slur_arc
