/*
 * Repairs single bars of a reading with the same bars read from the page moved sideways. A claim
 * names a bar by index and the length it ought to have; claims are worked out system by system,
 * then staves with claims are read again at each shift. A bar is taken over only if its length,
 * the length of each half and its printed signs all agree. Bars are paired by index, so readings
 * with a different number of bar lines or bars are refused. The overload taking a page supplies
 * the decoding, the one taking a callback runs the reads in parallel and splices the results in
 * staff order.
 */
#include "step10/decode/moved_bars.hpp"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "music/meter.hpp"
#include "par/pool.hpp"
#include "step10/base/reask_bars.hpp"
#include "step10/decode/loop_reread.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {
namespace {

std::vector<reask::Bar> bars_of(const music::SymbolStream& stream) {
  return reask::split_bars(stream, reask::positions_of(stream));
}

std::size_t bar_lines(const music::SymbolStream& stream) {
  return static_cast<std::size_t>(std::count_if(
      stream.begin(), stream.end(), [](const music::EncodedSymbol& s) { return music::is_bar_line_token(s.rhythm); }));
}

// Whether each staff of a braced pair's bar (its upper and lower notes), or
// the bar of a lone staff, lasts `meter`: the bar measure takes a chord at its
// shortest member, which a pair's two staves can meet by chance.
bool every_half_fits(const music::SymbolStream& stream, const reask::Bar& bar, const music::Fraction& meter) {
  music::SymbolStream symbols;
  for (const std::uint64_t i : bar.indices) symbols.push_back(stream[i]);
  // Each half is measured alone. Against a meter of 4/4, an upper half of 4/4 over a lower half of
  // 3/4 fails here even if the bar as a whole measured right. A half with nothing timed in it is
  // let through.
  for (const music::SymbolStream& half : music::voice_streams({symbols})) {
    music::Fraction length;
    bool timed = false;
    for (const reask::Bar& b : bars_of(half)) {
      length = length + b.length;
      timed = timed || b.timed;
    }
    if (timed && length != meter) return false;
  }
  return true;
}

// The clefs, keys and meters a bar holds, with the staff of each: printed
// ink a moved reading must not gain or lose (a clef lost moves every later
// note of its staff).
std::vector<std::pair<std::string, std::string>> signs_of(const music::SymbolStream& stream, const reask::Bar& bar) {
  // The signs are listed in stream order and compared as whole lists, so a sign that changes its
  // token, position or order counts as a difference.
  std::vector<std::pair<std::string, std::string>> signs;
  for (const std::uint64_t i : bar.indices) {
    const std::string& r = stream[i].rhythm;
    if (music::is_clef_token(r) || music::is_key_signature_token(r) || music::is_time_signature_token(r))
      signs.emplace_back(r, stream[i].position);
  }
  return signs;
}

// The claims of each staff, system by system (past `sizes`, a staff alone).
std::vector<std::vector<reask::Claim>> claims_by_system(const std::vector<music::SymbolStream>& streams,
                                                        const std::vector<std::size_t>& sizes) {
  std::vector<std::vector<reask::Claim>> claims;
  for (std::size_t start = 0, k = 0; start < streams.size(); ++k) {
    // Five streams with sizes {2, 2} form systems of 2, 2 and 1. The minimum stops a size from
    // reaching past the last stream.
    const std::size_t size = k < sizes.size() ? std::min(sizes[k], streams.size() - start) : 1;
    const std::vector<music::SymbolStream> system(streams.begin() + static_cast<std::ptrdiff_t>(start),
                                                  streams.begin() + static_cast<std::ptrdiff_t>(start + size));
    // The results are laid end to end, so claims[i] belongs to streams[i]. Any system from the
    // last listed size onwards is passed as the last one.
    for (std::vector<reask::Claim>& c : system_claims(system, k == 0, k + 1 >= sizes.size()))
      claims.push_back(std::move(c));
    start += size;
  }
  return claims;
}

}  // namespace

SplicedStream splice_fitting_bars(const music::SymbolStream& first, const std::vector<music::SymbolStream>& others) {
  return splice_fitting_bars(first, others, reask::bars_off_meter(bars_of(first), true, true));
}

std::vector<std::vector<reask::Claim>> system_claims(const std::vector<music::SymbolStream>& staves, bool first_system,
                                                     bool last_system) {
  std::vector<std::vector<reask::Bar>> bars;
  std::vector<std::vector<reask::Claim>> own;
  for (const music::SymbolStream& s : staves) {
    bars.push_back(bars_of(s));
    own.push_back(reask::bars_off_meter(bars.back(), true, true));
  }
  // Staves can be compared bar by bar only when their bar lines agree in number; otherwise each
  // staff keeps the claims drawn from its own meter.
  for (const music::SymbolStream& s : staves)
    if (bar_lines(s) != bar_lines(staves.front())) return own;
  return reask::system_claims(bars, std::move(own), first_system, last_system);
}

