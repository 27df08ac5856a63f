/*
 * Runs the correction chain on short streams and checks which step ran when, on which stream and
 * with what input. Most tests pass fake rules that leave up to three traces: an entry in a shared
 * call list, a symbol appended to the stream and a log line. Comparing these as whole lists and
 * strings makes a swapped, dropped or repeated step fail the test. The failure tests swap one fake
 * for a rule that throws, to tell errors the chain absorbs from those it passes on. The last two
 * tests pass no rules, so the chain's default ones run.
 */
#include "step10/correction_chain.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "../music/helpers.hpp"
#include "music/fraction.hpp"
#include "staff_fixtures.hpp"
#include "track_fixtures.hpp"

namespace kyv::step10 {
namespace correction_chain_test {
namespace {

using music::SymbolStream;
using music::testing::rhythms;
using music::testing::stream;
using track_fixtures::staff_under;
using track_fixtures::system_of;

// Fakes that record every call, mark the streams they rewrite with a symbol
// named after themselves and say one log line each.
struct Recorder {
  // One entry per call in the order made, including calls such as page_meter and collect_heads
  // that change no stream and log nothing.
  std::vector<std::string> calls;
  // One string per stream, taken when the tracks fake runs, so it shows what the chain had done to
  // the streams by then and not their final state.
  std::vector<std::string> streams_seen_by_tracks;

  // The mark goes at the end, so the tail of a stream reads as the history of the rules that
  // rewrote it, and its first symbol stays the decoded one. The failing-staff test relies on that
  // to recognise its staff by the front symbol.
  static SymbolStream mark(SymbolStream s, const std::string& name) {
    s.emplace_back(name);
    return s;
  }
  static Streams mark_all(Streams streams, const std::string& name) {
    for (SymbolStream& s : streams) s = mark(std::move(s), name);
    return streams;
  }

