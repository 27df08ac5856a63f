/*
 * Finds staves whose decoded stream holds too long a run of meter, key or clef symbols and tries
 * to replace each with a reading from a shifted page. The overload taking a callback holds the
 * decisions; the overload taking a page supplies the callback, which shifts, crops and decodes.
 * `streams` and `kept` are changed in place and matched by staff index. A staff that no shift
 * mends keeps its first reading.
 */
#include "step10/decode/loop_reread.hpp"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

#include "step10/crops/crop_preparation.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {
namespace {

enum class SignFamily { none, meter, key, clef };

// Symbols are sorted by kind, not compared as tokens, so two different clefs in a row still
// lengthen one run.
SignFamily sign_family(const music::EncodedSymbol& symbol) {
  if (music::is_time_signature_token(symbol.rhythm)) return SignFamily::meter;
  if (music::is_key_signature_token(symbol.rhythm)) return SignFamily::key;
  if (music::is_clef_token(symbol.rhythm)) return SignFamily::clef;
  return SignFamily::none;
}

}  // namespace

std::size_t longest_sign_run(const music::SymbolStream& stream) {
  std::size_t longest = 0, run = 0;
  SignFamily family = SignFamily::none;
  for (const music::EncodedSymbol& symbol : stream) {
    const SignFamily f = sign_family(symbol);
    const bool sign = f != SignFamily::none;
    // A change of family restarts the run at 1 and any other symbol resets it to 0: clef, clef,
    // key, key, key, note counts 1, 2, 1, 2, 3, 0, so the longest is 3 and exceeds the limit.
    run = sign && f == family ? run + 1 : (sign ? 1 : 0);
    family = f;
    longest = std::max(longest, run);
  }
  return longest;
}

bool reads_sign_loop(const music::SymbolStream& stream) { return longest_sign_run(stream) > kMostSignsInRow; }

Array3<std::uint8_t> shifted_columns(const Array3<std::uint8_t>& page, int dx) {
  Array3<std::uint8_t> out(page.rows, page.cols, page.channels, Uninitialised{});
  const auto cols = static_cast<long>(page.cols);
  for (std::size_t r = 0; r < page.rows; ++r) {
    const std::uint8_t* from = page.row(r);
    std::uint8_t* to = out.row(r);
    for (long c = 0; c < cols; ++c) {
      // With dx = 1, columns 0 and 1 both copy source column 0 and the last source column drops
      // out; with dx = -1 the last column is repeated instead. The arithmetic is signed so that c
      // - dx can go below 0 before the clamp.
      const long source = std::clamp(c - dx, 0L, cols - 1);
      std::memcpy(to + c * static_cast<long>(page.channels), from + source * static_cast<long>(page.channels),
                  page.channels);
    }
  }
  return out;
}

// `systems` still carries the coordinates of the unmoved page. The pointers in `context` are
// dereferenced here and must be set.
Array2<std::uint8_t> moved_staff_crop(const Array3<std::uint8_t>& moved, const std::vector<staff::MultiStaff>& systems,
                                      std::size_t staff, const Step10Context& context) {
  return bgr_to_gray(
      prepare_one_staff(moved, systems, staff, *context.options, *context.diagnostics, *context.staff_prep));
}

std::vector<std::string> reread_looped_staves(std::vector<music::SymbolStream>& streams,
                                              std::vector<std::optional<StaffDecoder::Kept>>& kept,
                                              const ShiftedRead& read) {
  std::vector<std::string> lines;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::size_t run = longest_sign_run(streams[i]);
    if (run <= kMostSignsInRow) continue;
    std::string line =
        "sign_loop: staff " + std::to_string(i) + " reads one sign " + std::to_string(run) + " times in a row;";
    bool mended = false;
    for (int dx : kLoopShifts) {
      LoopReading again = read(i, dx);
      const std::size_t now = longest_sign_run(again.stream);
      line += " moved " + std::to_string(dx) + " px " + std::to_string(now) + ";";
      // The run length is the sole test: the first shift that gets within the limit wins and later
      // ones aren't read.
      if (now > kMostSignsInRow) continue;
      streams[i] = std::move(again.stream);
      // `kept` may be empty when no records are wanted, hence the bound check; otherwise the
      // record must change along with its stream.
      if (i < kept.size()) kept[i] = std::move(again.kept);
      mended = true;
      break;
    }
    lines.push_back(line + (mended ? " kept" : " first reading kept"));
  }
  return lines;
}

void reread_looped_staves(const Array3<std::uint8_t>& page, const std::vector<staff::MultiStaff>& systems,
                          const StaffDecoder& decoder, const Step10Context& context,
                          std::vector<music::SymbolStream>& streams,
                          std::vector<std::optional<StaffDecoder::Kept>>& kept) {
  if (std::none_of(streams.begin(), streams.end(), reads_sign_loop)) return;
  const bool keep = !kept.empty();
  // Each shifted page is made on first need and reused by later staves. The callback inserts into
  // this map, so it must not be called from several threads at once.
  std::map<int, Array3<std::uint8_t>> moved;
  const ShiftedRead read = [&](std::size_t staff, int dx) {
    auto at = moved.find(dx);
    if (at == moved.end()) at = moved.emplace(dx, shifted_columns(page, dx)).first;
    const Array2<std::uint8_t> crop = moved_staff_crop(at->second, systems, staff, context);
    LoopReading reading;
    if (keep) {
      reading.kept = decoder.decode_kept(crop);
      // The stream is built from the rows of the kept record, so the two describe the same decode.
      reading.stream = symbols_of_rows(reading.kept->reading.rows);
    } else {
      reading.stream = symbols_of_rows(decoder.decode(crop));
    }
    return reading;
  };
  for (const std::string& line : reread_looped_staves(streams, kept, read)) log_line(line);
}

}  // namespace kyv::step10
