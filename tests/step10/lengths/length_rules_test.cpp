#include <optional>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../music/helpers.hpp"
#include "bar_texts.hpp"
#include "step10/lengths/beam_length.hpp"
#include "step10/lengths/chord_length.hpp"
#include "step10/lengths/stemless_length.hpp"

namespace kyv::step10 {
namespace length_rules_test {
namespace {

using namespace bar_texts;
using music::Fraction;
using music::testing::repeat;
using music::testing::rhythms;
using music::testing::stream;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(PageMeter, TheUpperMiddleOfEveryStaffsCountingBars) {
  struct Case {
    std::vector<std::string> staves;
    std::optional<Fraction> meter;
  };
  const Case cases[] = {
      {{kWhole, "note_2. barline"}, std::nullopt},                                  // two counting bars
      {{kWhole, "clef_G2 barline barline note_2 barline", "note_1"}, Fraction(1)},  // a bar of no length does not count
      {{"clef_G2 barline", kWhole}, std::nullopt},
      {{"note_2 barline note_2. barline", "note_2. barline note_1 barline"}, Fraction(3, 4)},
      {{"note_2. barline note_2. barline", kWhole + " " + kWhole}, Fraction(1)},
  };
  for (const Case& c : cases) EXPECT_EQ(beam_length::page_meter(music::testing::streams_of(c.staves)), c.meter);
}

TEST(LengthTargets, TheStaffsOwnMeterUnlessThePageOverridesIt) {
  const music::SymbolStream s = stream(repeat(kThree, 3) + " " + kWhole);
  const std::vector<reask::Bar> bars = bars_of(s);
  const auto none = std::optional<Fraction>();
  EXPECT_THAT(length_targets(bars, none, 3, false), ElementsAre(none, none, none, Fraction(3, 4)));
  EXPECT_THAT(length_targets(bars, Fraction(1), 3, false), ElementsAre(none, none, none, Fraction(3, 4)));
  // The page meter differs from the staff's middle length: it gives the targets.
  EXPECT_THAT(length_targets(bars, Fraction(1), 3, true), ElementsAre(Fraction(1), Fraction(1), Fraction(1), none));
  // Too few bars of its own: the page meter, or nothing.
  const std::vector<reask::Bar> two = bars_of(stream(kThree + " " + kWhole));
  EXPECT_THAT(length_targets(two, Fraction(1), 3, false), ElementsAre(Fraction(1), none));
  EXPECT_THAT(length_targets(two, none, 3, false), ElementsAre(none, none));
}

TEST(BeamLength, RewriteReadsTheValueAgainstTheBeams) {
  struct Case {
    std::string rhythm;
    std::optional<std::uint8_t> own, linked;
    bool twin;
    std::string token;
    beam_length::Verdict verdict;
  };
  using V = beam_length::Verdict;
  const Case cases[] = {
      {"note_4", 2, {}, false, "note_16", V::beamed},     {"note_4.", 1, {}, false, "note_8.", V::beamed},
      {"note_4", {}, 1, false, "note_8", V::beamed},  // the linked note's beam
      {"note_4", 1, 3, false, "note_32", V::beamed},  // the larger count
      {"note_4.", 1, {}, true, "note_8", V::twin},        {"note_2", 1, {}, false, "note_2", V::refused},
      {"note_4..", 1, {}, false, "note_4..", V::refused}, {"note_4", 4, {}, false, "note_4", V::refused},
      {"note_8", 1, {}, false, "note_8", V::agrees},      {"note_4x", 1, {}, false, "note_4x", V::unread},
      {"note_4", 0, {}, false, "note_4", V::unread},      {"note_4", {}, {}, false, "note_4", V::unread},
  };
  for (const Case& c : cases) {
    const auto [token, verdict] = beam_length::rewrite({c.rhythm, c.linked, c.own, c.twin});
    EXPECT_EQ(token, c.token) << c.rhythm;
    EXPECT_EQ(verdict, c.verdict) << c.rhythm;
  }
  EXPECT_EQ(beam_length::verdict_name(static_cast<beam_length::Verdict>(4)), "twin");
  EXPECT_EQ(beam_length::verdict_name(static_cast<beam_length::Verdict>(9)), "unread");
}

// Three whole bars, then a bar whose last `beamed` quarters carry two beams each.
music::SymbolStream beamed_bar(const std::string& bar, std::size_t beamed) {
  music::SymbolStream s = stream(repeat(kWhole, 3) + " " + bar);
  std::size_t left = beamed;
  for (std::size_t i = s.size(); i-- > 0 && left > 0;) {
    if (s[i].rhythm != "note_4") continue;
    s[i].head_mark = 2;
    --left;
  }
  return s;
}

TEST(BeamLength, ABarTakesItsRewritesOnlyWhenItThenHasItsTarget) {
  // Four sixteenths read as quarters: the bar is 7/4; rewritten it is a whole.
  const music::SymbolStream hits = beamed_bar("note_4 note_4 note_4 note_4 note_4 note_4 note_4 barline", 4);
  EXPECT_EQ(rhythms(beam_length_rule(hits, true, true, false, std::nullopt)),
            repeat(kWhole, 3) + " note_4 note_4 note_4 note_16 note_16 note_16 note_16 barline");
  // One sixteenth in a bar of five quarters: 17/16 misses the whole, every note stays.
  const music::SymbolStream misses = beamed_bar("note_4 note_4 note_4 note_4 note_4 barline", 1);
  EXPECT_EQ(beam_length_rule(misses, true, true, false, std::nullopt), misses);
  // A bar on its meter has no target.
  const music::SymbolStream on_meter = beamed_bar(kWhole, 1);
  EXPECT_EQ(beam_length_rule(on_meter, true, true, false, std::nullopt), on_meter);
  EXPECT_EQ(beam_length_rule(hits, false, true, false, std::nullopt), hits);
  // On a paired staff only twin rewrites are made, and none with the twin switch off.
  EXPECT_EQ(beam_length_rule(hits, true, true, true, std::nullopt), hits);
  EXPECT_EQ(beam_length_rule(hits, true, false, true, std::nullopt), hits);
}

TEST(BeamLength, AQuarterTakesTheBeamOfItsLinkedNote) {
  // Five quarters in a whole bar: the fourth's stem carries a beam, the fifth links to it.
  music::SymbolStream s = stream(repeat(kWhole, 3) + " note_4 note_4 note_4 note_4 note_4 barline");
  for (const std::size_t i : {13u, 15u, 18u, 19u}) s[i].stem = music::Stem::up;
  s[13].head_mark = 1;  // in the bar before: the bar line stops the look back
  s[18].head_mark = 1;
  const std::vector<std::optional<beam_length::Candidate>> c = beam_length::candidates(s, true, false);
  EXPECT_EQ(c[19]->linked_beams, std::optional<std::uint8_t>(1));
  EXPECT_EQ(c[15]->linked_beams, std::nullopt);
  EXPECT_EQ(rhythms(beam_length_rule(s, true, true, false, std::nullopt)),
            repeat(kWhole, 3) + " note_4 note_4 note_4 note_8 note_8 barline");
  // A link needs the same stem side.
  s[19].stem = music::Stem::down;
  EXPECT_EQ(beam_length::candidates(s, true, false)[19]->linked_beams, std::nullopt);
}

TEST(BeamLength, AUnisonReadOnceBeamedIsTheTwinOfItsUnbeamedCopy) {
  // The chord reads 3/8, so the bar is a whole where its meter is 3/4.
  music::SymbolStream s = stream(repeat(kThree, 3) + " note_4.:E4 chord note_4.:E4 note_8 note_4 note_4 barline");
  const std::size_t up = 12, down = 14;
  s[up].stem = music::Stem::up;
  s[up].head_mark = 1;
  s[down].stem = music::Stem::down;
  const auto c = beam_length::candidates(s, true, true);
  EXPECT_TRUE(c[up]->twin);
  EXPECT_FALSE(c[down]->twin);  // its copy carries a beam
  EXPECT_FALSE(beam_length::candidates(s, false, true)[up]->twin);
  // The up copy becomes an eighth without the dot, which belongs to the down copy.
  const music::SymbolStream out = beam_length_rule(s, true, true, true, std::nullopt);
  EXPECT_EQ(out[up].rhythm, "note_8");
  EXPECT_EQ(out[down].rhythm, "note_4.");
}

TEST(ChordLength, ChordsAndNoteValues) {
  const music::SymbolStream s = stream("note_4 chord note_2 rest_4 note_8 chord note_8 chord note_4 barline note_1");
  EXPECT_THAT(chord_length::chords(s), ElementsAre(ElementsAre(0u, 2u), ElementsAre(4u, 6u, 8u), ElementsAre(10u)));
  EXPECT_EQ(chord_length::parse_note("note_4.."), (chord_length::NoteValue{4, 2}));
  EXPECT_EQ(chord_length::parse_note("note_0"), (chord_length::NoteValue{0, 0}));
  EXPECT_EQ(chord_length::parse_note("note_4G"), std::nullopt);
  EXPECT_EQ(chord_length::parse_note("note_"), std::nullopt);
  EXPECT_EQ(chord_length::parse_note("rest_4"), std::nullopt);
  EXPECT_EQ(chord_length::note_length(4, 1), Fraction(3, 8));
  EXPECT_EQ(chord_length::note_length(2, 2), Fraction(7, 8));
  // A breve is two wholes, as the timeline measures it.
  EXPECT_EQ(chord_length::note_length(0, 0), Fraction(2));
  EXPECT_EQ(chord_length::note_length(0, 1), Fraction(3));
}

TEST(ChordLength, AChordWhoseVoicesMoveOnTakesItsShortestMember) {
  struct Case {
    std::string text, expected;
  };
  const Case cases[] = {
      {"note_4 chord note_2 note_4 chord note_4", "note_4 chord note_4 note_4 chord note_4"},
      {"note_2 chord note_4. note_4 chord note_4", "note_4. chord note_4. note_4 chord note_4"},
      {"note_4 chord note_2 rest_4 note_4 chord note_4", "note_4 chord note_2 rest_4 note_4 chord note_4"},
      {"note_4 chord note_2 note_4 chord note_4 chord note_4", "note_4 chord note_2 note_4 chord note_4 chord note_4"},
      // A breve in the chord is its longest member and no failure.
      {"note_0 chord note_1 note_4 chord note_4", "note_1 chord note_1 note_4 chord note_4"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rhythms(chord_length::shorten_and_halve(stream(c.text), true, false, std::nullopt)), c.expected);
  EXPECT_EQ(rhythms(chord_length::shorten_and_halve(stream(cases[0].text), true, true, std::nullopt)), cases[0].text);
  EXPECT_EQ(rhythms(chord_length::shorten_and_halve(stream(cases[0].text), false, false, std::nullopt)), cases[0].text);
}

TEST(ChordLength, ABarOverItsMeterByHalfOfOneChordOfHalvesHalvesIt) {
  const std::string meter = repeat(kThree, 3) + " ";
  struct Case {
    std::string bar, expected;
    std::optional<Fraction> page;
  };
  const Case cases[] = {
      {"note_2 chord note_2 note_4 note_4 barline", "note_4 chord note_4 note_4 note_4 barline", std::nullopt},
      {"note_2 chord note_2 note_2 chord note_2 barline", "note_2 chord note_2 note_2 chord note_2 barline",
       std::nullopt},
      {"note_2 chord note_2 note_4 note_4 repeatEnd", "note_2 chord note_2 note_4 note_4 repeatEnd", std::nullopt},
      {"note_2 chord note_2 note_4 note_4 bolddoublebarline", "note_2 chord note_2 note_4 note_4 bolddoublebarline",
       std::nullopt},
      // The target comes from the staff's own 3/4; the page's meter is a whole.
      {"note_2 chord note_2 note_4 note_4 barline", "note_2 chord note_2 note_4 note_4 barline", Fraction(1)},
      {"note_2 chord note_2 note_4 note_4 barline", "note_4 chord note_4 note_4 note_4 barline", Fraction(3, 4)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rhythms(chord_length::shorten_and_halve(stream(meter + c.bar), true, false, c.page)), meter + c.expected)
        << c.bar;
}

TEST(ChordLength, ARestReadWithTheDotOfTheNoteBesideItLosesItWhereTheBarIsOver) {
  // Three bars of 4/4, then a bar whose tenor rests a quarter beside the
  // bass's dotted half: read as a dotted quarter rest, the bar lasts 9/8.
  const std::string meter = repeat(kWhole, 3) + " ";
  struct Case {
    const char* what;
    std::string bar, expected;
  };
  const Case cases[] = {
      {"the rest loses its dot", "note_4 chord note_4 note_2. chord rest_4. note_8 rest_8 note_4 barline",
       "note_4 chord note_4 note_2. chord rest_4 note_8 rest_8 note_4 barline"},
      {"also before a closing bar line", "note_4 note_2. chord rest_4. note_8 rest_8 note_4 bolddoublebarline",
       "note_4 note_2. chord rest_4 note_8 rest_8 note_4 bolddoublebarline"},
      {"a bar on its meter", "note_4 note_2. chord rest_4. note_8 note_4 barline",
       "note_4 note_2. chord rest_4. note_8 note_4 barline"},
      {"a bar the lost dot would not mend", "note_4 note_2. chord rest_4. note_8 rest_8 note_4 note_8 barline",
       "note_4 note_2. chord rest_4. note_8 rest_8 note_4 note_8 barline"},
      {"the note beside it prints no dot", "note_4 note_2 chord rest_4. note_8 rest_8 note_4 barline",
       "note_4 note_2 chord rest_4. note_8 rest_8 note_4 barline"},
      {"the dotted note is on the other staff", "note_4 note_2.@upper chord rest_4.@lower note_8 rest_8 note_4 barline",
       "note_4 note_2. chord rest_4. note_8 rest_8 note_4 barline"},
      {"two rests either of which would mend it", "note_2. chord rest_4. note_2. chord rest_4. note_4 note_8 barline",
       "note_2. chord rest_4. note_2. chord rest_4. note_4 note_8 barline"},
      {"a rest of the note's own value dotted alike", "note_4 note_4. chord rest_4. note_8 note_4 note_8 barline",
       "note_4 note_4. chord rest_4. note_8 note_4 note_8 barline"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rhythms(chord_length::undot_rests(stream(meter + c.bar), true, std::nullopt)), meter + c.expected)
        << c.what;
  // Without a meter of its own the page's gives the target; switched off, nothing changes.
  const std::string bar = cases[0].bar;
  EXPECT_EQ(rhythms(chord_length::undot_rests(stream(bar), true, Fraction(1))), cases[0].expected);
  EXPECT_EQ(rhythms(chord_length::undot_rests(stream(bar), true, std::nullopt)), bar);
  EXPECT_EQ(rhythms(chord_length::undot_rests(stream(meter + bar), false, std::nullopt)), meter + bar);
}

// A white page with one staff of unit 10: lines at y 60 to 100, samples every 50 pixels.
struct DotPage {
  Array3<std::uint8_t> page{200, 300, 3, 255};
  staff::Staff staff;
  DotPage() {
    std::vector<staff::StaffPoint> points;
    for (float x = 0; x <= 300; x += 50) points.push_back(*staff::StaffPoint::create(x, {60, 70, 80, 90, 100}, 0));
    staff = staff::Staff(points);
  }
  void ink(int x0, int y0, int x1, int y1) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        for (std::size_t k = 0; k < 3; ++k) page.at(y, x, k) = 0;
  }
};

// Three bars of 3/4, then a 5/8 bar of a chord of quarters (heads at x 100 and 100) and three eighths.
music::SymbolStream dotted_candidate() {
  music::SymbolStream s = stream(repeat(kThree, 3) + " note_4:E4 chord note_4:G4 note_8 note_8 note_8 barline");
  s[12].ink = music::InkLink{0, 12, 100.0f, 85.0f};
  s[14].ink = music::InkLink{0, 14, 100.0f, 75.0f};
  return s;
}

TEST(ChordLength, ADotDrawnBesideAHeadIsFound) {
  DotPage p;
  const music::SymbolStream s = dotted_candidate();
  // The window right of the head at (100, 85): x 106 to 122, y 76 to 90.
  p.ink(110, 82, 113, 85);
  std::vector<bool> flags = chord_length::dots_in_ink(s, p.staff, p.page);
  EXPECT_TRUE(flags[12]);
  EXPECT_FALSE(flags[14]);  // its window (y 66 to 80) ends above the dot
  EXPECT_EQ(std::count(flags.begin(), flags.end(), true), 1);

  // A dot touching the window's edge is refused.
  DotPage edge;
  edge.ink(119, 82, 122, 85);
  EXPECT_EQ(chord_length::dots_in_ink(s, edge.staff, edge.page)[12], false);
  // A staff line through the window, with no ink above or below it, is no dot; nor are its rows around a dot.
  DotPage line;
  line.ink(0, 80, 299, 80);
  EXPECT_EQ(chord_length::dots_in_ink(s, line.staff, line.page)[12], false);
  line.ink(110, 79, 113, 82);
  EXPECT_EQ(chord_length::dots_in_ink(s, line.staff, line.page)[12], true);
  // Without a head centre there is no window.
  music::SymbolStream unlinked = s;
  unlinked[12].ink.reset();
  EXPECT_FALSE(chord_length::dots_in_ink(unlinked, p.staff, p.page)[12]);
}

TEST(ChordLength, AShortBarDotsTheOneUndottedChordThatPrintsADot) {
  const music::SymbolStream s = dotted_candidate();
  std::vector<bool> flags(s.size(), false);
  EXPECT_EQ(chord_length::dot_short_bars(s, flags, true, false, std::nullopt), s);
  flags[12] = true;
  EXPECT_EQ(rhythms(chord_length::dot_short_bars(s, flags, true, false, std::nullopt)),
            repeat(kThree, 3) + " note_4. chord note_4. note_8 note_8 note_8 barline");
  EXPECT_EQ(chord_length::dot_short_bars(s, flags, true, true, std::nullopt), s);
  EXPECT_EQ(chord_length::dot_short_bars(s, std::vector<bool>(3, true), true, false, std::nullopt), s);
  // A second candidate leaves the bar as read.
  const music::SymbolStream two = stream(repeat(kThree, 3) + " note_4 chord note_4 note_4 chord note_4 note_8 barline");
  std::vector<bool> both(two.size(), false);
  both[12] = true;
  EXPECT_EQ(rhythms(chord_length::dot_short_bars(two, both, true, false, Fraction(3, 4))),
            repeat(kThree, 3) + " note_4. chord note_4. note_4 chord note_4 note_8 barline");
  both[17] = true;
  EXPECT_EQ(chord_length::dot_short_bars(two, both, true, false, Fraction(3, 4)), two);
}

TEST(StemlessLength, FractionText) {
  EXPECT_EQ(music::to_string(Fraction(2)), "2");
  EXPECT_EQ(music::to_string(Fraction(-3, 4)), "-3/4");
  EXPECT_EQ(music::to_string(Fraction(0)), "0");
  EXPECT_EQ(music::to_string(Fraction(6, 8)), "3/4");
}

stemless_length::Bar bar_of(std::vector<std::string> rhythms, std::vector<float> xs, std::optional<Fraction> target) {
  stemless_length::Bar b;
  for (std::size_t i = 0; i < rhythms.size(); ++i) {
    b.indices.push_back(i);
    b.heads.push_back({rhythms[i], xs[i]});
  }
  b.target = target;
  return b;
}

TEST(StemlessLength, TheSpacingOfTheHeadsGivesTheirLengths) {
  using R = stemless_length::Rung;
  struct Case {
    stemless_length::Bar bar;
    R rung;
    std::vector<std::string> rhythms;
  };
  const std::vector<std::string> q3 = {"note_4", "note_4", "note_4"};
  const Case cases[] = {
      {bar_of(q3, {0, 13.5f, 27}, Fraction(1, 2)), R::spaced, {"note_8", "note_8", "note_4"}},
      {bar_of(q3, {0, 13.5f, 27}, Fraction(3, 4)), R::unspaced, {}},
      {bar_of(q3, {0, 13.5f, 27}, std::nullopt), R::on_meter, {}},
      {bar_of(q3, {0, 13.5f, 27}, Fraction(1, 3)), R::unspaced, {}},
      {bar_of({"note_4.", "note_4"}, {0, 30}, Fraction(5, 8)), R::unspaced, {}},  // the smallest gap is its own
      {bar_of({"note_4", "note_4.", "note_4"}, {0, 10, 40}, Fraction(3, 4)),
       R::spaced,
       {"note_8", "note_4.", "note_4"}},
      {bar_of({"note_4", "note_4.", "note_4"}, {0, 10, 30}, Fraction(3, 4)), R::unspaced, {}},
      {bar_of(q3, {0, 0, 27}, Fraction(1, 2)), R::unspaced, {}},
      // 3/16 is one and a half eighths: no count of eighths fits it, though 1 + 2 heads' worth would.
      {bar_of({"note_4", "note_4"}, {0, 10}, Fraction(3, 16)), R::unspaced, {}},
      {stemless_length::Bar{}, R::unasked, {}},
      {bar_of({"note_4"}, {0}, Fraction(1, 4)), R::unasked, {}},  // one head has no gap to read
  };
  for (const Case& c : cases) {
    const stemless_length::Verdict v = stemless_length::judge(c.bar);
    EXPECT_EQ(v.rung, c.rung);
    EXPECT_EQ(v.rhythms, c.rhythms);
  }
  EXPECT_EQ(stemless_length::rung_name(stemless_length::Rung::on_meter), "on-meter");
  EXPECT_EQ(stemless_length::rung_name(static_cast<stemless_length::Rung>(7)), "unasked");
  EXPECT_EQ(stemless_length::rung_from_name("on-meter"), stemless_length::Rung::on_meter);
  EXPECT_EQ(stemless_length::rung_from_name("on_meter"), std::nullopt);
}

// Three bars of halves read with stems, then three stemless quarters linked to heads 13.5 pixels apart.
music::SymbolStream stemless_staff(const std::string& last_bar = "note_4 note_4 note_4 barline") {
  music::SymbolStream s = stream(repeat("note_4 note_4 barline", 3) + " " + last_bar);
  float x = 200.0f;
  for (std::size_t i = 9; i < s.size(); ++i) {
    if (!music::is_note_token(s[i].rhythm)) continue;
    s[i].ink = music::InkLink{0, static_cast<std::int32_t>(i), x, 50.0f};
    x += 13.5f;
  }
  for (std::size_t i = 0; i < 9; ++i)
    s[i].stem = music::is_note_token(s[i].rhythm) ? music::Stem::up : music::Stem::none;
  return s;
}

TEST(StemlessLength, ABarOfTwoOrMoreStemlessQuartersIsAStemlessBar) {
  struct Case {
    const char* name;
    music::SymbolStream staff;
    std::vector<std::size_t> indices;  // of the last bar
  };
  music::SymbolStream unlinked = stemless_staff();
  unlinked[10].ink.reset();
  const Case cases[] = {
      {"three quarters", stemless_staff(), {9, 10, 11}},
      {"two heads, one dotted", stemless_staff("note_4 note_4. barline"), {9, 10}},
      {"a clef is passed over", stemless_staff("clef_G2 note_4 note_4 barline"), {10, 11}},
      {"one head", stemless_staff("note_4 barline"), {}},
      {"a half among the quarters", stemless_staff("note_4 note_2 note_4 barline"), {}},
      {"a head without its centre", unlinked, {}},
      {"a rest after two heads", stemless_staff("note_4 note_4 rest_4 barline"), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<stemless_length::Bar> got = stemless_length::bars(c.staff, std::nullopt);
    ASSERT_EQ(got.size(), 4u);
    for (std::size_t b = 0; b < 3; ++b) EXPECT_THAT(got[b].indices, IsEmpty()) << "bar " << b;  // stemmed
    EXPECT_EQ(got[3].indices, c.indices);
    EXPECT_EQ(got[3].heads.size(), c.indices.size());
  }
}

TEST(StemlessLength, TheRuleRewritesSpacedBarsAndTracesEveryJudgedOne) {
  const stemless_length::Result r = stemless_length::run(stemless_staff(), true, false, std::nullopt);
  EXPECT_EQ(rhythms(r.stream), repeat("note_4 note_4 barline", 3) + " note_8 note_8 note_4 barline");
  ASSERT_EQ(r.lines.size(), 1u);
  EXPECT_EQ(r.lines[0],
            R"({"bar":3,"rung":"spaced","meter":"1/2","heads":[["note_4",200.0],["note_4",213.5],["note_4",227.0]],)"
            R"("rhythms":["note_8","note_8","note_4"]})");
  EXPECT_TRUE(stemless_length::staff_line(4, r.lines[0]).starts_with(R"(stemless_length: {"staff":4,"bar":3,"rung")"));

  EXPECT_THAT(stemless_length::run(stemless_staff(), false, false, std::nullopt).lines, IsEmpty());
  EXPECT_THAT(stemless_length::run(stemless_staff(), true, true, std::nullopt).lines, IsEmpty());
  // A rest, a chord or a stem makes the bar no stemless bar.
  for (const std::string bar : {"note_4 note_4 rest_4 barline", "note_4 chord note_4 note_4 barline"})
    EXPECT_THAT(stemless_length::run(stemless_staff(bar), true, false, std::nullopt).lines, IsEmpty()) << bar;
  music::SymbolStream stemmed = stemless_staff();
  stemmed[10].stem = music::Stem::down;
  EXPECT_THAT(stemless_length::run(stemmed, true, false, std::nullopt).lines, IsEmpty());
}

}  // namespace
}  // namespace length_rules_test
}  // namespace kyv::step10
