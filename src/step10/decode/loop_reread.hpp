#pragma once
// A staff whose first reading repeats a meter, key or clef sign more than
// twice in a row has lost its place in the token loop: the loop stood on one
// sign and swallowed the notes after it. Such a staff is read again from the
// page moved a pixel to either side, and a reading without the loop takes the
// first one's place.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/context.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::step10 {

// More signs of one family than this in a row is a loop: a staff prints at
// most a courtesy sign beside the new one.
inline constexpr std::size_t kMostSignsInRow = 2;

// The longest run of meter, of key or of clef symbols standing one after
// another in the stream.
std::size_t longest_sign_run(const music::SymbolStream& stream);
bool reads_sign_loop(const music::SymbolStream& stream);

// The page moved by `dx` columns (positive: to the right), the columns it
// leaves filled from its edge.
Array3<std::uint8_t> shifted_columns(const Array3<std::uint8_t>& page, int dx);

// A staff (page staff index) cut from a page moved by shifted_columns and
// prepared for the decoder as the page's own crops are.
Array2<std::uint8_t> moved_staff_crop(const Array3<std::uint8_t>& moved, const std::vector<staff::MultiStaff>& systems,
                                      std::size_t staff, const Step10Context& context);

struct LoopReading {
  music::SymbolStream stream;
  std::optional<StaffDecoder::Kept> kept;  // when the re-asks keep readings
};
// A staff (page staff index) read again from the page moved by dx columns.
using ShiftedRead = std::function<LoopReading(std::size_t staff, int dx)>;

// The page moves a staff read again tries in turn.
inline constexpr int kLoopShifts[] = {1, -1};

// Every looped staff read again at each shift until a reading holds no loop;
// that one replaces the stream (and its kept record, when `kept` holds one
// per staff). One "sign_loop: " line per looped staff, in staff order.
std::vector<std::string> reread_looped_staves(std::vector<music::SymbolStream>& streams,
                                              std::vector<std::optional<StaffDecoder::Kept>>& kept,
                                              const ShiftedRead& read);

// The same over a page: the staves read again from `page` moved, each
// through its own crop, on the Step 10 lanes; the lines go to the log.
void reread_looped_staves(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                          const StaffDecoder& decoder, const Step10Context& context,
                          std::vector<music::SymbolStream>& streams,
                          std::vector<std::optional<StaffDecoder::Kept>>& kept);

}  // namespace kyv::step10
