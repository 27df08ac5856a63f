/*
 * Runs the correction rules over the decoder's symbol streams in a fixed order, each step reading
 * what the steps before it left. Steps work either on one staff, pairing the staves of all systems
 * with the streams by index, or on all streams at once. Each gets a copy that replaces the
 * original only when the step returns; a std::runtime_error leaves the streams as they were and
 * adds a log line instead. Meter and track assignment are read between steps, so their place in
 * the chain decides which corrections they see. correct_tokens is the entry that takes its options
 * from the context and prints the log.
 */
#include "step10/correction_chain.hpp"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <utility>

#include "music/groups.hpp"
#include "step10/tracks/track_evidence.hpp"

namespace kyv::step10 {

namespace {

using music::SymbolStream;

// The line that says a step was left out because it could not read what the
// decoder gave it. Arithmetic on decoded lengths (a zero denominator, an
// overflow) fails as std::runtime_error; a defect of the program or of an
// embedded table fails otherwise and still ends the page.
std::string skipped_line(const char* rule, const std::optional<std::size_t>& staff, const std::runtime_error& e) {
  // The object's keys are printed in sorted order, so a line reads beam_length:
  // {"error":"...","rung":"left_as_read","staff":3}. The staff number counts from 0 over the whole
  // page, and page-wide steps leave it out.
  nlohmann::json record = {{"rung", "left_as_read"}, {"error", e.what()}};
  if (staff) record["staff"] = *staff;
  return std::string(rule) + ": " + record.dump();
}

void append(std::vector<std::string>& to, std::vector<std::string> lines) {
  for (std::string& l : lines) to.push_back(std::move(l));
}

// Runs a step of one staff on a copy of its stream; the stream changes only
// when the step ends.
template <class Step>
void staff_step(const char* rule, std::size_t k, SymbolStream& stream, std::vector<std::string>& lines, Step&& step) {
  // Lines of this step alone. They join the page's log only on success, so a failed step leaves no
  // report of changes that were dropped.
  std::vector<std::string> own;
  try {
    // The step consumes a copy, and the stream is assigned only after it returns. Passing the
    // stream itself by move would leave it emptied or half changed when the step throws.
    SymbolStream out = step(SymbolStream(stream), own);
    stream = std::move(out);
    append(lines, std::move(own));
  } catch (const std::runtime_error& e) {
    lines.push_back(skipped_line(rule, k, e));
  }
}

// The same for a step over all streams.
template <class Step>
void page_step(const char* rule, Streams& streams, std::vector<std::string>& lines, Step&& step) {
  try {
    // All or nothing for the page: one staff that throws inside the rule discards the rule's work
    // on the other staves too, whereas staff_step loses a single staff.
    StreamsAndLines out = step(Streams(streams));
    streams = std::move(out.streams);
    append(lines, std::move(out.log_lines));
  } catch (const std::runtime_error& e) {
    lines.push_back(skipped_line(rule, std::nullopt, e));
  }
}

}  // namespace

// The evidence comes from the streams as they stand at the call, with the last two inputs left
// empty; the ladder then decides from it under the switches.
TracksAssignment CorrectionRules::chain_tracks(const Systems& systems, const Streams& streams,
                                               const LadderSwitches& switches) {
  return run_tracks_ladder(gather_track_evidence(systems, streams, {}, {}), switches);
}

CorrectionChainResult correction_chain(Streams streams, const Systems& systems, const PageImage& page,
                                       const config::Step10Options& o, const config::Step10Diagnostics& d,
                                       const CorrectionRules& rules) {
  std::vector<std::string> lines;
  std::vector<const staff::Staff*> staves;
  // The pointers refer into systems, which must stay alive and unchanged through the chain. Their
  // order, system by system and then staff by staff, is what matches a staff to its stream.
  for (const staff::MultiStaff& system : systems)
    for (const staff::Staff& s : system.staves) staves.push_back(&s);
  // Staves or streams beyond the shorter list are passed over by the staff steps: 5 staves with 4
  // streams give n = 4. The page steps still receive every stream.
  const std::size_t n = std::min(staves.size(), streams.size());

  // The decoder's own dots on rests, before any rule dots a rest on purpose.
  PageMeter read_meter;
  // A failure leaves read_meter default-constructed and the chain goes on. It is read before the
  // loop, so every staff is judged by the same meter and not by streams already changed.
  try {
    read_meter = rules.page_meter(streams);
  } catch (const std::runtime_error& e) {
    lines.push_back(skipped_line("page_meter", std::nullopt, e));
  }
  for (std::size_t k = 0; k < n; ++k)
    staff_step("rest_dot", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>&) {
      return rules.rest_dot(std::move(s), o.chord_length, read_meter);
    });

