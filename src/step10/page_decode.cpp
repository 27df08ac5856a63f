/*
 * Runs the decoding passes of a page in a fixed order over one vector of streams, indexed by staff
 * in page order. Three images are in play: the page as given, a thresholded copy when heads are
 * grey, and a copy with faint bar lines drawn on top of that. Most passes crop from the last one,
 * while the closing sign re-read goes back to the image without drawn lines. Each pass edits or
 * replaces the streams the one before it left, so moving a pass changes what the later ones see.
 */
#include "step10/page_decode.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "config/diagnostic_options.hpp"
#include "config/run_options.hpp"
#include "par/pool.hpp"
#include "step10/senza/bar_reread.hpp"
#include "step10/lengths/beam_length.hpp"
#include "step10/correction_chain.hpp"
#include "step10/base/marker_note.hpp"
#include "step10/crops/crop_preparation.hpp"
#include "step10/senza/faint_barlines.hpp"
#include "step10/crops/grey_heads.hpp"
#include "step10/senza/senza_reread.hpp"
#include "step10/pairs/pair_rules.hpp"
#include "step10/decode/loop_reread.hpp"
#include "step10/decode/moved_bars.hpp"
#include "step10/decode/raw_decode.hpp"
#include "step10/decode/reask.hpp"
#include "step10/ink/sign_reread.hpp"
#include "step10/decode/token_rows.hpp"

