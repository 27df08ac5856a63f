#pragma once
// The pair re-ask pass of the page decode: every fused braced pair (and every
// five-line staff read alone with printed bar lines) checked against the
// heads the page prints, bar by bar, and mended where a rule's conditions all
// hold. Staves run in parallel; their answers come back in staff order.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/base/records.hpp"
#include "step10/base/context.hpp"
#include "step10/decode/staff_decoder.hpp"

namespace kyv::step10 {

// What the pair rules made of one staff.
struct PairAnswer {
  std::vector<std::string> lines;  // in the order the rules wrote them
  music::SymbolStream stream;
  std::vector<std::uint64_t> mended_bars;  // bars the surplus and early-copy rules mended
};

namespace reask {

// The pair's crop without its staccato dots: the erased dots' xs, and the
// decode of that crop.
struct DotlessCrop {
  std::vector<float> dot_xs;
  std::function<music::SymbolStream()> decode;
};

// The decodes one staff's pass may ask for.
struct PairDecodes {
  // One half of the fused staff from its own crop, relabelled to the half;
  // none when the staff does not split into two five-line staves.
  std::function<std::optional<music::SymbolStream>(std::size_t half)> own_half;
  std::function<DotlessCrop()> dotless;
  // Starts own_half(half) beside the caller, so that the readings of both
  // halves, each a crop to prepare and a decode, take the time of one; may
  // be empty.
  std::function<void(std::size_t half)> read_ahead;
};

// The pass for one staff (page staff index `index`); with `focus` the pair
// focus runs last.
PairAnswer pair_pass_staff(const music::SymbolStream& stream, const staff::Staff& staff, std::size_t index,
                           const std::optional<music::Fraction>& page_meter, const config::Step10Options& options,
                           const PairDecodes& decodes, bool focus = true);

}  // namespace reask

// The own readings of the halves of the page's fused staves, each made at
// most once: ahead, on a lane claimed for it, or on the thread that first
// asks for it. A half's reading needs only the page, not the first readings,
// so the lanes those leave idle can make it beforehand. The end waits for
// the readings made ahead; the page, systems, decoder and context must
// outlive it.
class PageHalves {
 public:
  PageHalves(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
             const StaffDecoder& decoder, const Step10Context& context);
  ~PageHalves();
  PageHalves(const PageHalves&) = delete;
  PageHalves& operator=(const PageHalves&) = delete;

  // One half (0 upper, 1 lower) of page staff `staff`; none when it does not
  // split into two five-line staves.
  std::optional<music::SymbolStream> get(std::size_t staff, std::size_t half);
  // Starts that half on a lane of its own; false when it is read already or
  // started, or no lane or thread is free.
  bool start(std::size_t staff, std::size_t half);
  // Starts at most `most` halves of the staves that split, the upper halves
  // in page staff order first; the number started.
  std::size_t read_ahead(std::size_t most);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The pair re-asks of every staff, one answer per staff for the first
// min(streams, staves) staves, in page staff order. The halves come from
// `halves` when given, else are read as the rules ask.
std::vector<PairAnswer> reask_pairs(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                                    const std::vector<music::SymbolStream>& streams,
                                    const std::optional<music::Fraction>& page_meter, const StaffDecoder& decoder,
                                    const Step10Context& context, PageHalves* halves = nullptr);

}  // namespace kyv::step10