  page_step("clef_shape", streams, lines, [&](Streams s) {
    return StreamsAndLines{rules.clef_shape(std::move(s), systems), {}};
  });
  page_step("key_ink", streams, lines,
            [&](Streams s) { return rules.key_ink(std::move(s), systems, page, o.key_ink); });

  for (std::size_t k = 0; k < n; ++k)
    staff_step("pitch_geometry", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>& own) {
      PitchGeometryResult r = rules.pitch_geometry(std::move(s), *staves[k], d.pitch_geometry_debug, o.slipped_sign);
      own = std::move(r.log_lines);
      // The explicit move is needed because a member of a local object is not moved implicitly on
      // return; without it the stream would be copied.
      return std::move(r.stream);
    });

  // After the pitches stand on their heads, so that a chord's read notes
  // find theirs; before the stem join, which then joins every member.
  for (std::size_t k = 0; k < n; ++k)
    staff_step("chord_heads", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>& own) {
      ChordHeadsResult r = rules.chord_heads(std::move(s), *staves[k], true);
      // A staff without additions logs nothing. Otherwise one line gathers the members, as in
      // chord_heads: staff 2 added 3; followed by the entries split by semicolons.
      if (r.added > 0) {
        std::string line = music::printf_string("chord_heads: staff %zu added %zu", k, r.added);
        for (const std::string& member : r.log_lines) line += "; " + member;
        own.push_back(std::move(line));
      }
      return std::move(r.stream);
    });

  for (std::size_t k = 0; k < n; ++k)
    staff_step("stem_join", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>& own) {
      const staff::Staff& staff = *staves[k];
      stem_join::StemJoinResult r = rules.stem_join(std::move(s), staff, o);
      // The matches come from the stem join just above and serve both this rule and rewrite_notes.
      // All three run inside one step, so a failure in any of them also undoes the join and no
      // stream is left joined but not rewritten.
      if (o.chord_beam_end) r.stream = rules.chord_beam_end(std::move(r.stream), rules.collect_heads(staff), r.matches);
      SymbolStream out =
          rules.rewrite_notes(std::move(r.stream), rules.collect_heads(staff), r.matches, o.stemmed_whole);
      own = rules.stem_join_log(k, staff.grand_staff, r.counts, d.stem_voices_debug);
      return out;
    });

  PageMeter meter;
  // Read again, since the steps above may have changed the streams. This one value serves all
  // later rules that take a meter, and it is not refreshed after the length rules have run.
  try {
    meter = rules.page_meter(streams);
  } catch (const std::runtime_error& e) {
    lines.push_back(skipped_line("page_meter", std::nullopt, e));
  }

  for (std::size_t k = 0; k < n; ++k) {
    const bool ten_line = staves[k]->grand_staff;
    staff_step("beam_length", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>&) {
      return rules.beam_length(std::move(s), o.beam_length, o.beam_twin_dot, ten_line, meter);
    });
    // Works on the lengths beam_length has just set. If that step failed, this one still runs, on
    // the stream as it was before.
    staff_step("chord_length", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>&) {
      return rules.chord_member_length(std::move(s), o.chord_length, ten_line, meter);
    });
  }

  for (std::size_t k = 0; k < n; ++k) {
    const staff::Staff& staff = *staves[k];
    const bool ten_line = staff.grand_staff;
    staff_step("ink_join", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>& own) {
      InkJoinResult j = rules.ink_join(std::move(s), staff, k, o.slot_clef_per_half);
      own = rules.ink_join_log(k, j.counts, d.ink_map_debug);
      return std::move(j.stream);
    });
    staff_step("chord_dot", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>&) {
      // Must be read before s is moved into the call below. Written inside that argument list, it
      // could be evaluated after the move and see an emptied stream.
      const std::vector<bool> dots = rules.printed_dots(s, staff, page);
      return rules.chord_dot(std::move(s), dots, o.chord_length, ten_line, meter);
    });
    staff_step("stemless_length", k, streams[k], lines, [&](SymbolStream s, std::vector<std::string>& own) {
      stemless_length::Result r = rules.stemless(std::move(s), o.stemless_length, ten_line, meter);
      for (const std::string& entry : r.lines) own.push_back(stemless_length::staff_line(k, entry));
      return std::move(r.stream);
    });
  }

  // The page-wide rules start only when every staff has been through the loops above.
  page_step("breve_head", streams, lines, [&](Streams s) {
    return rules.breve_head(std::move(s), systems, page, meter, o.breve_head, o.breve_stacked);
  });
  page_step("breve_rest", streams, lines,
            [&](Streams s) { return rules.breve_rest(std::move(s), systems, page, meter, o.breve_rest); });
  page_step("blank_rest", streams, lines,
            [&](Streams s) { return rules.blank_rest(std::move(s), systems, page, o.blank_rest); });
  page_step("tenuto_gap", streams, lines,
            [&](Streams s) { return rules.tenuto_gap(std::move(s), systems, page, o.tenuto_gap); });
  page_step("tenuto_ink", streams, lines,
            [&](Streams s) { return rules.tenuto_ink(std::move(s), systems, page, o.tenuto_ink); });
  page_step("slur_arc", streams, lines,
            [&](Streams s) { return rules.slur_arc(std::move(s), systems, page, o.slur_arc); });
  page_step("staff_change_line", streams, lines,
            [&](Streams s) { return rules.staff_change_line(std::move(s), systems, page, o.staff_change_line); });
  page_step("volta_bracket", streams, lines,
            [&](Streams s) { return rules.volta_bracket(std::move(s), systems, page, o.volta_bracket); });

  TracksAssignment tracks;
  // The tracks reflect all corrections up to here and are not computed again. After a failure
  // lift_ink still runs, with a default-constructed assignment.
  try {
    tracks = rules.tracks(systems, streams, ladder_switches(o));
  } catch (const std::runtime_error& e) {
    lines.push_back(skipped_line("tracks", std::nullopt, e));
  }
  // Filled by position, so the four switches must keep the order of the fields in LiftInkOptions.
  const LiftInkOptions lift{o.sign_window_bar_line, o.sign_ink_join, o.sign_grid_between, o.lift_cancel_veto};
  page_step("lift_ink", streams, lines,
            [&](Streams s) { return rules.lift_ink(std::move(s), systems, page, tracks, lift, d.lift_ink_debug); });
  page_step("sign_reread", streams, lines, [&](Streams s) { return rules.sign_reread(std::move(s)); });
  page_step("wide_head_sign", streams, lines, [&](Streams s) {
    return rules.wide_head_sign(std::move(s), systems, page, o.sign_wide_head, o.sign_window_bar_line);
  });
  page_step("sign_shape", streams, lines, [&](Streams s) {
    return rules.sign_shape(std::move(s), systems, page, o.sign_shape, o.sign_nearest_head);
  });
  page_step("ficta", streams, lines,
            [&](Streams s) { return rules.ficta(std::move(s), systems, page, o.ficta, o.ficta_sign_before); });

  return {std::move(streams), std::move(lines)};
}

// The options and diagnostics pointers are dereferenced unchecked and must be set. Without rules
// in the context, a default-constructed CorrectionRules is used.
Streams correct_tokens(Streams streams, const Systems& systems, const PageImage& page, const Step10Context& context) {
  const CorrectionRules own;
  CorrectionChainResult r = correction_chain(std::move(streams), systems, page, *context.options, *context.diagnostics,
                                             context.correction_rules ? *context.correction_rules : own);
  // Printed only after the whole chain has returned, so an exception that ends the page also loses
  // the lines gathered until then.
  for (const std::string& line : r.log_lines) std::fprintf(stderr, "%s\n", line.c_str());
  return std::move(r.streams);
}

}  // namespace kyv::step10
