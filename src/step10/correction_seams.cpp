#include "step10/correction_seams.hpp"

#include "step10/stream_bars.hpp"

namespace kyv::step10 {

StreamsAndLines key_ink(Streams streams, const Systems&, const PageImage&, bool) { return {std::move(streams), {}}; }

PitchGeometryResult pitch_geometry_rule(music::SymbolStream stream, const staff::Staff&, bool, bool) {
  return {std::move(stream), {}, 0};
}

namespace stem_join {

StemJoinResult run(music::SymbolStream stream, const staff::Staff&, bool, bool, bool, bool, bool, bool) {
  std::vector<HeadMatch> matches(stream.size());
  return {std::move(stream), {}, std::move(matches)};
}

music::SymbolStream chord_beam_end(music::SymbolStream stream, const std::vector<pitch_geometry::Head>&,
                                   const std::vector<HeadMatch>&) {
  return stream;
}

music::SymbolStream rewrite_notes(music::SymbolStream stream, const std::vector<pitch_geometry::Head>&,
                                  const std::vector<HeadMatch>&, bool) {
  return stream;
}

std::vector<std::string> log_line(std::size_t staff_index, bool ten_line, const StemJoinCounts& c, bool enabled) {
  if (!enabled) return {};
  return {printf_string(
      "stem_join: staff %zu fused %s heads %zu stemmed %zu notes %zu matched %zu directed %zu "
      "columns %zu multi %zu shared %zu opposing %zu contradicting %zu checkable %zu agreeing %zu "
      "sharedheads %zu wholes %zu",
      staff_index, ten_line ? "true" : "false", std::size_t(c.heads), std::size_t(c.stemmed), std::size_t(c.notes),
      std::size_t(c.matched), std::size_t(c.directed), std::size_t(c.columns), std::size_t(c.multi),
      std::size_t(c.shared), std::size_t(c.opposing), std::size_t(c.contradicting), std::size_t(c.checkable),
      std::size_t(c.agreeing), std::size_t(c.sharedheads), std::size_t(c.wholes))};
}

}  // namespace stem_join

InkJoinResult ink_join_staff(music::SymbolStream stream, const staff::Staff&, std::size_t, bool) {
  return {std::move(stream), {}};
}

std::vector<std::string> ink_join_log(std::size_t ordinal, const InkJoinCounts& c, bool enabled) {
  if (!enabled) return {};
  return {printf_string("ink_join: staff %zu heads %zu notes %zu matched %zu columns %zu", ordinal, c.heads, c.notes,
                        c.matched, c.columns)};
}

StreamsAndLines breve_head(Streams streams, const Systems&, const PageImage&, const PageMeter&, bool, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines breve_rest(Streams streams, const Systems&, const PageImage&, const PageMeter&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines blank_rest(Streams streams, const Systems&, const PageImage&, bool) { return {std::move(streams), {}}; }

StreamsAndLines tenuto_gap_rule(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines tenuto::tenuto_ink(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines slur_arc::run(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines staff_change_line::run(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines volta_bracket::run(Streams streams, const Systems&, const PageImage&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines lift_ink(Streams streams, const Systems&, const PageImage&, const TracksAssignment&,
                         const LiftInkOptions&, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines sign_reread(Streams streams) { return {std::move(streams), {}}; }

StreamsAndLines wide_head_sign(Streams streams, const Systems&, const PageImage&, bool, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines sign_shape(Streams streams, const Systems&, const PageImage&, bool, bool) {
  return {std::move(streams), {}};
}

StreamsAndLines ficta(Streams streams, const Systems&, const PageImage&, bool, bool) {
  return {std::move(streams), {}};
}

senza_cut::SenzaResult senza_cut::cut_voices(Streams voices, const Systems&, bool, bool, bool) {
  return {std::move(voices), {}};
}

senza_cut::SenzaResult senza_cut::confirm_cuts(Streams voices, bool, bool, const Streams&) {
  return {std::move(voices), {}};
}

StreamsAndLines grace_fill::run(Streams voices, bool) { return {std::move(voices), {}}; }

Streams promote_graces(Streams voices, const Systems&) { return voices; }

}  // namespace kyv::step10
