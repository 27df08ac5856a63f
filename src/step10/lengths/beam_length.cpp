/*
 * Rewrites quarter notes to shorter values where printed beams call for it and the bar's length
 * bears it out. Each note becomes a candidate holding its own beam count and that of an earlier
 * linked note, `rewrite` turns the candidate into a token and a verdict, and `beam_length_rule`
 * stages the accepted tokens. Staged tokens reach the stream one whole bar at a time, and only if
 * the re-measured bar equals its target. The targets come from `length_targets`, which weighs the
 * staff's own bar lengths against a page meter that `page_meter` takes from many staves.
 */
#include "step10/lengths/beam_length.hpp"

#include <algorithm>

#include "core/median.hpp"
#include "music/duration.hpp"
#include "step10/base/symbol_ink.hpp"
#include "step10/base/thresholds.hpp"

namespace kyv::step10 {

using music::Fraction;
using music::SymbolStream;

std::vector<std::optional<Fraction>> length_targets(const std::vector<reask::Bar>& bars,
                                                    const std::optional<Fraction>& page_meter, std::uint64_t min_bars,
                                                    bool page_overrides) {
  // An empty target means there is nothing to mend towards, so callers leave that bar alone. Bars
  // already at the page meter also stay empty in the fallback below.
  std::vector<std::optional<Fraction>> targets(bars.size());
  std::vector<Fraction> lengths = beam_length::meter_bar_lengths(bars);
  if (lengths.size() >= min_bars && !lengths.empty()) {
    const Fraction middle = *upper_median(std::move(lengths));
    // With `page_overrides`, a staff whose middle bar is 1 on a page of 3/4 skips its own claims
    // and falls through, so its timed or closed bars of length 1 get the target 3/4.
    if (!(page_overrides && page_meter && *page_meter != middle)) {
      for (const reask::Claim& c : reask::bars_off_meter(bars, false, false))
        if (c.bar < bars.size()) targets[c.bar] = c.expected;
      return targets;
    }
  }
  if (!page_meter) return targets;
  for (std::size_t b = 0; b < bars.size(); ++b)
    if ((bars[b].timed || bars[b].closed) && bars[b].length != *page_meter) targets[b] = *page_meter;
  return targets;
}

music::SymbolStream beam_length_rule(SymbolStream stream, bool beam_length, bool beam_twin_dot, bool paired,
                                     const std::optional<Fraction>& page_meter) {
  // When `paired` is set only a twin verdict is accepted below, and twins are sought only with
  // `beam_twin_dot`; without it there would be nothing to stage.
  if (!beam_length || (!beam_twin_dot && paired)) return stream;
  const std::vector<std::optional<beam_length::Candidate>> found =
      beam_length::candidates(stream, beam_twin_dot, paired);
  std::vector<std::optional<std::string>> staged(stream.size());
  bool any = false;
  for (std::size_t i = 0; i < found.size(); ++i) {
    if (!found[i]) continue;
    auto [token, verdict] = beam_length::rewrite(*found[i]);
    if (verdict == beam_length::Verdict::twin || (verdict == beam_length::Verdict::beamed && !paired)) {
      staged[i] = std::move(token);
      any = true;
    }
  }
  if (!any) return stream;

  // Both splits use the positions taken before any rewrite, so that bar k before and bar k after
  // can be compared.
  const std::vector<std::uint64_t> positions = reask::positions_of(stream);
  const std::vector<reask::Bar> before = reask::split_bars(stream, positions);
  SymbolStream copy = stream;
  for (std::size_t i = 0; i < copy.size(); ++i)
    if (staged[i]) copy[i].rhythm = *staged[i];
  const std::vector<reask::Bar> after = reask::split_bars(copy, positions);
  const std::vector<std::optional<Fraction>> targets =
      length_targets(before, page_meter, beam_length_thresholds().min_bars_for_a_meter, beam_twin_dot);
  for (std::size_t k = 0; k < std::min(before.size(), after.size()); ++k) {
    const bool holds = std::any_of(before[k].indices.begin(), before[k].indices.end(),
                                   [&](std::uint64_t i) { return staged[i].has_value(); });
    // The bar is taken or left as a whole. A bar of 5/4 with a target of 1 whose two quarters are
    // staged as eighths measures 1 afterwards and is rewritten; if it measured 9/8, all its staged
    // tokens would be dropped.
    if (!holds || !targets[k] || after[k].length != *targets[k]) continue;
    for (const std::uint64_t i : before[k].indices)
      if (staged[i]) stream[i].rhythm = *staged[i];
  }
  return stream;
}

}  // namespace kyv::step10

