#pragma once
// A staff whose bars still miss their meter after the re-ask, or miss the
// length its system's other staves agree on, is read again from the page
// moved a pixel to either side, and each such bar that a moved reading holds
// at that length, with the same bar lines, takes that reading's notes in
// place of its own. The decoder's reading of a dense bar
// turns on a pixel of where the staff stands (the same system reads
// differently on its page and cut out of it); the bars that already fit
// stay as first read, so a moved reading mends without breaking.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/context.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::step10 {

// A staff (page staff index) read again from the page moved by dx columns.
// Called from several threads at once.
using MovedRead = std::function<music::SymbolStream(std::size_t staff, int dx)>;

// The first reading with each bar it holds off its meter taken from the
// first of the others with as many bars and bar lines that holds that bar at
// the meter; a short first and last bar are forgiven (a pickup and the bar
// completing it). The count of bars taken beside it.
struct SplicedStream {
  music::SymbolStream stream;
  std::size_t taken = 0;
};
SplicedStream splice_fitting_bars(const music::SymbolStream& first, const std::vector<music::SymbolStream>& others);
// The same for the bars `claims` names, each taken when it lasts its claim's
// expected length.
SplicedStream splice_fitting_bars(const music::SymbolStream& first, const std::vector<music::SymbolStream>& others,
                                  const std::vector<reask::Claim>& claims);

// The system claims (reask::system_claims) of one system's streams, each
// staff's own claims forgiving a short first and last bar; with other bar
// lines in its staves, the own claims alone.
std::vector<std::vector<reask::Claim>> system_claims(const std::vector<music::SymbolStream>& staves, bool first_system,
                                                     bool last_system);

// Every staff of `streams` with bars claimed read again at each of the
// sign-loop re-read's shifts and spliced. `system_sizes` gives the staves of
// each system in order (none: each staff a system of its own). One
// "moved_bars: " line per such staff, in staff order.
std::vector<std::string> splice_moved_bars(std::vector<music::SymbolStream>& streams, const MovedRead& read,
                                           const std::vector<std::size_t>& system_sizes = {});

// The same over a page: the staves read again from `page` moved, each
// through its own crop, on the Step 10 lanes; the lines go to the log.
void splice_moved_bars(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                       const StaffDecoder& decoder, const Step10Context& context,
                       std::vector<music::SymbolStream>& streams);

}  // namespace kyv::step10
