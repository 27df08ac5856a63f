#pragma once
// The re-ask rules the page decode calls. Until the rules are built each
// gives the answer that changes nothing: no re-ask, no marker, no page meter,
// every pair answer the stream as it came, no bar re-read.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/records.hpp"
#include "step10/context.hpp"
#include "step10/staff_decoder.hpp"

namespace kyv::step10 {

// What the pair rules made of one staff.
struct PairAnswer {
  std::vector<std::string> lines;  // in the order the rules wrote them
  music::SymbolStream stream;
  std::vector<std::uint64_t> mended_bars;  // bars the surplus and early-copy rules mended
};

// The meter re-ask: staves whose kept first reading has bars off the meter
// are decoded again with rhythm tokens forced; writes its "reask: " lines
// through the log sink and replaces the streams it mends.
void reask_page(const std::vector<staff::MultiStaff>& systems,
                const std::vector<std::optional<StaffDecoder::Kept>>& kept, const StaffDecoder& decoder,
                std::vector<music::SymbolStream>& streams, bool two_steps);

// The pair re-asks of every staff, one answer per staff for the first
// min(streams, staves) staves, in page staff order.
std::vector<PairAnswer> reask_pairs(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& streams,
                                    const std::optional<music::Fraction>& page_meter, const StaffDecoder& decoder,
                                    const Step10Context& context);

namespace marker_note {

using Marker = std::pair<std::size_t, std::size_t>;  // (pitched chord symbol, the note it binds to)

std::vector<Marker> find_markers(const music::SymbolStream& stream);
std::string record_json(std::size_t staff, const music::SymbolStream& stream, const Marker& marker);
music::SymbolStream bind_markers(music::SymbolStream stream, const std::vector<Marker>& markers);

}  // namespace marker_note

namespace bar_reread {

// The bar re-read of the page's fused braced pairs, on the crop page: writes
// its "bar_reread: " lines and replaces the streams it mends. `pair_marks`
// holds each staff's mended bars from the pair re-asks.
void reread_bars(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                 std::vector<music::SymbolStream>& streams, const std::vector<std::vector<std::uint64_t>>& pair_marks,
                 const StaffDecoder& decoder, const Step10Context& context);

}  // namespace bar_reread
}  // namespace kyv::step10