SplicedStream splice_fitting_bars(const music::SymbolStream& first, const std::vector<music::SymbolStream>& others,
                                  const std::vector<reask::Claim>& claims) {
  const std::vector<reask::Bar> bars = bars_of(first);
  // For each bar of the first reading taken from another, that reading and its bar.
  std::map<std::size_t, std::pair<const music::SymbolStream*, reask::Bar>> taken;
  // Earlier readings take precedence: once a bar is taken, a later reading can't replace it.
  for (const music::SymbolStream& other : others) {
    // Both this count and the number of bars must match, or claim.bar would point at different
    // music in the two readings.
    if (bar_lines(other) != bar_lines(first)) continue;
    const std::vector<reask::Bar> theirs = bars_of(other);
    if (theirs.size() != bars.size()) continue;
    for (const reask::Claim& claim : claims) {
      const reask::Bar& bar = theirs[claim.bar];
      if (taken.contains(claim.bar) || !bar.timed || bar.length != claim.expected) continue;
      if (!every_half_fits(other, bar, claim.expected)) continue;
      if (signs_of(other, bar) != signs_of(first, bars[claim.bar])) continue;
      // The map keeps a pointer into `others` rather than a copy, and the bar's indices refer to
      // that reading, not to `first`.
      taken.emplace(claim.bar, std::make_pair(&other, bar));
    }
  }
  SplicedStream out;
  out.taken = taken.size();
  if (taken.empty()) {
    out.stream = first;
    return out;
  }
  // A symbol that belongs to no bar stays empty here and is copied from `first` unchanged.
  std::vector<std::optional<std::size_t>> bar_of(first.size());
  for (std::size_t b = 0; b < bars.size(); ++b)
    for (const std::uint64_t i : bars[b].indices) bar_of[i] = b;
  for (std::size_t i = 0; i < first.size(); ++i) {
    const auto at = bar_of[i] ? taken.find(*bar_of[i]) : taken.end();
    if (at == taken.end()) {
      out.stream.push_back(first[i]);
      continue;
    }
    // The bar's first symbol stands for the whole bar taken.
    if (i != bars[at->first].indices.front()) continue;
    // The bar taken may be longer or shorter than the one it replaces. If symbols 4 to 7 give way
    // to a bar of three, all three are written at symbol 4 and symbols 5 to 7 are dropped.
    for (const std::uint64_t k : at->second.second.indices) out.stream.push_back((*at->second.first)[k]);
  }
  return out;
}

std::vector<std::string> splice_moved_bars(std::vector<music::SymbolStream>& streams, const MovedRead& read,
                                           const std::vector<std::size_t>& system_sizes) {
  const std::vector<std::vector<reask::Claim>> claims = claims_by_system(streams, system_sizes);
  std::vector<std::size_t> misfit;
  for (std::size_t i = 0; i < streams.size(); ++i)
    if (!claims[i].empty()) misfit.push_back(i);
  constexpr std::size_t kShifts = std::size(kLoopShifts);
  // Reads are numbered staff first, then shift: with two shifts, k = 5 is the third misfit staff
  // at the second shift. Results are fetched by the same formula below, so they must come back in
  // order. `read` is called from several lanes and must allow that. Both shifts are read for each
  // staff, since each may supply different bars.
  const std::vector<music::SymbolStream> again =
      par::map_ordered_limited(misfit.size() * kShifts, step10_lane_limit(),
                               [&](std::size_t k) { return read(misfit[k / kShifts], kLoopShifts[k % kShifts]); });
  std::vector<std::string> lines;
  for (std::size_t m = 0; m < misfit.size(); ++m) {
    const std::size_t i = misfit[m];
    std::vector<music::SymbolStream> others;
    // A reading caught in a sign loop is left out altogether, even if some of its bars would fit.
    for (std::size_t s = 0; s < kShifts; ++s)
      if (!reads_sign_loop(again[m * kShifts + s])) others.push_back(again[m * kShifts + s]);
    // The claims were computed before any splice and index the bars of the first reading, so the
    // stream is replaced only after its splice is done.
    SplicedStream spliced = splice_fitting_bars(streams[i], others, claims[i]);
    lines.push_back("moved_bars: staff " + std::to_string(i) + " reads " + std::to_string(claims[i].size()) +
                    " bars off its meter or its system; " + std::to_string(spliced.taken) +
                    " taken from the page moved");
    streams[i] = std::move(spliced.stream);
  }
  return lines;
}

void splice_moved_bars(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                       const StaffDecoder& decoder, const Step10Context& context,
                       std::vector<music::SymbolStream>& streams) {
  std::vector<std::size_t> sizes;
  for (const staff::MultiStaff& system : systems) sizes.push_back(system.staves.size());
  // Worked out here just to learn whether any staff has a claim, which spares shifting the page
  // when none has; the callback overload computes them again for its own use.
  const std::vector<std::vector<reask::Claim>> claims = claims_by_system(streams, sizes);
  const bool misfit = std::any_of(claims.begin(), claims.end(), [](const auto& c) { return !c.empty(); });
  if (!misfit) return;
  // Both moved pages made before any lane reads them.
  std::map<int, Array3<std::uint8_t>> moved;
  for (const int dx : kLoopShifts) moved.emplace(dx, shifted_columns(page, dx));
  // The lanes share the moved pages and only look them up; `at` doesn't insert, so the map stays
  // unchanged while they run.
  const MovedRead read = [&](std::size_t staff, int dx) {
    return symbols_of_rows(decoder.decode(moved_staff_crop(moved.at(dx), systems, staff, context)));
  };
  for (const std::string& line : splice_moved_bars(streams, read, sizes)) log_line(line);
}

}  // namespace kyv::step10
