/*
 * Runs one voice's symbols through an ordered list of repairs and returns the repaired stream, the
 * report lines and, on failure, an error. clean_up_voice cuts the stream into chord groups, hands
 * them to a StageRunner stage by stage, and joins them again at the end. The runner works on the
 * same groups and result object as clean_up_voice, and the result's error field is the switch that
 * stops later stages. The three named entry points differ only in the meter arguments they pass
 * on.
 */
#include "music/cleanup.hpp"

#include <algorithm>
#include <exception>
#include <iterator>

#include "core/median.hpp"
#include "music/keys.hpp"
#include "music/passes.hpp"
#include "music/thresholds.hpp"
#include "music/ties.hpp"
#include "music/tremolos.hpp"
#include "music/triplets.hpp"

namespace kyv::music {

namespace {

using Lines = std::vector<std::string>;

std::string failure_text(std::string_view stage, const char* what) {
  return "The voice clean-up stage \"" + std::string(stage) +
         "\" failed, so it and the stages after it were left out: " + what;
}

// Runs each stage on a copy of the groups and keeps the copy only when the
// stage returns, so a stage that throws leaves the groups as they were.
class StageRunner {
 public:
  // Holds references only, so the groups, the result and the hook must outlive the runner.
  StageRunner(ChordGroups& groups, StreamWithLines& out, const CleanupStageHook& hook)
      : groups_(groups), out_(out), hook_(hook) {}

  // A stage is called with the groups to edit and an empty list for its report lines. The name
  // serves the hook and the error text and does not select what runs.
  template <class Stage>
  void operator()(std::string_view name, Stage&& stage) {
    // After the first failure each later call returns here, so callers need no check between
    // stages.
    if (out_.error) return;
    try {
      // Several stages move out of the groups they are given, so a throw midway could leave them
      // half emptied; working on a copy keeps groups_ whole.
      ChordGroups work = groups_;
      // Inside the guard and on the copy: a hook's edits vanish if the stage fails, and a throw
      // from the hook counts as that stage's failure.
      if (hook_) hook_(name, work);
      Lines lines;
      stage(work, lines);
      out_.lines.reserve(out_.lines.size() + lines.size());
      // Nothing below throws: the groups move and the lines fit.
      groups_ = std::move(work);
      std::move(lines.begin(), lines.end(), std::back_inserter(out_.lines));
    } catch (const std::exception& e) {
      out_.error = failure_text(name, e.what());
    }
  }

