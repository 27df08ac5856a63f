/*
 * Finds bars in which one staff holds just the second half of a run begun on the neighbouring
 * staff, and fills the time before it so that it sounds at the end of the bar. For each system the
 * bar lengths are measured first, then second_half_of_run tests each neighbouring G-clef and
 * F-clef pair in both directions. The fills it returns are gathered per staff and inserted only
 * once all pairs are tested, because the bar spans in use index into the unchanged streams. A
 * system whose staves disagree on the number of bars is left alone.
 */
#include <algorithm>
#include <string_view>

#include "core/pitch_letters.hpp"
#include "music/groups.hpp"
#include "music/system_steps.hpp"
#include "music/voice_assembly.hpp"
#include "music/thresholds.hpp"

namespace kyv::music {

namespace {

// No staff reaches this octave; a longer run of digits is no pitch.
constexpr std::int64_t kHighestOctave = 1000;

// The letter's place in C D E F G A B plus 7 times the number all the token's
// digits make, read in order.
std::optional<std::int32_t> diatonic_step(const std::string& pitch) {
  // Must come first, since front() on an empty string is undefined.
  if (pitch.empty()) return std::nullopt;
  const std::optional<int> letter = core::step_index(pitch.front());
  if (!letter) return std::nullopt;
  std::int64_t octave = 0;
  bool digits = false;
  for (char c : pitch) {
    // Characters other than digits are passed over, so they leave the step unchanged: C4 gives 0 +
    // 28 = 28 and B3 gives 6 + 21 = 27, one step apart.
    if (c < '0' || c > '9') continue;
    octave = octave * 10 + (c - '0');
    // Checked after each digit, so the number never passes 10009 and cannot overflow.
    if (octave > kHighestOctave) return std::nullopt;
    digits = true;
  }
  // Without this a letter with no digits would pass for octave 0.
  if (!digits) return std::nullopt;
  return std::int32_t(*letter + 7 * octave);
}

std::optional<std::string> first_clef(const SymbolStream& stream) {
  for (const EncodedSymbol& s : stream)
    if (is_clef_token(s.rhythm)) return s.rhythm;
  return std::nullopt;
}

// False for a stream with no clef. Only the first clef counts; later changes are not looked at.
bool opens_with(const SymbolStream& stream, std::string_view prefix) {
  const std::optional<std::string> clef = first_clef(stream);
  return clef && clef->starts_with(prefix);
}

// The end index is exclusive. The result is a view, so the stream must stay alive and unchanged
// while it is used.
std::span<const EncodedSymbol> symbols_of(const SymbolStream& stream, const BarSpan& span) {
  return std::span<const EncodedSymbol>(stream).subspan(span.first, span.end - span.first);
}

}  // namespace

// Gives one entry per chord, its first symbol: note, joiner, note, note yields the first and third
// notes.
std::vector<RunNote> run_notes(std::span<const EncodedSymbol> symbols) {
  std::vector<RunNote> notes;
  bool member = false;
  for (const EncodedSymbol& s : symbols) {
    if (is_chord_joiner(s)) {
      member = true;
      continue;
    }
    const bool skip = member;
    // Cleared on whatever follows a joiner, so one joiner hides one symbol.
    member = false;
    if (skip || !is_note_token(s.rhythm)) continue;
    const std::optional<Fraction> length = length_of(s);
    const std::optional<std::int32_t> step = diatonic_step(s.pitch);
    // Notes with no positive length or no readable step are left out; callers that need
    // completeness must compare the total length.
    if (length && *length > 0 && step) notes.push_back({*length, *step});
  }
  return notes;
}

// Tests whether b's bar is the second half of a run whose first half lies in a's bar. Eight notes
// of 1/16 make t = 1/2; b's bar must then measure 1/2, a's bar more than that, and the system's
// bar, where known, exactly 1.
std::optional<RestFill> second_half_of_run(const SymbolStream& b, const BarSpan& b_span, const Fraction& b_length,
                                           const SymbolStream& a, const BarSpan& a_span, const Fraction& a_length,
                                           std::size_t bar, const std::optional<Fraction>& system_length) {
  const VoiceAlignThresholds& limits = voice_align_thresholds();
  const std::span<const EncodedSymbol> own = symbols_of(b, b_span);
  for (const EncodedSymbol& s : own) {
    if (!is_rest_token(s.rhythm)) continue;
    const std::optional<Fraction> length = length_of(s);
    // A rest with a length means the staff already carries timing of its own; rests without one do
    // not count.
    if (length && *length > 0) return std::nullopt;
  }
  const std::vector<RunNote> half = run_notes(own);
  // Also keeps front() below off an empty list, given a minimum of at least 1.
  if (half.size() < limits.cross_staff_run_min_notes) return std::nullopt;
  const Fraction d = half.front().duration;
  if (d > Fraction(1, 8)) return std::nullopt;
  for (const RunNote& n : half)
    if (n.duration != d) return std::nullopt;
  const Fraction t = d * Fraction(std::int64_t(half.size()));
  // Catches notes that run_notes left out: with one of nine sixteenths unreadable, t is 1/2 but
  // the bar measures 9/16, so it is refused.
  if (b_length != t || !(t < a_length)) return std::nullopt;
  if (system_length && t * Fraction(2) != *system_length) return std::nullopt;

  // The longest stretch of the other staff's run notes of the same length.
  const std::vector<RunNote> other = run_notes(symbols_of(a, a_span));
  std::size_t best_start = 0;
  std::size_t best_size = 0;
  for (std::size_t i = 0; i < other.size();) {
    std::size_t j = i;
    while (j < other.size() && other[j].duration == d) ++j;
    // Strictly greater, so the earliest of equally long stretches wins.
    if (j - i > best_size) {
      best_start = i;
      best_size = j - i;
    }
    // Steps over one note of another length, or past the whole stretch just measured, so the loop
    // always advances.
    i = j == i ? i + 1 : j;
  }
  if (best_size < limits.cross_staff_run_min_notes) return std::nullopt;
  // The durations are equal, so this asks for as many notes in the first half as in the second.
  if (d * Fraction(std::int64_t(best_size)) != t) return std::nullopt;
  // The distance from the last note of the first half to the first note of the second; it may go
  // up or down, hence both signs below.
  const std::int32_t seam = half.front().step - other[best_start + best_size - 1].step;
  if (seam > limits.cross_staff_run_max_seam || -seam > limits.cross_staff_run_max_seam) return std::nullopt;
  return RestFill{bar, t, true, "", false};
}

// Works on a copy of the staves, so a staff without a fill comes back as it was.
StepResult place_orphaned_cross_staff_halves(const std::vector<SymbolStream>& staves,
                                             const std::vector<VoiceSlot>& slots, std::size_t systems) {
  StepResult out{staves, {}};
  for (std::size_t s = 0; s < systems; ++s) {
    const std::optional<std::vector<std::size_t>> present = staves_of_system(slots, s, out.streams.size());
    if (!present || present->size() < 2) continue;
    MeasureLists measures;
    for (std::size_t staff : *present) measures.push_back(timed_symbols(out.streams[staff]));
    const std::size_t n = measures.front().size();
    // Bars are matched across staves by index, which needs equal counts.
    if (n == 0 || std::any_of(measures.begin(), measures.end(), [&](const auto& m) { return m.size() != n; })) continue;
    const TargetLengths system = common_bar_lengths(measures, {}, n);

    std::vector<std::vector<RestFill>> fills(present->size());
    for (std::size_t k = 0; k + 1 < present->size(); ++k) {
      const SymbolStream& upper = out.streams[(*present)[k]];
      const SymbolStream& lower = out.streams[(*present)[k + 1]];
      // A staff's first clef cannot match both prefixes, so a staff belongs to at most one pair
      // and gets at most one fill per bar, in bar order.
      if (!opens_with(upper, "clef_G") || !opens_with(lower, "clef_F")) continue;
      const std::vector<BarSpan> upper_spans = bar_spans(upper);
      const std::vector<BarSpan> lower_spans = bar_spans(lower);
      if (upper_spans.size() != n || lower_spans.size() != n) continue;
      for (std::size_t j = 0; j < n; ++j) {
        const Fraction& upper_length = measures[k][j].time;
        const Fraction& lower_length = measures[k + 1][j].time;
        // At most one of the two tests can succeed, since each needs its own staff's bar to be the
        // shorter.
        if (std::optional<RestFill> f = second_half_of_run(upper, upper_spans[j], upper_length, lower, lower_spans[j],
                                                           lower_length, j, system[j]))
          fills[k].push_back(*f);
        if (std::optional<RestFill> f = second_half_of_run(lower, lower_spans[j], lower_length, upper, upper_spans[j],
                                                           upper_length, j, system[j]))
          fills[k + 1].push_back(*f);
      }
    }

    for (std::size_t k = 0; k < present->size(); ++k) {
      if (fills[k].empty()) continue;
      const std::size_t staff = (*present)[k];
      std::optional<SymbolStream> placed = insert_bar_rests(out.streams[staff], fills[k]);
      // If the insertion gives nothing, the staff stays unchanged and no message is written.
      if (!placed) continue;
      out.streams[staff] = std::move(*placed);
      out.messages.push_back(
          printf_string("System %zu: staff %zu is the second half of a Cross-Staff Run in %zu bar(s); placed it at the "
                        "end of the bar",
                        s, staff, fills[k].size()));
    }
  }
  return out;
}

}  // namespace kyv::music
