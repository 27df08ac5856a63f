/*
 * Carries one working set of staff streams through a fixed chain and ends with one stream for each
 * voice slot. In assemble_voices each system step replaces the whole set, join_systems then picks
 * staves out of it through the slots, and from there on the joined voices are handled.
 * structural_rests and opening_clefs supply what a voice gets in a system where its slot names no
 * staff. The bar length is read from the joined voices and steers the later steps, so those cannot
 * run before the join. Messages and bar snapshots gather in the result along the way.
 */
#include "music/voice_assembly.hpp"

#include <algorithm>
#include <stdexcept>

#include "core/median.hpp"
#include "music/cleanup.hpp"
#include "music/groups.hpp"
#include "music/keys.hpp"
#include "music/passes.hpp"
#include "music/rests.hpp"
#include "music/system_steps.hpp"
#include "music/timeline.hpp"
#include "music/voice_steps.hpp"

namespace kyv::music {

namespace {

using Messages = std::vector<std::string>;

// `from` is taken by value so that its strings can be moved out; callers hand over a list they no
// longer need.
void append(Messages& to, Messages from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// The four-iterator std::equal also compares lengths, so a list that is only the start of the
// other does not match. Two entries without a symbol match on time alone, and the presence check
// comes first because the token comparison dereferences both sides.
bool same_measures(const std::vector<TimedSymbol>& a, const std::vector<TimedSymbol>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const TimedSymbol& x, const TimedSymbol& y) {
    if (x.time != y.time || x.symbol.has_value() != y.symbol.has_value()) return false;
    return !x.symbol || same_tokens(*x.symbol, *y.symbol);
  });
}

Fraction total_length(const std::vector<TimedSymbol>& measures) {
  Fraction sum;
  for (const TimedSymbol& m : measures) sum += m.time;
  return sum;
}

// The rests and bar lines that repeat the measures of the voices present in a
// system, and the key and time signatures that head its first present staff.
struct StructuralRests {
  // The rests go to each voice absent from the system; the header goes only to one whose stream is
  // still empty.
  SymbolStream rests;
  SymbolStream header;
};

// None when the measures cannot be written as rests (a length no rest
// values add up to, as a misread tuplet can make).
std::optional<StructuralRests> structural_rests(const std::vector<const SymbolStream*>& present, bool meter_changes,
                                                std::size_t system, Messages& messages) {
  // measures[k] belongs to present[k], which the choice of the fullest voice relies on. `present`
  // must not be empty, since its front is read for the header; join_systems skips such systems
  // beforehand.
  std::vector<std::vector<TimedSymbol>> measures;
  for (const SymbolStream* s : present) measures.push_back(meter_changes ? timed_symbols(*s) : timed_measures(*s));

  std::optional<std::vector<TimedSymbol>> agreed;
  if (meter_changes) {
    // Each staff is compared with the first, entry by entry, so one differing time or symbol
    // anywhere is enough for the warning and the fallback below.
    if (std::all_of(measures.begin(), measures.end(),
                    [&](const std::vector<TimedSymbol>& m) { return same_measures(m, measures.front()); }))
      agreed = measures.front();
  } else {
    std::vector<SymbolStream> copies;
    for (const SymbolStream* s : present) copies.push_back(*s);
    agreed = agreed_timed_measures(copies);
  }
  if (!agreed) {
    messages.emplace_back(
        "WARNING: Structural Rest alignment: present voices disagree on measures; deriving rests from the fullest "
        "present voice");
    // Because of >=, equal totals go to the later voice: totals of 7, 8 and 8 choose index 2.
    std::size_t fullest = 0;
    for (std::size_t k = 1; k < measures.size(); ++k)
      if (total_length(measures[k]) >= total_length(measures[fullest])) fullest = k;
    agreed = measures[fullest];
  }

  StructuralRests out;
  std::optional<SymbolStream> rests = fill_gaps_with_rests(*agreed);
  if (!rests) {
    messages.push_back(printf_string(
        "WARNING: Structural Rest alignment: system %zu: the present voices' measures cannot be written as rests; "
        "the absent voices get nothing there",
        system));
    return std::nullopt;
  }
  out.rests = std::move(*rests);
  // Clefs stay out because an absent voice gets its own from opening_clefs, and the first present
  // staff may belong to a voice with another clef.
  for (EncodedSymbol& s : leading_attributes(*present.front()))
    if (!is_clef_token(s.rhythm)) out.header.push_back(std::move(s));
  return out;
}

// The clefs that head the first staff of the slot that has any.
SymbolStream opening_clefs(const VoiceSlot& slot, const std::vector<SymbolStream>& streams) {
  // An index past the streams is passed over here without a report: this search runs before
  // join_systems checks the indices and throws, and must not read out of bounds first.
  for (const std::optional<std::size_t>& entry : slot) {
    if (!entry || *entry >= streams.size()) continue;
    SymbolStream clefs;
    for (EncodedSymbol& s : leading_attributes(streams[*entry]))
      if (is_clef_token(s.rhythm)) clefs.push_back(std::move(s));
    if (!clefs.empty()) return clefs;
  }
  return {};
}

// The voices grow side by side, one system at a time. slot[s] is read unchecked, so each slot
// needs at least `systems` entries; assemble_voices makes sure of that before it calls.
std::vector<SymbolStream> join_systems(const std::vector<SymbolStream>& streams, const std::vector<VoiceSlot>& slots,
                                       std::size_t systems, bool meter_changes, Messages& messages) {
  std::vector<SymbolStream> clefs;
  for (const VoiceSlot& slot : slots) clefs.push_back(opening_clefs(slot, streams));
  std::vector<SymbolStream> voices(slots.size());

  for (std::size_t s = 0; s < systems; ++s) {
    std::vector<const SymbolStream*> present;
    for (const VoiceSlot& slot : slots) {
      if (!slot[s]) continue;
      if (*slot[s] >= streams.size())
        throw std::runtime_error("physical staff " + std::to_string(*slot[s]) + " missing from inference results");
      present.push_back(&streams[*slot[s]]);
    }
    if (present.empty()) {
      // Nothing on the page says how long such a system is (its staves are
      // all percussion, say): it adds nothing to any voice, as a system whose
      // staves are all empty adds nothing.
      messages.push_back(printf_string(
          "WARNING: Structural Rest alignment: system %zu holds no voice; it adds nothing to the voices", s));
      continue;
    }
    std::optional<StructuralRests> rests;
    // Rests are worked out once per system and shared by its absent voices. With 4 slots and 3
    // staves present they are needed; with all 4 present nothing is compared and no disagreement
    // is reported.
    if (present.size() < slots.size()) rests = structural_rests(present, meter_changes, s, messages);

    for (std::size_t v = 0; v < slots.size(); ++v) {
      SymbolStream piece;
      if (slots[v][s]) {
        piece = streams[*slots[v][s]];
      } else if (rests) {
        // Only the first thing written to a voice needs clefs and signatures in front. A voice
        // absent from systems 0 and 1 gets clefs, header, rests and "newline" for the first, then
        // just rests and "newline" for the second.
        if (voices[v].empty()) {
          piece = clefs[v];
          piece.insert(piece.end(), rests->header.begin(), rests->header.end());
        }
        piece.insert(piece.end(), rests->rests.begin(), rests->rests.end());
      }
      // An empty piece gets no "newline" either, so a voice may hold fewer of them than the page
      // has systems.
      if (piece.empty()) continue;
      piece.emplace_back("newline");
      voices[v].insert(voices[v].end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
    }
  }
  return voices;
}

// The upper middle of the voice's positive measure lengths; 0 when none.
Fraction upper_middle_length(const SymbolStream& voice) {
  // Entries of zero length are left out, as they would pull the middle down. Lengths 0, 3/4 and
  // 4/4 leave two, and the upper one, 4/4, is the answer.
  std::vector<Fraction> lengths;
  for (const TimedSymbol& m : timed_symbols(voice))
    if (m.time.num > 0) lengths.push_back(m.time);
  return upper_median(std::move(lengths)).value_or(Fraction());
}

}  // namespace

std::size_t close_full_bars_at_system_ends(SymbolStream& voice, const Fraction& bar_length) {
  if (!(bar_length > Fraction())) return 0;
  const EncodedSymbol* meter = nullptr;
  for (const EncodedSymbol& s : voice)
    if (is_time_signature_token(s.rhythm)) {
      // One bar length cannot serve two different meters, so the voice is left untouched. The same
      // signature written again is no obstacle.
      if (meter != nullptr && meter->rhythm != s.rhythm) return 0;
      meter = &s;
    }
  std::size_t put = 0;
  Fraction bar;         // the bar so far, each chord by its shortest member
  Fraction group;       // the length the last timed group adds to it
  bool joined = false;  // the next symbol joins the group before
  bool closed = true;   // no timed symbol since the last bar line
  for (std::size_t i = 0; i < voice.size(); ++i) {
    const EncodedSymbol& s = voice[i];
    // Skipping the end of the loop keeps `joined` set for exactly one more symbol; whatever
    // follows the joiner, timed or not, clears it.
    if (is_chord_joiner(s)) {
      joined = true;
      continue;
    }
    if (is_bar_symbol(s)) {
      bar = group = Fraction();
      closed = true;
    } else if (is_newline(s)) {
      // With a bar length of 4/4, four quarters before the "newline" reach it and get a bar line.
      // Two quarters do not: `bar` stays at 2/4, and the notes of the next system are added to it.
      if (!closed && !(bar < bar_length)) {
        // The insertion pushes the "newline" to i + 1, so the extra step keeps the loop from
        // meeting it twice. It may also move the storage, so `s` must not be read afterwards.
        voice.insert(voice.begin() + static_cast<std::ptrdiff_t>(i), EncodedSymbol("barline"));
        ++i;
        ++put;
        bar = group = Fraction();
        closed = true;
      }
    } else if (is_timed(s)) {
      const Fraction length = length_of(s).value_or(Fraction());
      // A chord counts by its shortest member, found as the members come: a half note adds 1/2,
      // and a quarter joined to it swaps that for 1/4. A joined member that is as long or longer
      // changes nothing.
      if (joined && !closed && length < group) {
        bar = bar - group + length;
        // After a bar line there is no group to join, so a symbol with a joiner before it starts a
        // new one.
        group = length;
      } else if (!joined || closed) {
        bar = bar + length;
        group = length;
      }
      closed = false;
    }
    joined = false;
  }
  return put;
}

// A slot that is too short or has no staff in this system is passed over, so positions in the
// result are not slot numbers. Only an index past the streams makes the whole answer none.
std::optional<std::vector<std::size_t>> staves_of_system(const std::vector<VoiceSlot>& slots, std::size_t system,
                                                         std::size_t stream_count) {
  std::vector<std::size_t> staves;
  for (const VoiceSlot& slot : slots) {
    if (system >= slot.size() || !slot[system]) continue;
    if (*slot[system] >= stream_count) return std::nullopt;
    staves.push_back(*slot[system]);
  }
  return staves;
}

void record_pass(std::vector<BarSnapshot>& passes, std::string name, const std::vector<SymbolStream>& staves,
                 const std::vector<VoiceSlot>& slots) {
  passes.push_back(bars_of_streams(std::move(name), staves, slots));
}

VoiceAssembly assemble_voices(const std::vector<SymbolStream>& staves, const std::vector<VoiceSlot>& slots,
                              const std::vector<bool>& grand, bool meter_changes, const config::CleanupOptions& cleanup,
                              const config::CleanupDiagnostics& diagnostics, const MeterRules& meter_rules) {
  VoiceAssembly out;
  if (slots.empty()) return out;
  const std::size_t systems = slots.front().size();
  // Equal sizes are what allow the steps and the join to index every slot by system.
  for (const VoiceSlot& slot : slots)
    if (slot.size() != systems) throw std::runtime_error("voice slots disagree on system count");

  std::vector<SymbolStream> streams = staves;
  std::size_t step = 0;
  // Names come from a running counter, so the calls below must stay in the order of
  // kVoiceAssemblySteps; a step added or moved here needs the same change there, and in the fixed
  // indices that voice_step is given.
  const auto system_step = [&](StepResult result) {
    streams = std::move(result.streams);
    append(out.messages, std::move(result.messages));
    record_pass(out.passes, std::string(kVoiceAssemblySteps[step++]), streams, slots);
  };
  system_step(agree_bar_lines_within_systems(streams, slots, systems));
  system_step(restore_key_change_bar_lines(streams, slots, systems, cleanup.key_change_bar_line));
  system_step(drop_phantom_empty_measures_within_systems(streams, slots, systems));
  {
    // This step reports its drops as data, so they are put into a StepResult by hand to pass
    // through system_step like the rest. A staff that wrote 9 measures is reported as 9 against 8.
    BarLineDrops dropped = drop_back_to_back_bar_lines_within_systems(streams, slots, systems);
    StepResult result{std::move(dropped.streams), {}};
    for (const BarLineDrop& d : dropped.drops)
      result.messages.push_back(printf_string(
          "System %zu: staff %zu writes %zu measures against %zu — read one bar line twice, back to back; dropped "
          "the second",
          d.system, d.staff, d.written, d.written - 1));
    system_step(std::move(result));
  }
  system_step(drop_blank_notes_from_long_bars_within_systems(streams, slots, systems));
  system_step(fill_blank_measures_within_systems(streams, slots, systems));
  system_step(place_orphaned_cross_staff_halves(streams, slots, systems));
  system_step(fill_blank_staffs_within_systems(streams, slots, systems, grand));

  std::vector<SymbolStream> voices = join_systems(streams, slots, systems, meter_changes, out.messages);
  const auto voice_step = [&](std::string_view name) {
    out.passes.push_back(bars_of_system_streams(std::string(name), voices, systems));
  };
  voice_step(kVoiceAssemblySteps[8]);

  voices = agree_key_signatures(std::move(voices));
  voice_step(kVoiceAssemblySteps[9]);

  const PageBarLength page = page_bar_length_and_senza(voices, meter_changes, meter_rules);
  out.senza_misura = page.senza_misura;
  out.bar_length = page.bar_length;

  // This comes before the rests are fitted and takes no snapshot of its own; its bar lines first
  // show in the one named "fit_lone_whole_rests".
  if (!out.senza_misura && page.bar_length)
    for (SymbolStream& voice : voices) close_full_bars_at_system_ends(voice, *page.bar_length);
  for (std::size_t v = 0; v < voices.size(); ++v) {
    // The target stays 0 on a senza misura page, where no bar length holds.
    Fraction target;
    if (!out.senza_misura) target = meter_changes ? upper_middle_length(voices[v]) : median_measure_length(voices[v]);
    std::optional<SymbolStream> fitted = fit_systems_to_length(voices[v], target.num, target.den);
    if (fitted) {
      voices[v] = std::move(*fitted);
    } else {
      // A bar length no rest values add up to leaves the voice as read
      // instead of failing the page.
      out.messages.push_back(
          printf_string("Voice %zu: its lone bar rests are left as read: its bar length %s cannot be written as rests",
                        v, to_string(target).c_str()));
    }
  }
  voice_step(kVoiceAssemblySteps[10]);

  // All three are needed: without a bar length, or on a senza misura page, there is no meter to
  // clean up against, and the free-meter cleanup is used.
  const bool in_meter = meter_changes && !out.senza_misura && out.bar_length;
  std::vector<bool> witnesses;
  // The mask is taken from all voices together before the loop below, which moves each one out and
  // replaces it in turn.
  if (in_meter) witnesses = meter_in_force_mask(voices, out.bar_length->num, out.bar_length->den, cleanup);
  // A pickup is a short first bar in every part: the one the voices agree on
  // keeps the tuplets it was read with.
  const std::optional<Fraction> pickup = agreed_pickup(voices);
  for (SymbolStream& voice : voices) {
    StreamWithLines cleaned =
        !meter_changes ? clean_up_voice_one_meter(std::move(voice), true, cleanup, diagnostics, pickup)
        : !in_meter    ? clean_up_voice_free_meter(std::move(voice), true, cleanup, diagnostics, pickup)
                       : clean_up_voice_in_meter(std::move(voice), true, out.bar_length->num, out.bar_length->den,
                                                 witnesses, cleanup, diagnostics, pickup);
    voice = std::move(cleaned.stream);
    append(out.messages, std::move(cleaned.lines));
    // An error does not stop the page: the returned stream is kept and the error joins the
    // messages.
    if (cleaned.error) out.messages.push_back(std::move(*cleaned.error));
  }
  voice_step(kVoiceAssemblySteps[11]);

  if (meter_changes && !out.senza_misura) {
    // Both steps fall back on the meters that the sections' medians imply.
    auto meters_of = [&](const std::vector<SymbolStream>& v) {
      // Agreement takes at least two voices, so a lone voice gets an empty set of meters.
      return v.size() < 2 ? SectionMeters{} : agreed_section_meters(v, meter_rules);
    };
    // This has to be worked out before the next line moves the voices away.
    const SectionMeters before = meters_of(voices);
    StepResult repaired = repair_voices_against_each_other(std::move(voices), cleanup.unison_one_dot, before);
    voices = std::move(repaired.streams);
    append(out.messages, std::move(repaired.messages));
    voice_step(kVoiceAssemblySteps[12]);

    // Worked out anew, because the repair may have changed the bars that `before` was drawn from.
    const SectionMeters after = meters_of(voices);
    StepResult settled = settle_overfull_bars_by_onset(std::move(voices), after);
    voices = std::move(settled.streams);
    append(out.messages, std::move(settled.messages));
    voice_step(kVoiceAssemblySteps[13]);
  }

  out.voices = std::move(voices);
  out.voice_slots = slots;
  return out;
}

}  // namespace kyv::music