namespace kyv::step10 {
namespace {

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

std::vector<std::vector<std::uint64_t>> apply_pair_answers(std::vector<music::SymbolStream>& streams,
                                                           std::vector<PairAnswer> answers) {
  std::vector<std::vector<std::uint64_t>> marks(streams.size());
  // Stops at the shorter list: surplus answers are dropped, and staves without an answer keep
  // their stream and get empty marks. Each answer must carry a full stream, since it replaces the
  // staff's even when nothing was mended.
  for (std::size_t i = 0; i < answers.size() && i < streams.size(); ++i) {
    for (const std::string& line : answers[i].lines) log_line(line);
    streams[i] = std::move(answers[i].stream);
    marks[i] = std::move(answers[i].mended_bars);
  }
  return marks;
}

std::vector<music::SymbolStream> mark_reread_signs(const Array3<std::uint8_t>& page,
                                                   const std::vector<staff::MultiStaff>& systems,
                                                   const std::vector<music::SymbolStream>& streams,
                                                   const StaffDecoder& decoder, const Step10Context& context) {
  return par::map_ordered_limited(streams.size(), step10_lane_limit(), [&](std::size_t i) {
    // The empty stream saves a decoder run but still fills the slot, so that result i belongs to
    // staff i.
    if (!asks_second_reading(streams[i])) return music::SymbolStream{};
    const Array3<std::uint8_t> canvas =
        prepare_one_staff(page, systems, i, *context.options, *context.diagnostics, *context.staff_prep);
    return symbols_of_rows(decoder.decode(bgr_to_gray(canvas)));
  });
}

std::vector<music::SymbolStream> decode_page(const Array3<std::uint8_t>& page,
                                             const std::vector<staff::MultiStaff>& systems, const StaffDecoder& decoder,
                                             const Step10Context& context) {
  const config::Step10Options& options = *context.options;

  // The decode page: thresholded when the heads are shaded grey.
  std::optional<Array3<std::uint8_t>> thresholded;
  if (options.grey_heads) {
    const std::vector<grey_heads::HeadShade> shades = grey_heads::grey_heads_of_page(page, systems);
    if (grey_heads::has_grey_heads(shades)) {
      const long grey = static_cast<long>(std::count(shades.begin(), shades.end(), grey_heads::HeadShade::grey));
      std::fprintf(stderr, "grey_heads: %ld of %zu heads shaded grey, decoded from the ink\n", grey, shades.size());
      thresholded = grey_heads::threshold_page(page);
    }
  }
  // A reference, not a copy: thresholded must outlive each use of decode_image, as drawn must for
  // crop_image below.
  const Array3<std::uint8_t>& decode_image = thresholded ? *thresholded : page;

  // The crop page: faint bar lines drawn.
  auto [drawn, faint_line] = faint_barlines(page, decode_image, systems);
  if (!faint_line.empty()) print_line(faint_line);
  const Array3<std::uint8_t>& crop_image = drawn ? *drawn : decode_image;

  // The lanes a page of few staves leaves idle in its first readings read
  // the halves of its fused staves meanwhile, so that the pair re-asks find
  // them read; each half started ahead holds its own lane.
  PageHalves halves(crop_image, systems, decoder, context);
  std::size_t workers = 0;
  if (options.pair_reask) {
    const std::size_t lanes = step10_lane_limit(), staves = staff_count(systems);
    // With 8 lanes and 3 staves, 5 lanes are offered to the halves; if 4 are started ahead, the
    // first readings get 8 - 4 = 4 workers. When the staves fill the lanes, or pair_reask is off,
    // workers stays 0.
    if (lanes > staves) workers = lanes - halves.read_ahead(lanes - staves);
  }
  RawStaffs raw = decode_raw_staffs(crop_image, systems, decoder, context, workers);
  std::vector<music::SymbolStream> streams = std::move(raw.streams);
  reread_looped_staves(crop_image, systems, decoder, context, streams, raw.kept);

  if (options.reask_decode) reask_page(systems, raw.kept, decoder, streams, options.reask_two_steps);
  // The kept readings serve the loop re-read and the re-ask above; nothing further down uses them,
  // so they are dropped before more decoding starts.
  raw.kept.clear();
  splice_moved_bars(crop_image, systems, decoder, context, streams);

  marker_note::bind_page(streams, options.marker_note);

  // Taken once, before the pair answers change the streams, so that the pair re-ask and the later
  // grace head pass judge by the same meter.
  const std::optional<music::Fraction> meter = beam_length::page_meter(streams);
  // All pairs are asked before the first answer is written, because the argument is evaluated in
  // full before the call. The marks go on to the bar re-read.
  const std::vector<std::vector<std::uint64_t>> pair_marks =
      apply_pair_answers(streams, reask_pairs(crop_image, systems, streams, meter, decoder, context, &halves));

  if (options.bar_reread) {
    const bar_reread::WindowDecode window_decode = [&](std::size_t staff, const StaffWindow& window) {
      return decode_staff_window(crop_image, systems, staff, window, decoder, context);
    };
    // A re-read pair's grace heads are judged again; only kept verdicts are told.
    std::vector<const staff::Staff*> staves;
    // Flattened in the order of the streams, so staves[staff] and streams[staff] are the same
    // staff. The pointers lead into systems, which outlives them.
    for (const staff::MultiStaff& system : systems)
      for (const staff::Staff& s : system.staves) staves.push_back(&s);
    const bar_reread::ChangedStaff changed = [&](std::size_t staff, music::SymbolStream& stream) {
      if (staff >= staves.size()) return std::vector<std::string>{};
      // A staff without pair heads has nothing to judge and returns no lines, leaving its stream
      // alone.
      const std::optional<reask::PairHeads> heads = pair_heads_by_bar(*staves[staff], options.pair_head_far);
      if (!heads) return std::vector<std::string>{};
      return reask::grace_head_pass(staff, *heads, meter, stream, false);
    };
    bar_reread::reread_page(streams, systems, crop_image.cols, pair_marks,
                            bar_reread::Switches{options.bar_pieces, options.mended_bar_stands}, window_decode,
                            changed);
  }
  // Works on the streams as the bar re-read left them, and before the sign re-read, which
  // therefore compares against its result.
  if (options.senza_reread) senza_reread::reread_cells(crop_image, systems, streams, decoder, context);

  // Signs beside drawn bar lines are read again from the page without them.
  if (drawn) {
    // Read from decode_image because a drawn line could touch a sign next to it. Staves that need
    // no second reading come back empty but keep their index.
    std::vector<music::SymbolStream> second = mark_reread_signs(decode_image, systems, streams, decoder, context);
    streams = sign_reread_asks(std::move(streams), second);
  }
  return streams;
}

std::vector<music::SymbolStream> decode_and_correct_page(const Array3<std::uint8_t>& page,
                                                         const std::vector<staff::MultiStaff>& systems,
                                                         const StaffDecoder& decoder, const Step10Context& context) {
  // The corrections get the page as given, not the thresholded or drawn copy, which are local to
  // decode_page.
  return correct_tokens(decode_page(page, systems, decoder, context), systems, page, context);
}

}  // namespace kyv::step10
