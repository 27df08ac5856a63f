#pragma once
// A sharp, flat or natural printed over a note head instead of before it
// (musica ficta) is that note's sign: the one mark standing in the head's
// column just above the staff, read from its vertical strokes.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "step10/base/chain_types.hpp"
#include "step10/base/ink_window.hpp"
#include "step10/ink/ficta_enums.hpp"

namespace kyv::step10 {

struct FictaConstants {
  float ink_threshold = 0.0f, window_x_units = 0.0f, window_up_units = 0.0f, floor_units = 0.0f, head_top_units = 0.0f,
        mark_min_units = 0.0f, centre_units = 0.0f, gap_units = 0.0f, sign_min_height_units = 0.0f,
        sign_max_height_units = 0.0f, sign_min_width_units = 0.0f, sign_max_width_units = 0.0f, stroke_share = 0.0f,
        pair_min_gap_units = 0.0f, pair_max_gap_units = 0.0f, stagger_units = 0.0f, level_units = 0.0f,
        flat_stroke_share = 0.0f, flat_min_width_units = 0.0f, head_units = 0.0f;
};
const FictaConstants& load_ficta_constants();

// Units, from the mark's own left column and top row.
struct FictaStroke {
  float x = 0.0f, top = 0.0f, bottom = 0.0f;
};

struct FictaMark {
  float centre_offset = 0.0f;  // u: right of the head's column
  float gap = 0.0f;            // u: window rows under the mark
  float height = 0.0f, width = 0.0f;
  bool touches_edge = false;
  std::vector<FictaStroke> strokes;
};

// The marks of the window; head_x is the head's centre in page columns.
std::vector<FictaMark> ficta_marks(const PageImage& image, PixelSpan cols, PixelSpan rows, float head_x, float unit);
FictaVerdict ficta_shape(const FictaMark& mark);
FictaVerdict ficta_verdict(const std::vector<FictaMark>& marks);
// The token without every "_"-separated part equal to `part`; "_" when none is left.
std::string drop_token_part(std::string_view token, std::string_view part);

StreamsAndLines ficta(Streams streams, const Systems& systems, const PageImage& page, bool enabled, bool sign_before);

}  // namespace kyv::step10
