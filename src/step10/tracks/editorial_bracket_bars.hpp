#pragma once
// An editor's square bracket round a passage of one staff: its upright reads
// like a bar line, and the decoder sometimes takes it for one. A bracketed
// staff with one measure more than the plain staves of its system loses that
// bar line where exactly one pair of its neighbouring measures joins to the
// length the plain staves agree on.

#include <string>
#include <vector>

#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/tracks/tracks.hpp"

namespace kyv::step10 {

struct BracketBarsDropped {
  std::vector<music::SymbolStream> streams;
  std::vector<std::string> messages;  // only with the debug flag
};

// `systems` as the page decode reads them (one-line staves left out) and
// `streams` by their page staff index; the number of systems is the first
// track's.
BracketBarsDropped drop_editorial_bracket_bars(std::vector<music::SymbolStream> streams,
                                               const std::vector<staff::MultiStaff>& systems,
                                               const TracksAssignment& tracks, bool debug);

}  // namespace kyv::step10
