#pragma once
// The ink re-reads that the correction chain and the score assembly call.
// Until each rule is built here it gives the answer that changes nothing:
// streams come back as they went in, with no log lines.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/array.hpp"
#include "music/fraction.hpp"
#include "music/symbol.hpp"
#include "staff/records.hpp"
#include "step10/note_heads.hpp"
#include "step10/tracks.hpp"

namespace kyv::step10 {

using Streams = std::vector<music::SymbolStream>;
using Systems = std::vector<staff::MultiStaff>;
using PageImage = Array3<std::uint8_t>;
using PageMeter = std::optional<music::Fraction>;

struct StreamsAndLines {
  Streams streams;
  std::vector<std::string> log_lines;
};

// --- Ink re-reads ----------------------------------------------------------------

StreamsAndLines key_ink(Streams streams, const Systems& systems, const PageImage& page, bool enabled);

struct PitchGeometryResult {
  music::SymbolStream stream;
  std::vector<std::string> log_lines;
  std::size_t respelled = 0;
};
PitchGeometryResult pitch_geometry_rule(music::SymbolStream stream, const staff::Staff& staff, bool debug,
                                        bool slipped_sign);

namespace stem_join {

struct StemJoinCounts {
  std::uint64_t heads = 0, stemmed = 0, notes = 0, matched = 0, directed = 0, columns = 0, multi = 0, opposing = 0,
                contradicting = 0, shared = 0, checkable = 0, agreeing = 0, sharedheads = 0, wholes = 0;
};

struct HeadMatch {
  std::size_t head = 0;
  bool matched = false;
};

struct StemJoinResult {
  music::SymbolStream stream;
  StemJoinCounts counts;
  std::vector<HeadMatch> matches;  // one per symbol
};

StemJoinResult run(music::SymbolStream stream, const staff::Staff& staff, bool stem_pieces, bool stem_pitch_once,
                   bool stem_beam_side, bool slot_clef_per_half, bool stem_unison_voice, bool stem_own_piece);
music::SymbolStream chord_beam_end(music::SymbolStream stream, const std::vector<pitch_geometry::Head>& heads,
                                   const std::vector<HeadMatch>& matches);
music::SymbolStream rewrite_notes(music::SymbolStream stream, const std::vector<pitch_geometry::Head>& heads,
                                  const std::vector<HeadMatch>& matches, bool stemmed_whole);
// One line when enabled, none otherwise.
std::vector<std::string> log_line(std::size_t staff_index, bool ten_line, const StemJoinCounts& counts, bool enabled);

}  // namespace stem_join

struct InkJoinCounts {
  std::size_t heads = 0, notes = 0, matched = 0, columns = 0;
};
struct InkJoinResult {
  music::SymbolStream stream;
  InkJoinCounts counts;
};
InkJoinResult ink_join_staff(music::SymbolStream stream, const staff::Staff& staff, std::size_t ordinal,
                             bool slot_clef_per_half);
// One line when enabled, none otherwise.
std::vector<std::string> ink_join_log(std::size_t ordinal, const InkJoinCounts& counts, bool enabled);

StreamsAndLines breve_head(Streams streams, const Systems& systems, const PageImage& page, const PageMeter& meter,
                           bool enabled, bool breve_stacked);
StreamsAndLines breve_rest(Streams streams, const Systems& systems, const PageImage& page, const PageMeter& meter,
                           bool enabled);
StreamsAndLines blank_rest(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
StreamsAndLines tenuto_gap_rule(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
namespace tenuto {
StreamsAndLines tenuto_ink(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
}
namespace slur_arc {
StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
}
namespace staff_change_line {
StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
}
namespace volta_bracket {
StreamsAndLines run(Streams streams, const Systems& systems, const PageImage& page, bool enabled);
}

// The four switches of the sign window, in this order.
struct LiftInkOptions {
  bool sign_window_bar_line = true;
  bool sign_ink_join = true;
  bool sign_grid_between = true;
  bool lift_cancel_veto = true;
};
StreamsAndLines lift_ink(Streams streams, const Systems& systems, const PageImage& page, const TracksAssignment& tracks,
                         const LiftInkOptions& options, bool debug);
StreamsAndLines sign_reread(Streams streams);
StreamsAndLines wide_head_sign(Streams streams, const Systems& systems, const PageImage& page, bool enabled,
                               bool strike_bar_lines);
StreamsAndLines sign_shape(Streams streams, const Systems& systems, const PageImage& page, bool enabled,
                           bool nearest_head);
StreamsAndLines ficta(Streams streams, const Systems& systems, const PageImage& page, bool enabled, bool sign_before);

// --- Ink re-reads of the score assembly ----------------------------------------------

namespace senza_cut {
struct SenzaResult {
  Streams voices;
  std::vector<std::string> lines;
};
// Nothing is cut when the page does not read senza misura.
SenzaResult cut_voices(Streams voices, const Systems& systems, bool is_senza, bool debug, bool by_heads);
SenzaResult confirm_cuts(Streams voices, bool debug, bool echo, const Streams& voices_before_cut);
}  // namespace senza_cut

namespace grace_fill {
StreamsAndLines run(Streams voices, bool enabled);
}

Streams promote_graces(Streams voices, const Systems& systems);

}  // namespace kyv::step10