namespace kyv::step10::beam_length {

bool counts_toward_meter(const reask::Bar& bar) { return (bar.timed || bar.closed) && bar.length > 0; }

std::vector<Fraction> meter_bar_lengths(const std::vector<reask::Bar>& bars) {
  std::vector<Fraction> out;
  for (const reask::Bar& b : bars)
    if (counts_toward_meter(b)) out.push_back(b.length);
  return out;
}

std::optional<Fraction> page_meter(const std::vector<SymbolStream>& streams) {
  std::vector<Fraction> lengths;
  for (const SymbolStream& s : streams) {
    const std::vector<Fraction> some = meter_bar_lengths(reask::split_bars(s, reask::positions_of(s)));
    lengths.insert(lengths.end(), some.begin(), some.end());
  }
  // Too few counting bars give no page meter at all, so that a handful of misread bars can't set
  // the target for every staff.
  if (lengths.size() < beam_length_thresholds().min_bars_for_a_meter) return std::nullopt;
  return upper_median(std::move(lengths));
}

// Runs along the stream once, raising the number only between two neighbours that are both not
// joiners. For note, chord, note, note the groups are 1, 1, 1, 2; a stream that opens with a
// joiner starts at 0.
std::vector<std::uint64_t> chord_groups(const SymbolStream& stream) {
  std::vector<std::uint64_t> groups(stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) {
    if (i == 0) {
      groups[i] = music::is_chord_joiner(stream[i]) ? 0 : 1;
    } else if (music::is_chord_joiner(stream[i - 1]) || music::is_chord_joiner(stream[i])) {
      groups[i] = groups[i - 1];
    } else {
      groups[i] = groups[i - 1] + 1;
    }
  }
  return groups;
}

namespace {

// A count of zero is treated like a missing one: neither is evidence of beams.
bool known_beams(const std::optional<std::uint8_t>& beams) { return beams && *beams != 0; }

// The nearest earlier note of the bar on the same stem side in another chord.
std::vector<std::optional<std::size_t>> links(const SymbolStream& stream, const std::vector<std::uint64_t>& groups,
                                              bool paired) {
  std::vector<std::optional<std::size_t>> out(stream.size());
  for (std::size_t i = 1; i < stream.size(); ++i) {
    const music::EncodedSymbol& s = stream[i];
    // A note without a stem gets no link, since the link is defined by a shared stem side.
    if (!music::is_note_token(s.rhythm) || s.stem == music::Stem::none) continue;
    // The decrement sits in the condition so that the unsigned index stops after 0 instead of
    // wrapping round.
    for (std::size_t j = i; j-- > 0;) {
      const music::EncodedSymbol& t = stream[j];
      // Beams are not carried over a bar line, so the search ends there even if no partner was
      // found.
      if (music::is_bar_line_token(t.rhythm)) break;
      if (music::is_note_token(t.rhythm) && groups[j] != groups[i] && t.stem == s.stem &&
          (!paired || t.position == s.position)) {
        out[i] = j;
        break;
      }
    }
  }
  return out;
}

}  // namespace

std::vector<std::optional<Candidate>> candidates(const SymbolStream& stream, bool twin_dot, bool paired) {
  const std::vector<std::uint64_t> groups = chord_groups(stream);
  const std::vector<std::optional<std::size_t>> linked = links(stream, groups, paired);
  const auto linked_beams = [&](std::size_t i) -> std::optional<std::uint8_t> {
    if (!linked[i]) return std::nullopt;
    return printed_beams_of(stream[*linked[i]]);
  };
  std::vector<std::optional<Candidate>> out(stream.size());
  for (std::size_t i = 0; i < stream.size(); ++i) {
    const music::EncodedSymbol& s = stream[i];
    if (!music::is_note_token(s.rhythm)) continue;
    Candidate c{s.rhythm, linked_beams(i), printed_beams_of(s), false};
    if (twin_dot && s.stem != music::Stem::none) {
      for (std::size_t j = 0; j < stream.size() && !c.twin; ++j) {
        const music::EncodedSymbol& t = stream[j];
        // A twin is the same note written twice in one chord group with opposite stems, where the
        // other copy has no beams of its own or through its link. `rewrite` then drops the dot of
        // the beamed copy.
        c.twin = j != i && groups[j] == groups[i] && music::is_note_token(t.rhythm) && t.pitch == s.pitch &&
                 t.position == s.position && t.rhythm == s.rhythm && t.stem != music::Stem::none && t.stem != s.stem &&
                 !known_beams(printed_beams_of(t)) && !known_beams(linked_beams(j));
      }
    }
    out[i] = std::move(c);
  }
  return out;
}

std::pair<std::string, Verdict> rewrite(const Candidate& candidate) {
  const std::string& token = candidate.rhythm;
  // The larger count wins and a missing one counts as 0, so a note read with 1 beam but linked to
  // a note with 2 is treated as having 2.
  const unsigned g = std::max<unsigned>(candidate.own_beams.value_or(0), candidate.linked_beams.value_or(0));
  std::optional<music::LeadingNumber> value;
  std::size_t dots = 0;
  if (token.size() >= 6 && token.starts_with("note_")) {
    value = music::read_leading_number(std::string_view(token).substr(5));
    if (value) {
      const std::string_view rest = std::string_view(token).substr(5 + value->digits);
      dots = rest.size();
      // Anything but dots after the number makes the token unread, so it is handed back unchanged.
      if (rest.find_first_not_of('.') != std::string_view::npos) value.reset();
    }
  }
  if (!value || g == 0) return {token, Verdict::unread};
  if (value->value >= 8) return {token, Verdict::agrees};
  // Past this point the token is a quarter with at most one dot and g is 1 to 3, which keeps the
  // shift below within 8, 16 and 32.
  if (value->value != 4 || dots > 1 || g > 3) return {token, Verdict::refused};
  const std::string made = "note_" + std::to_string(4 << g);
  // With one beam a dotted quarter twin becomes "note_8", while the same token without a twin
  // keeps its dot and becomes "note_8.".
  if (dots == 1 && candidate.twin) return {made, Verdict::twin};
  return {made + std::string(dots, '.'), Verdict::beamed};
}

}  // namespace kyv::step10::beam_length