  // The fakes keep a pointer to this recorder, so it must outlive the rules and must not be moved
  // while they are in use. Calling this again gives a fresh set of fakes that still write to the
  // same lists.
  CorrectionRules rules() {
    CorrectionRules r;
    auto page = [this](const std::string& name) {
      calls.push_back(name);
      return std::vector<std::string>{name};
    };
    r.clef_shape = [this](Streams s, const Systems&) {
      calls.push_back("clef_shape");
      return mark_all(std::move(s), "clef_shape");
    };
    // The helper page is a local of rules(), so fakes that use it capture it by copy; a reference
    // would dangle once rules() returns. It both records the call and returns the name as the log
    // line, which lets one list of names serve for calls and log lines alike.
    r.key_ink = [=](Streams s, const Systems&, const PageImage&, bool) {
      return StreamsAndLines{mark_all(std::move(s), "key_ink"), page("key_ink")};
    };
    r.pitch_geometry = [this](SymbolStream s, const staff::Staff&, bool, bool) {
      calls.push_back("pitch_geometry");
      return PitchGeometryResult{mark(std::move(s), "pitch_geometry"), {"pitch_geometry"}, 0};
    };
    r.stem_join = [this](SymbolStream s, const staff::Staff&, const config::Step10Options&) {
      calls.push_back("stem_join");
      return stem_join::StemJoinResult{mark(std::move(s), "stem_join"), {}, {}};
    };
    // Returns no heads: the tests that use the fakes check only when the heads are collected, not
    // what is done with them.
    r.collect_heads = [this](const staff::Staff&) {
      calls.push_back("collect_heads");
      return std::vector<pitch_geometry::Head>{};
    };
    r.chord_beam_end = [this](SymbolStream s, const auto&, const auto&) {
      calls.push_back("chord_beam_end");
      return mark(std::move(s), "chord_beam_end");
    };
    r.rewrite_notes = [this](SymbolStream s, const auto&, const auto&, bool) {
      calls.push_back("rewrite_notes");
      return mark(std::move(s), "rewrite_notes");
    };
    r.stem_join_log = [this](std::size_t k, bool, const stem_join::StemJoinCounts&, bool) {
      calls.push_back("stem_join_log");
      return std::vector<std::string>{"stem_join " + std::to_string(k)};
    };
    // The chain asks for the meter twice, and both calls get 3/4. The value is there for
    // beam_length to recognise.
    r.page_meter = [this](const Streams&) {
      calls.push_back("page_meter");
      return PageMeter(music::Fraction(3, 4));
    };
    // Checks its input through the call name: any meter but 3/4 records a different name, and the
    // expected call list no longer matches. As both measurements give 3/4, this proves that a
    // meter arrives, not which of the two it is.
    r.beam_length = [this](SymbolStream s, bool, bool, bool, const PageMeter& m) {
      calls.push_back(m == music::Fraction(3, 4) ? "beam_length" : "beam_length without the meter");
      return mark(std::move(s), "beam_length");
    };
    r.chord_member_length = [this](SymbolStream s, bool, bool, const PageMeter&) {
      calls.push_back("chord_member_length");
      return mark(std::move(s), "chord_member_length");
    };
    r.ink_join = [this](SymbolStream s, const staff::Staff&, std::size_t, bool) {
      calls.push_back("ink_join");
      return InkJoinResult{mark(std::move(s), "ink_join"), {}};
    };
    r.ink_join_log = [this](std::size_t k, const InkJoinCounts&, bool) {
      calls.push_back("ink_join_log");
      return std::vector<std::string>{"ink_join " + std::to_string(k)};
    };
    // One false per symbol, so the flags match the stream's length at this point, marks included.
    // It rewrites nothing, so printed_dots shows in the calls but not in the streams.
    r.printed_dots = [this](const SymbolStream& s, const staff::Staff&, const PageImage&) {
      calls.push_back("printed_dots");
      return std::vector<bool>(s.size());
    };
    r.chord_dot = [this](SymbolStream s, const std::vector<bool>&, bool, bool, const PageMeter&) {
      calls.push_back("chord_dot");
      return mark(std::move(s), "chord_dot");
    };
    // The line carries neither the rule's name nor a staff. The chain adds both: for staff 1 the
    // test expects stemless_length: {"staff":1,"bar":3,"rung":"spaced"}.
    r.stemless = [this](SymbolStream s, bool, bool, const PageMeter&) {
      calls.push_back("stemless");
      return stemless_length::Result{mark(std::move(s), "stemless"), {R"({"bar":3,"rung":"spaced"})"}};
    };
    // Builds a fake for the page rules that share one signature: streams, systems, image and a
    // single flag. The breve rules also take the meter, so they are written out separately.
    const auto plain = [=](const std::string& name) {
      return [=](Streams s, const Systems&, const PageImage&, bool) {
        return StreamsAndLines{mark_all(std::move(s), name), page(name)};
      };
    };
    r.breve_head = [=](Streams s, const Systems&, const PageImage&, const PageMeter&, bool, bool) {
      return StreamsAndLines{mark_all(std::move(s), "breve_head"), page("breve_head")};
    };
    r.breve_rest = [=](Streams s, const Systems&, const PageImage&, const PageMeter&, bool) {
      return StreamsAndLines{mark_all(std::move(s), "breve_rest"), page("breve_rest")};
    };
    r.blank_rest = plain("blank_rest");
    r.tenuto_gap = plain("tenuto_gap");
    r.tenuto_ink = plain("tenuto_ink");
    r.slur_arc = plain("slur_arc");
    r.staff_change_line = plain("staff_change_line");
    r.volta_bracket = plain("volta_bracket");
    // The assignment {{0}} is a token that lift_ink looks for, to show that the result of this
    // step is handed on to it.
    r.tracks = [this](const Systems&, const Streams& s, const LadderSwitches&) {
      calls.push_back("tracks");
      for (const SymbolStream& x : s) streams_seen_by_tracks.push_back(rhythms(x));
      return TracksAssignment{{0}};
    };
    // Without the expected assignment both the call entry and the log line change their name, so a
    // chain that lost the tracks fails on either list.
    r.lift_ink = [=](Streams s, const Systems&, const PageImage&, const TracksAssignment& t, const LiftInkOptions&,
                     bool) {
      return StreamsAndLines{mark_all(std::move(s), "lift_ink"),
                             page(t == TracksAssignment{{0}} ? "lift_ink" : "lift_ink without the tracks")};
    };
    r.sign_reread = [=](Streams s) {
      return StreamsAndLines{mark_all(std::move(s), "sign_reread"), page("sign_reread")};
    };
    // The same as plain, for rules that take two flags.
    const auto two = [=](const std::string& name) {
      return [=](Streams s, const Systems&, const PageImage&, bool, bool) {
        return StreamsAndLines{mark_all(std::move(s), name), page(name)};
      };
    };
    r.wide_head_sign = two("wide_head_sign");
    r.sign_shape = two("sign_shape");
    r.ficta = two("ficta");
    return r;
  }
};

// Used for the calls as well as for the log lines, since these fakes write the same name to both.
const std::vector<std::string> kPageRulesAfterLengths = {"breve_head",        "breve_rest",   "blank_rest",
                                                         "tenuto_gap",        "tenuto_ink",   "slur_arc",
                                                         "staff_change_line", "volta_bracket"};
// The rules that run after the tracks; their marks are therefore missing from
// streams_seen_by_tracks.
const std::vector<std::string> kSignRules = {"lift_ink", "sign_reread", "wide_head_sign", "sign_shape", "ficta"};

// Flattens the parts in the order given, so an expected list can repeat a staff's block once per
// staff. An empty part adds nothing.
std::vector<std::string> joined(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The calls for one staff. With chord beam ends on, the heads are collected a second time between
// chord_beam_end and rewrite_notes; with them off, that rule and one of the two collections drop
// out.
std::vector<std::string> stem_join_calls(bool chord_beam_end) {
  if (chord_beam_end)
    return {"stem_join", "collect_heads", "chord_beam_end", "collect_heads", "rewrite_notes", "stem_join_log"};
  return {"stem_join", "collect_heads", "rewrite_notes", "stem_join_log"};
}

// Kept apart from the ink calls because the chain finishes the lengths of every staff before it
// starts the ink steps of the first. One combined list per staff would expect the wrong order for
// two staves.
const std::vector<std::string> kStaffLengthCalls = {"beam_length", "chord_member_length"};
const std::vector<std::string> kStaffInkCalls = {"ink_join", "ink_join_log", "printed_dots", "chord_dot", "stemless"};

// One system holding both staves, so staff indices 0 and 1 in the log lines count within the
// page's only system.
Systems two_staves() {
  return {system_of({staff_under(staff::ConnectorKind::none), staff_under(staff::ConnectorKind::none)})};
}

// The nesting matters as much as the order. Pitch geometry passes over both staves first, then the
// whole stem block runs for staff 0 and again for staff 1, then the meter is measured anew before
// the lengths.
TEST(CorrectionChain, RunsItsRulesInOrderStaffByStaffWhereTheyWorkOnOneStaff) {
  Recorder rec;
  const CorrectionChainResult r = correction_chain({stream("note_4"), stream("note_2")}, two_staves(), PageImage{},
                                                   config::Step10Options{}, config::Step10Diagnostics{}, rec.rules());
  const std::vector<std::string> stems = stem_join_calls(true);
  EXPECT_EQ(rec.calls, joined({{"page_meter", "clef_shape", "key_ink", "pitch_geometry", "pitch_geometry"},
                               stems,
                               stems,
                               {"page_meter"},
                               kStaffLengthCalls,
                               kStaffLengthCalls,
                               kStaffInkCalls,
                               kStaffInkCalls,
                               kPageRulesAfterLengths,
                               {"tracks"},
                               kSignRules}));
  // Shorter than the call list, because clef_shape, the meter, the length rules and the tracks log
  // nothing. The ink lines alternate by staff: ink_join 0 and its stemless line come before
  // ink_join 1.
  EXPECT_EQ(r.log_lines, joined({{"key_ink", "pitch_geometry", "pitch_geometry", "stem_join 0", "stem_join 1",
                                  "ink_join 0", R"(stemless_length: {"staff":0,"bar":3,"rung":"spaced"})", "ink_join 1",
                                  R"(stemless_length: {"staff":1,"bar":3,"rung":"spaced"})"},
                                 kPageRulesAfterLengths,
                                 kSignRules}));
  // The tracks read the streams as the rules before them left them.
  const std::string before_tracks =
      "clef_shape key_ink pitch_geometry stem_join chord_beam_end rewrite_notes beam_length chord_member_length "
      "ink_join chord_dot stemless breve_head breve_rest blank_rest tenuto_gap tenuto_ink slur_arc "
      "staff_change_line volta_bracket";
  EXPECT_EQ(rec.streams_seen_by_tracks,
            (std::vector<std::string>{"note_4 " + before_tracks, "note_2 " + before_tracks}));
  ASSERT_EQ(r.streams.size(), 2u);
  // Beyond what the tracks saw, the final stream has only the sign rules' marks.
  EXPECT_EQ(rhythms(r.streams[1]), "note_2 " + before_tracks + " lift_ink sign_reread wide_head_sign sign_shape ficta");
}

// Three streams meet one staff. The third stream gets the marks of the page rules but none from
// pitch_geometry through stemless, and it is still returned.
TEST(CorrectionChain, StreamsPastTheLastStaffMissOnlyThePerStaffSteps) {
  Recorder rec;
  const Systems one = {system_of({staff_under(staff::ConnectorKind::none)})};
  const CorrectionChainResult r =
      correction_chain({stream("note_4"), stream("note_2"), stream("note_1")}, one, PageImage{},
                       config::Step10Options{}, config::Step10Diagnostics{}, rec.rules());
  ASSERT_EQ(r.streams.size(), 3u);
  EXPECT_EQ(rhythms(r.streams[2]),
            "note_1 clef_shape key_ink breve_head breve_rest blank_rest tenuto_gap tenuto_ink slur_arc "
            "staff_change_line volta_bracket lift_ink sign_reread wide_head_sign sign_shape ficta");
  // Shows that the per-staff steps did run for the stream that has a staff, so their absence above
  // is not a chain that skipped them altogether.
  EXPECT_NE(rhythms(r.streams[0]).find("ink_join"), std::string::npos);
}

// Covers both ways to have nothing to pair: a stream without staves, and two staves without
// streams. Each gives the same calls, with the second page_meter following key_ink directly.
TEST(CorrectionChain, APageWithoutStavesStillMeasuresItsMeterAndRunsThePageRules) {
  for (const bool no_streams : {false, true}) {
    Recorder rec;
    Streams streams;
    if (!no_streams) streams.push_back(stream("note_4"));
    const Systems systems = no_streams ? two_staves() : Systems{};
    correction_chain(std::move(streams), systems, PageImage{}, config::Step10Options{}, config::Step10Diagnostics{},
                     rec.rules());
    EXPECT_EQ(
        rec.calls,
        joined(
            {{"page_meter", "clef_shape", "key_ink", "page_meter"}, kPageRulesAfterLengths, {"tracks"}, kSignRules}));
  }
}

// Only the chord_beam_end option differs from the defaults; the calls outside the stem block must
// stay as they are.
TEST(CorrectionChain, WithoutChordBeamEndsTheStemJoinStillRewritesAndLogs) {
  Recorder rec;
  config::Step10Options options;
  options.chord_beam_end = false;
  const Systems one = {system_of({staff_under(staff::ConnectorKind::none)})};
  correction_chain({stream("note_4")}, one, PageImage{}, options, config::Step10Diagnostics{}, rec.rules());
  const std::vector<std::string> stems = stem_join_calls(false);
  EXPECT_EQ(rec.calls, joined({{"page_meter", "clef_shape", "key_ink", "pitch_geometry"},
                               stems,
                               {"page_meter"},
                               kStaffLengthCalls,
                               kStaffInkCalls,
                               kPageRulesAfterLengths,
                               {"tracks"},
                               kSignRules}));
}

// Fails first a per-staff step, then a page rule. In both cases the chain keeps the streams from
// before the failing step, logs the error under the rule's name and goes on with the next rule.
TEST(CorrectionChain, AStepThatCannotReadAStaffLeavesItAsReadAndSaysWhy) {
  Recorder rec;
  CorrectionRules rules = rec.rules();
  rules.chord_dot = [](SymbolStream s, const std::vector<bool>&, bool, bool, const PageMeter&) {
    // The second staff's arithmetic meets a length of zero wholes.
    if (s.front().rhythm == "note_2") {
      // Exists only to throw: building a fraction with denominator zero raises the error whose
      // text is expected in the log below.
      [[maybe_unused]] const music::Fraction beats(1, 0);
    }
    return Recorder::mark(std::move(s), "chord_dot");
  };
  const CorrectionChainResult r = correction_chain({stream("note_4"), stream("note_2")}, two_staves(), PageImage{},
                                                   config::Step10Options{}, config::Step10Diagnostics{}, rules);
  ASSERT_EQ(r.streams.size(), 2u);
  EXPECT_NE(rhythms(r.streams[0]).find("ink_join chord_dot stemless"), std::string::npos);
  EXPECT_NE(rhythms(r.streams[1]).find("ink_join stemless"), std::string::npos);
  EXPECT_EQ(rhythms(r.streams[1]).find("chord_dot"), std::string::npos);
  // Compared as text, so the key order counts: error, rung, staff. The staff is 1, the second one;
  // the page rule's line further down has no staff key.
  const std::string why = R"(chord_dot: {"error":"Fraction: denominator is zero","rung":"left_as_read","staff":1})";
  EXPECT_NE(std::find(r.log_lines.begin(), r.log_lines.end(), why), r.log_lines.end());
  // The page's later rules still ran.
  EXPECT_EQ(r.log_lines.back(), "ficta");

  // A page rule that fails leaves every stream as the rule before left it.
  rules = rec.rules();
  // The fresh set of fakes also restores chord_dot, so slur_arc is the only rule that fails in
  // this run.
  rules.slur_arc = [](Streams, const Systems&, const PageImage&, bool) -> StreamsAndLines {
    throw std::overflow_error("Fraction: overflow");
  };
  const CorrectionChainResult p = correction_chain({stream("note_4")}, Systems{}, PageImage{}, config::Step10Options{},
                                                   config::Step10Diagnostics{}, rules);
  // With no staves the per-staff marks are missing as well; the gap left by the failure is between
  // tenuto_ink and staff_change_line.
  EXPECT_EQ(rhythms(p.streams[0]),
            "note_4 clef_shape key_ink breve_head breve_rest blank_rest tenuto_gap tenuto_ink staff_change_line "
            "volta_bracket lift_ink sign_reread wide_head_sign sign_shape ficta");
  EXPECT_NE(std::find(p.log_lines.begin(), p.log_lines.end(),
                      R"(slur_arc: {"error":"Fraction: overflow","rung":"left_as_read"})"),
            p.log_lines.end());
}

// The counterpart of the test above: an std::overflow_error from a page rule becomes a log line,
// but a plain std::logic_error leaves the chain. Catching every exception alike would break this
// test.
TEST(CorrectionChain, ADefectOfTheProgramStillEndsThePage) {
  Recorder rec;
  CorrectionRules rules = rec.rules();
  rules.key_ink = [](Streams, const Systems&, const PageImage&, bool) -> StreamsAndLines {
    throw std::logic_error("The table \"key_ink\" of config/domain/step10-thresholds.json holds 3 constants.");
  };
  EXPECT_THROW(correction_chain({stream("note_4")}, Systems{}, PageImage{}, config::Step10Options{},
                                config::Step10Diagnostics{}, rules),
               std::logic_error);
}

// Leaving out the last argument selects the default rules. On these staves they must return the
// streams symbol for symbol, with or without debug output.
TEST(CorrectionChain, TheEnginesOwnRulesLeaveDecodedStreamsAloneUntilTheyAreBuilt) {
  const Streams decoded = {stream("clef_G2 note_4 barline note_2 note_2 barline"), stream("clef_F4 note_1 barline")};
  config::Step10Diagnostics quiet;
  const CorrectionChainResult r = correction_chain(decoded, two_staves(), PageImage{}, config::Step10Options{}, quiet);
  EXPECT_EQ(r.streams, decoded);
  EXPECT_TRUE(r.log_lines.empty());

  config::Step10Diagnostics debug;
  debug.stem_voices_debug = true;
  debug.ink_map_debug = true;
  const CorrectionChainResult d = correction_chain(decoded, two_staves(), PageImage{}, config::Step10Options{}, debug);
  // Two staves with one stem_join and one ink_join line each. Both stem lines come first, so index
  // 2 is the ink line of staff 0.
  ASSERT_EQ(d.log_lines.size(), 4u);
  EXPECT_EQ(d.log_lines[0],
            "stem_join: staff 0 fused false heads 0 stemmed 0 notes 0 matched 0 directed 0 columns 0 multi 0 shared 0 "
            "opposing 0 contradicting 0 checkable 0 agreeing 0 sharedheads 0 wholes 0");
  EXPECT_EQ(d.log_lines[2], "ink_join: staff 0 heads 0 notes 0 matched 0 columns 0");
}

// B5 is position 12 and the printed head sits at 5, so the note can link only after it is
// respelled seven positions down. Had the ink join run first, the first note would have met no
// head at its own position.
TEST(CorrectionChain, PitchGeometryRespellsBeforeTheInkJoinLinks) {
  // B5 decoded over a printed B4, and a chord C5 F4 E4 over two heads: the
  // respelled note and the chord's top note link to their heads.
  const staff::Staff s = fixtures::staff_with_heads({{100, 5}, {200, 6}, {200, 2}});
  // The heads are given as x and staff position: one at x 100, and two at x 200 on positions 6 and
  // 2.
  const Systems systems = {system_of({s})};
  config::Step10Diagnostics debug;
  debug.pitch_geometry_debug = true;
  debug.ink_map_debug = true;
  const CorrectionChainResult r =
      correction_chain({stream("clef_G2 note_4:B5 barline note_4:C5 chord note_4:F4 chord note_4:E4")}, systems,
                       PageImage{}, config::Step10Options{}, debug);
  const SymbolStream& out = r.streams[0];
  EXPECT_EQ(out[1].pitch, "B4");
  // The last two values place the head: x 100 as in the fixture, and 120 for position 5. One
  // position higher, the chord's head has 115.
  EXPECT_EQ(out[1].ink, (music::InkLink{0, 1, 100.0f, 120.0f}));
  EXPECT_EQ(out[3].ink, (music::InkLink{0, 3, 200.0f, 115.0f}));
  // F4 is position 2 and a head is printed there, yet it stays unlinked: the column holds two
  // heads for three chord notes, and only the top note gets a link.
  EXPECT_FALSE(out[5].ink);
  EXPECT_FALSE(out[7].ink);
  const std::vector<std::string> expected = {"pitch_geometry: B5 pos 12 -> B4 pos 5 (d=-7)",
                                             "ink_join: staff 0 heads 3 notes 4 matched 2 columns 2"};
  std::vector<std::string> ours;
  // Keeps the lines of the two steps under test, in their order, so lines from other rules would
  // not disturb the comparison.
  for (const std::string& line : r.log_lines)
    if (line.starts_with("pitch_geometry") || line.starts_with("ink_join")) ours.push_back(line);
  EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace correction_chain_test
}  // namespace kyv::step10
