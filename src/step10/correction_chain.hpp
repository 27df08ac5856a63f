#pragma once
// The token corrections of a page's decoded streams, in one fixed order:
// clef shapes, key ink, pitch geometry and the stem join per staff, the
// length rules against the page meter, the ink join with the dot and
// stemless rules per staff, then the page-wide ink re-reads, the tracks and
// the sign rules. A step that cannot apply to what the decoder read leaves
// the streams it had as they were and says why in a log line.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "step10/lengths/beam_length.hpp"
#include "step10/ink/blank_rest.hpp"
#include "step10/ink/breve_head.hpp"
#include "step10/ink/breve_rest.hpp"
#include "step10/lengths/chord_length.hpp"
#include "step10/lengths/clef_shape.hpp"
#include "step10/base/context.hpp"
#include "step10/base/chain_types.hpp"
#include "step10/ink/ficta.hpp"
#include "step10/ink/ink_join.hpp"
#include "step10/ink/key_ink.hpp"
#include "step10/ink/lift_ink.hpp"
#include "step10/base/note_heads.hpp"
#include "step10/ink/chord_heads.hpp"
#include "step10/ink/pitch_geometry.hpp"
#include "step10/ink/sign_reread.hpp"
#include "step10/ink/sign_rules.hpp"
#include "step10/ink/slur_arc.hpp"
#include "step10/ink/staff_change_line.hpp"
#include "step10/ink/stem_join.hpp"
#include "step10/lengths/stemless_length.hpp"
#include "step10/ink/tenuto.hpp"
#include "step10/senza/volta_bracket.hpp"
#include "step10/tracks/tracks.hpp"

namespace kyv::step10 {

struct CorrectionChainResult {
  Streams streams;  // same count and order as given
  std::vector<std::string> log_lines;
};

// The rules the chain calls, one member per rule; the defaults are the
// engine's own.
struct CorrectionRules {
  std::function<Streams(Streams, const Systems&)> clef_shape = clef_shape_rule;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool)> key_ink = step10::key_ink;
  std::function<PitchGeometryResult(music::SymbolStream, const staff::Staff&, bool, bool)> pitch_geometry =
      pitch_geometry_rule;
  std::function<ChordHeadsResult(music::SymbolStream, const staff::Staff&, bool)> chord_heads = chord_heads_rule;
  std::function<stem_join::StemJoinResult(music::SymbolStream, const staff::Staff&, const config::Step10Options&)>
      stem_join = stem_join::run;
  std::function<std::vector<pitch_geometry::Head>(const staff::Staff&)> collect_heads = pitch_geometry::collect_heads;
  std::function<music::SymbolStream(music::SymbolStream, const std::vector<pitch_geometry::Head>&,
                                    const std::vector<stem_join::HeadMatch>&)>
      chord_beam_end = stem_join::chord_beam_end;
  std::function<music::SymbolStream(music::SymbolStream, const std::vector<pitch_geometry::Head>&,
                                    const std::vector<stem_join::HeadMatch>&, bool)>
      rewrite_notes = stem_join::rewrite_notes;
  std::function<std::vector<std::string>(std::size_t, bool, const stem_join::StemJoinCounts&, bool)> stem_join_log =
      stem_join::log_line;
  std::function<PageMeter(const Streams&)> page_meter = beam_length::page_meter;
  std::function<music::SymbolStream(music::SymbolStream, bool, bool, bool, const PageMeter&)> beam_length =
      beam_length_rule;
  std::function<music::SymbolStream(music::SymbolStream, bool, bool, const PageMeter&)> chord_member_length =
      chord_length::shorten_and_halve;
  std::function<InkJoinResult(music::SymbolStream, const staff::Staff&, std::size_t, bool)> ink_join = ink_join_staff;
  std::function<std::vector<std::string>(std::size_t, const InkJoinCounts&, bool)> ink_join_log = step10::ink_join_log;
  std::function<std::vector<bool>(const music::SymbolStream&, const staff::Staff&, const PageImage&)> printed_dots =
      chord_length::dots_in_ink;
  std::function<music::SymbolStream(music::SymbolStream, const std::vector<bool>&, bool, bool, const PageMeter&)>
      chord_dot = chord_length::dot_short_bars;
  std::function<music::SymbolStream(music::SymbolStream, bool, const PageMeter&)> rest_dot = chord_length::undot_rests;
  std::function<stemless_length::Result(music::SymbolStream, bool, bool, const PageMeter&)> stemless =
      stemless_length::run;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, const PageMeter&, bool, bool)> breve_head =
      step10::breve_head;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, const PageMeter&, bool)> breve_rest =
      step10::breve_rest;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool)> blank_rest = step10::blank_rest;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool)> tenuto_gap = tenuto_gap_rule;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool)> tenuto_ink = tenuto::tenuto_ink;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool)> slur_arc = slur_arc::run;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool)> staff_change_line =
      staff_change_line::run;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool)> volta_bracket = volta_bracket::run;
  std::function<TracksAssignment(const Systems&, const Streams&, const LadderSwitches&)> tracks = chain_tracks;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, const TracksAssignment&,
                                const LiftInkOptions&, bool)>
      lift_ink = step10::lift_ink;
  std::function<StreamsAndLines(Streams)> sign_reread = step10::sign_reread;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool, bool)> wide_head_sign =
      step10::wide_head_sign;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool, bool)> sign_shape = step10::sign_shape;
  std::function<StreamsAndLines(Streams, const Systems&, const PageImage&, bool, bool)> ficta = step10::ficta;

  // The tracks of the streams as the chain has them: evidence without
  // printed labels or lyric crops, through the tracks ladder.
  static TracksAssignment chain_tracks(const Systems& systems, const Streams& streams, const LadderSwitches& switches);
};

CorrectionChainResult correction_chain(Streams streams, const Systems& systems, const PageImage& page,
                                       const config::Step10Options& options,
                                       const config::Step10Diagnostics& diagnostics, const CorrectionRules& rules = {});

// The chain with the context's options; its log lines go to standard error
// once it has run.
Streams correct_tokens(Streams streams, const Systems& systems, const PageImage& page, const Step10Context& context);

}  // namespace kyv::step10
