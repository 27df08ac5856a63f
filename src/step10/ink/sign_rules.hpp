#pragma once
// The sign rules after lift ink: a whole note's sign looked for further left
// (wide-head sign), a natural read from its two staggered strokes whatever
// the decoder named it (sign shape), and the heads and units they share with
// the sign over a head (ficta).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "step10/base/chain_types.hpp"
#include "step10/ink/sign_rules_enums.hpp"

namespace kyv::step10 {

// The unit a sign rule measures in: the mean over the staff's samples of a
// quarter of the first five lines' span (of lines 6 to 10 for `lower` on a
// sample of ten); the stored unit when no sample holds five lines.
float rule_unit(const staff::Staff& staff, bool lower);

struct PrintedHead {
  float x = 0.0f, y = 0.0f;
  float major = 0.0f;  // the larger side of the head's box, pixels
};
// The staff's note heads in symbol order.
std::vector<PrintedHead> printed_heads(const staff::Staff& staff);
// The head nearest (x, y) by squared distance of those within `reach` of it in
// x and in y (the first on a tie); any head record with `x` and `y`.
template <typename Head>
std::optional<std::size_t> nearest_head(const std::vector<Head>& heads, float x, float y, float reach) {
  std::optional<std::size_t> best;
  float best_d = 0.0f;
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const float dx = heads[i].x - x, dy = heads[i].y - y;
    if (!(std::fabs(dx) <= reach && std::fabs(dy) <= reach)) continue;
    const float d = dx * dx + dy * dy;
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// "#", "b", "N", "##" or "bb".
bool is_sign_lift(std::string_view lift);

// The staves of the systems in page order.
std::vector<const staff::Staff*> page_staves(const Systems& systems);

struct WideHeadConstants {
  float wide_head_units = 0.0f, window_head_units = 0.0f, head_units = 0.0f;
};
const WideHeadConstants& load_wide_head_constants();

StreamsAndLines wide_head_sign(Streams streams, const Systems& systems, const PageImage& page, bool enabled,
                               bool strike_bar_lines);

namespace sign_shape_rule {

struct ShapeConstants {
  float ink_threshold = 0.0f, window_left_units = 0.0f, window_right_units = 0.0f, window_y_units = 0.0f,
        stroke_min_units = 0.0f, stagger_units = 0.0f, natural_min_gap_units = 0.0f, natural_max_gap_units = 0.0f,
        natural_right_rise_units = 0.0f, head_units = 0.0f;
};
const ShapeConstants& load_shape_constants();

// Units from the asked head's centre: negative x left of it, negative y above.
struct ShapeStroke {
  float x = 0.0f, top = 0.0f, bottom = 0.0f;
  bool touches_edge = false;
};

// The window's vertical strokes: columns whose longest ink run (the first on
// a tie) is at least `min_run` pixels, neighbours merged into one stroke.
// mask: one byte per window pixel, row-major; head_x and head_y are the
// origin in window coordinates.
std::vector<ShapeStroke> column_strokes(const std::vector<std::uint8_t>& mask, std::size_t width, std::size_t height,
                                        float head_x, float head_y, float unit, float min_run);
// The strokes of at least the shape rule's minimum run, from the head's centre.
std::vector<ShapeStroke> shape_strokes(const std::vector<std::uint8_t>& mask, std::size_t width, std::size_t height,
                                       float head_x, float head_y, float unit);
ShapeVerdict shape_verdict(const std::vector<ShapeStroke>& strokes);
float natural_middle(const std::vector<ShapeStroke>& strokes);
std::size_t nearest_index(const std::vector<float>& values, float v);

}  // namespace sign_shape_rule

StreamsAndLines sign_shape(Streams streams, const Systems& systems, const PageImage& page, bool enabled,
                           bool nearest_head);

}  // namespace kyv::step10
