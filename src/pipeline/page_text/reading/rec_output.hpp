#pragma once
// A recogniser's full output for one crop, as the label re-read scores it.
#include <cstdint>
#include <vector>

namespace kyv::pipeline::page_text {

struct RecOutput {
  std::vector<float> probabilities;  // T x K, time step by time step
  std::uint64_t steps = 0;           // T
  std::uint64_t classes = 0;         // K
};

}  // namespace kyv::pipeline::page_text
