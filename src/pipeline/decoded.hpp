#pragma once
// A page's raw Step 10 decode, as the decoder produced it, before any
// correction: what the decode dump stores and a run resumed at the decode
// takes instead of decoding.
#include <vector>

#include "music/symbol.hpp"

namespace kyv::pipeline {

struct Decoded {
  std::vector<music::SymbolStream> staff_streams;     // one per decoded staff crop
  std::vector<music::SymbolStream> one_line_streams;  // one per one-line staff
};

}  // namespace kyv::pipeline
