#pragma once
// Stand-ins for the ink re-reads of the correction chain that hand back what
// they are given: the chain with them in place of the engine's rules shows
// what those rules do to a page.
#include <cstddef>
#include <utility>
#include <vector>

#include "step10/correction_chain.hpp"

namespace kyv::step10::testing {

enum class InkReread { key_ink, pitch_geometry, stem_join, ink_join, lift_ink };

inline constexpr InkReread kInkRereads[] = {InkReread::key_ink, InkReread::pitch_geometry, InkReread::stem_join,
                                            InkReread::ink_join, InkReread::lift_ink};

// Puts the stand-in for one re-read into `rules`; the stem join's stands in
// for its repairs (chord beam end, the note rewrite) too.
inline void stand_in(CorrectionRules& rules, InkReread which) {
  switch (which) {
    case InkReread::key_ink:
      rules.key_ink = [](Streams s, const Systems&, const PageImage&, bool) {
        return StreamsAndLines{std::move(s), {}};
      };
      break;
    case InkReread::pitch_geometry:
      rules.pitch_geometry = [](music::SymbolStream s, const staff::Staff&, bool, bool) {
        return PitchGeometryResult{std::move(s), {}, 0};
      };
      break;
    case InkReread::stem_join:
      rules.stem_join = [](music::SymbolStream s, const staff::Staff&, const config::Step10Options&) {
        std::vector<stem_join::HeadMatch> matches(s.size());
        return stem_join::StemJoinResult{std::move(s), {}, std::move(matches)};
      };
      rules.chord_beam_end = [](music::SymbolStream s, const auto&, const auto&) { return s; };
      rules.rewrite_notes = [](music::SymbolStream s, const auto&, const auto&, bool) { return s; };
      break;
    case InkReread::ink_join:
      rules.ink_join = [](music::SymbolStream s, const staff::Staff&, std::size_t, bool) {
        return InkJoinResult{std::move(s), {}};
      };
      break;
    case InkReread::lift_ink:
      rules.lift_ink = [](Streams s, const Systems&, const PageImage&, const TracksAssignment&, const LiftInkOptions&,
                          bool) {
        return StreamsAndLines{std::move(s), {}};
      };
      break;
  }
}

// The engine's rules with every ink re-read stood in for.
inline CorrectionRules without_ink_rereads() {
  CorrectionRules rules;
  for (InkReread r : kInkRereads) stand_in(rules, r);
  return rules;
}

}  // namespace kyv::step10::testing
