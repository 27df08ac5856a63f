#pragma once
// A silent bar in a meter longer than a whole, with one block of ink a staff
// space tall in its stretch of the staff, holds a breve rest: its first rest
// becomes "rest_0" and its other rests go.
#include <cstddef>

#include "step10/base/chain_types.hpp"
#include "step10/ink/breve_rest_enums.hpp"

namespace kyv::step10 {

struct BreveRestConstants {
  float ink_threshold = 0.0f;
  float run_min_units = 0.0f;
  float run_max_units = 0.0f;
  float top_slack_units = 0.0f;
  float block_min_units = 0.0f;
  float block_max_units = 0.0f;
  float band_units = 0.0f;
};
const BreveRestConstants& load_breve_rest_constants();
std::size_t breve_rest_constant_count();

StreamsAndLines breve_rest(Streams streams, const Systems& systems, const PageImage& page, const PageMeter& meter,
                           bool enabled);

}  // namespace kyv::step10