 private:
  ChordGroups& groups_;
  StreamWithLines& out_;
  const CleanupStageHook& hook_;
};

// The bars first fitted whole to the voice's middle bar length, then hand by
// hand to each hand's middle length; then beam notes dropped and second
// halves moved to where they sound.
void fit_tremolo_bars(ChordGroups& groups, const config::CleanupOptions& switches) {
  Bars bars = bars_of_groups(groups);
  const Fraction middle = middle_bar_length(bars);
  // Marks the bars already fitted whole, so that the pass over the hands does not refit them to
  // another length.
  std::vector<bool> fitted(bars.size(), false);
  if (middle > 0) {
    for (std::size_t i = 0; i < bars.size(); ++i) {
      if (std::optional<ChordGroups> fit =
              fit_bar_with_tremolos(bars[i], middle.num, middle.den, switches.tremolo_beam_note)) {
        bars[i] = std::move(*fit);
        fitted[i] = true;
      }
    }
  }
  // Each hand's middle length is taken from the bars as they stand now, after the whole-bar fits
  // and, for the lower hand, after the upper hand's fits.
  for (const std::string hand : {"upper", "lower"}) {
    std::vector<Fraction> lengths;
    for (const Bar& bar : bars) {
      const HandPart part = hand_of_measure(bar, hand);
      // A bar without this hand adds no length; counting it as zero would pull the middle down.
      if (!part.groups.empty()) lengths.push_back(measure_length(part.groups));
    }
    if (lengths.empty()) continue;
    const Fraction hand_middle = *upper_median(std::move(lengths));
    if (!(hand_middle > 0)) continue;
    for (std::size_t i = 0; i < bars.size(); ++i) {
      // Only bars with both hands are tried by hand.
      if (fitted[i] || hands_of_measure(bars[i]).size() != 2) continue;
      // Cut afresh for each hand, because putting the upper hand back may have changed the bar
      // that these indices point into.
      const HandPart part = hand_of_measure(bars[i], hand);
      if (std::optional<ChordGroups> fit =
              fit_bar_with_tremolos(part.groups, hand_middle.num, hand_middle.den, switches.tremolo_beam_note))
        put_hand_back(bars[i], part.indices, hand, *fit);
    }
  }
  // Runs on all bars, fitted or not. The beam notes go first, so the moves are planned on the bar
  // in its final contents.
  for (Bar& bar : bars) {
    drop_tremolo_beams(bar);
    if (switches.tremolo_stop_onset) apply_tremolo_stop_moves(bar, plan_tremolo_stop_moves(bar));
  }
  groups = groups_of_bars(std::move(bars));
}

// Bars the mask keeps from the respelling; every bar past its end may be
// respelled.
std::vector<bool> bars_to_respell(const std::vector<bool>& meter_in_force, std::size_t groups) {
  // With a mask of {true, false} and four groups the result is {false, true, true, true}.
  std::vector<bool> chosen(std::max(meter_in_force.size(), groups), true);
  for (std::size_t i = 0; i < meter_in_force.size(); ++i) chosen[i] = !meter_in_force[i];
  return chosen;
}

}  // namespace

// Exceptions from cutting, from the stages and from joining come back as out.error beside a usable
// stream. The order of the run calls is the order of the stages, and each index into
// kCleanupStages must name the work in its lambda, so a reordering has to change both.
StreamWithLines clean_up_voice(SymbolStream stream, bool measure_passes, bool meter_changes,
                               const std::optional<Fraction>& meter, const std::vector<bool>& meter_in_force,
                               const config::CleanupOptions& switches, const config::CleanupDiagnostics& diagnostics,
                               const CleanupStageHook& hook, const std::optional<Fraction>& pickup) {
  // A broken thresholds table is a fault of the build, not of this voice:
  // it raises here, outside the stages' guard.
  (void)cleanup_thresholds();

  StreamWithLines out;
  ChordGroups groups;
  try {
    // The stream is not moved from here, since both this failure and a failed join hand it back.
    groups = chord_groups(stream);
  } catch (const std::exception& e) {
    out.stream = std::move(stream);
    out.error = failure_text("chord groups", e.what());
    return out;
  }

  StageRunner run(groups, out, hook);
  if (measure_passes) {
    run(kCleanupStages[0], [&](ChordGroups& g, Lines& lines) {
      TupletRemoval removal = remove_tuplets_in_short_bars(std::move(g), pickup);
      g = std::move(removal.groups);
      lines = std::move(removal.messages);
    });
    // An empty mask is passed on as a null pointer, not as an empty vector. `chosen` is declared
    // outside the if so that the pointer stays valid during the call, and g.size() is read before
    // g is moved away.
    run(kCleanupStages[1], [&](ChordGroups& g, Lines& lines) {
      std::vector<bool> chosen;
      if (!meter_in_force.empty()) chosen = bars_to_respell(meter_in_force, g.size());
      RespelledGroups respelled =
          respell_measures(std::move(g), meter, switches.triplet_group_run, switches.triplet_hand_fills,
                           meter_in_force.empty() ? nullptr : &chosen);
      g = std::move(respelled.groups);
      lines = std::move(respelled.lines);
    });
    run(kCleanupStages[2], [&](ChordGroups& g, Lines& lines) {
      RespelledGroups shaped = system_shape(std::move(g), diagnostics.system_shape_debug);
      g = std::move(shaped.groups);
      lines = std::move(shaped.lines);
    });
    run(kCleanupStages[3], [&](ChordGroups& g, Lines&) {
      Bars bars = bars_of_groups(g);
      for (Bar& bar : bars) read_thirty_seconds_as_sixteenths(bar, meter);
      g = groups_of_bars(std::move(bars));
    });
  }
  // From here on the stages run with or without measure passes. Those with an unnamed Lines
  // parameter report nothing.
  run(kCleanupStages[4], [&](ChordGroups& g, Lines&) { g = remove_duplicate_members(std::move(g), meter_changes); });
  run(kCleanupStages[5], [&](ChordGroups& g, Lines&) { g = agree_hand_key_signatures(std::move(g)); });
  run(kCleanupStages[6], [&](ChordGroups& g, Lines&) { g = remove_repeated_signatures(std::move(g), meter_changes); });
  run(kCleanupStages[7], [&](ChordGroups& g, Lines&) { read_slurs_as_ties(g); });
  run(kCleanupStages[8], [&](ChordGroups& g, Lines&) { fit_tremolo_bars(g, switches); });
  run(kCleanupStages[9], [&](ChordGroups& g, Lines& lines) {
    strip_key_block_accidentals(g, switches.key_block_ink, diagnostics.accidental_debug, lines);
  });

  // Reached after a failed stage too; the groups are then what the last successful stage left, and
  // they are joined as usual.
  try {
    out.stream = stream_of_groups(std::move(groups));
  } catch (const std::exception& e) {
    // The join reserves before it moves anything, so the input is all that is
    // lost here; hand that back.
    out.stream = std::move(stream);
    // Replaces an error left by a stage, because the stream returned is now the input and not the
    // partly repaired voice.
    out.error = failure_text("join", e.what());
  }
  return out;
}

// The empty mask lets the respelling see no bar restriction, and the empty hook is skipped by the
// runner.
StreamWithLines clean_up_voice_one_meter(SymbolStream stream, bool measure_passes,
                                         const config::CleanupOptions& switches,
                                         const config::CleanupDiagnostics& diagnostics,
                                         const std::optional<Fraction>& pickup) {
  return clean_up_voice(std::move(stream), measure_passes, false, std::nullopt, {}, switches, diagnostics, {}, pickup);
}

// Differs from the one-meter form only in passing true for meter_changes, which the duplicate and
// repeated-signature stages receive.
StreamWithLines clean_up_voice_free_meter(SymbolStream stream, bool measure_passes,
                                          const config::CleanupOptions& switches,
                                          const config::CleanupDiagnostics& diagnostics,
                                          const std::optional<Fraction>& pickup) {
  return clean_up_voice(std::move(stream), measure_passes, true, std::nullopt, {}, switches, diagnostics, {}, pickup);
}

StreamWithLines clean_up_voice_in_meter(SymbolStream stream, bool measure_passes, std::int64_t n, std::int64_t d,
                                        const std::vector<bool>& meter_in_force, const config::CleanupOptions& switches,
                                        const config::CleanupDiagnostics& diagnostics,
                                        const std::optional<Fraction>& pickup) {
  std::optional<Fraction> meter;
  try {
    // Built inside a guard because the Fraction constructor may throw; the input then comes back
    // unchanged and no stage has run.
    meter = Fraction(n, d);
  } catch (const std::exception& e) {
    StreamWithLines out;
    out.stream = std::move(stream);
    out.error = failure_text("meter", e.what());
    return out;
  }
  return clean_up_voice(std::move(stream), measure_passes, true, meter, meter_in_force, switches, diagnostics, {},
                        pickup);
}

}  // namespace kyv::music
