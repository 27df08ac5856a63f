#pragma once
// The senza-misura re-read: where a page printed without a meter has single
// staves that agree on one bar length against their printed grids, a staff
// whose decoder closed fewer bars than its grid prints, and whose length is
// not its cells times that bar, is decoded again one printed cell at a time.
// The readings replace the staff's stream when every cell takes the bar.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/senza/bar_reread.hpp"
#include "step10/base/context.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::step10::senza_reread {

// One single staff's claim for the page's bar: its whole over its cells.
struct BarClaim {
  music::Fraction whole;
  std::size_t cells = 0;
};

// A staff that may be read again cell by cell.
struct RereadCandidate {
  std::size_t staff_index = 0;  // into the page's streams
  staff::Staff staff;
  std::vector<float> split_xs;
  music::Fraction whole;
  std::optional<float> first_head_x;  // the least head x of the staff's whole system
};

// A replaced stream, kept to put back when the page would read metered.
struct SenzaUndo {
  std::size_t staff_index = 0;
  music::SymbolStream stream;
};

// The inner printed bar lines of a system, ascending; none when no staff of
// it carries a printed grid.
std::optional<std::vector<float>> printed_bars_of(const staff::MultiStaff& system);
// The least head x of any staff of the system; none when it has no heads.
std::optional<float> first_head_x_of(const staff::MultiStaff& system);
// The head xs a cell's window is placed by: the staff's own heads and the
// system's least head x, so that every staff's cells start where the
// system's first head does.
std::vector<float> cell_head_xs(const staff::Staff& staff, std::optional<float> first_head_x);
// The total length of a stream.
music::Fraction whole_of(const music::SymbolStream& stream);
// The bar that more than half of the claims give and a single rest can fill.
std::optional<music::Fraction> page_bar_of(const std::vector<BarClaim>& claims);
// The stream's music replaced by its cells' readings, each of which must take
// the bar exactly; the stream's head and its own bar lines (at the same
// moments of the new music) stay.
std::optional<music::SymbolStream> reread_staff(const music::SymbolStream& stream,
                                                const std::vector<music::SymbolStream>& cell_readings,
                                                const music::Fraction& bar);

// The pass over a page's streams: each cell of each candidate staff is read
// through decode; returns the "senza_reread: " lines in order.
std::vector<std::string> reread_page(std::vector<music::SymbolStream>& streams,
                                     const std::vector<staff::MultiStaff>& systems,
                                     const bar_reread::WindowDecode& decode);

// The re-read of the page's staves cell by cell, on the crop page: writes its
// "senza_reread: " lines and replaces the streams it keeps.
void reread_cells(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                  std::vector<music::SymbolStream>& streams, const StaffDecoder& decoder, const Step10Context& context);

}  // namespace kyv::step10::senza_reread
