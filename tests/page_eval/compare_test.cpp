// The evaluation's own reader and scores, on small hand-written scores whose
// figures are counted by hand.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "page_eval/compare.hpp"
#include "page_eval/notes.hpp"

namespace kyv::page_eval {
namespace {

constexpr std::int64_t kQuarter = kTicksPerWhole / 4;

// A part in 4/4, divisions 1, of quarter notes, or as many quarters as a
// digit after a note says; "|" closes a bar, "c" opens a chord member, "r" a
// rest, "/" the second voice of the bar (after a backup).
std::string part(const std::string& id, const std::string& bars, int fifths = 0, const std::string& extra = "") {
  std::string out = "<part id=\"" + id + "\"><measure number=\"1\"><attributes><divisions>1</divisions><key><fifths>" +
                    std::to_string(fifths) + "</fifths></key><time><beats>4</beats><beat-type>4</beat-type></time>" +
                    extra + "<clef><sign>G</sign><line>2</line></clef></attributes>";
  int measure = 1, voice = 1, position = 0;
  std::size_t i = 0;
  while (i < bars.size()) {
    const char c = bars[i];
    if (c == ' ') {
      ++i;
    } else if (c == '|') {
      out += "</measure><measure number=\"" + std::to_string(++measure) + "\">";
      voice = 1;
      position = 0;
      ++i;
    } else if (c == '/') {
      out += "<backup><duration>" + std::to_string(position) + "</duration></backup>";
      voice = 2;
      position = 0;
      ++i;
    } else if (c == 'r') {
      out += "<note><rest/><duration>1</duration><voice>" + std::to_string(voice) + "</voice></note>";
      ++position;
      ++i;
    } else {
      const bool chord = c == 'c';
      if (chord) ++i;
      const char step = bars[i++];
      int length = 1;
      if (i < bars.size() && bars[i] >= '1' && bars[i] <= '9') length = bars[i++] - '0';
      if (!chord) position += length;
      out += std::string("<note>") + (chord ? "<chord/>" : "") + "<pitch><step>" + step +
             "</step><octave>4</octave></pitch><duration>" + std::to_string(length) + "</duration><voice>" +
             std::to_string(voice) + "</voice></note>";
    }
  }
  return out + "</measure></part>";
}

std::string score(const std::string& parts) {
  return "<?xml version=\"1.0\"?><!-- a test --><score-partwise version=\"4.0\"><part-list/>" + parts +
         "</score-partwise>";
}

TEST(PageEvalReader, ReadsBarsVoicesChordsAndOpenings) {
  const Reading r = read_musicxml(score(part("P1", "C D cF E r | G / A B C D", 2)));
  ASSERT_EQ(r.staves.size(), 1u);
  const StaffReading& s = r.staves[0];
  ASSERT_EQ(s.bars.size(), 2u);
  EXPECT_EQ(s.bars[0].notes.size(), 4u);  // C, D with its F, E; the rest is no note
  EXPECT_EQ(s.bars[0].notes[2].pitch, "F4");
  EXPECT_EQ(s.bars[0].notes[2].onset, kQuarter);
  EXPECT_EQ(s.bars[0].length, 4 * kQuarter);
  EXPECT_EQ(s.voices.at("2")[1].notes.size(), 4u);
  EXPECT_EQ(s.voices.at("2")[1].notes[0].onset, 0);  // after the backup
  EXPECT_EQ(s.voices.at("1")[1].notes.size(), 1u);
  EXPECT_EQ(s.key, 2);
  EXPECT_EQ(s.meter, "4/4");
  EXPECT_EQ(s.clef, "G2");
  EXPECT_EQ(r.notes, 9u);
  EXPECT_EQ(r.chord_members, 1u);
  EXPECT_THROW(read_musicxml("<score-partwise><part id=\"P1\"></score-partwise>"), std::runtime_error);
}

TEST(PageEvalReader, ReadsTwoStavesOfOnePartApart) {
  const std::string two =
      "<part id=\"P1\"><measure number=\"1\"><attributes><divisions>2</divisions><staves>2</staves>"
      "<key><fifths>-1</fifths></key><time print-object=\"no\"><beats>3</beats><beat-type>4</beat-type></time>"
      "<clef number=\"1\"><sign>G</sign><line>2</line></clef><clef number=\"2\"><sign>F</sign><line>4</line>"
      "<clef-octave-change>0</clef-octave-change></clef></attributes>"
      "<note><pitch><step>A</step><octave>4</octave></pitch><duration>6</duration><voice>1</voice><staff>1</staff>"
      "</note><backup><duration>6</duration></backup>"
      "<note><pitch><step>F</step><alter>-1</alter><octave>2</octave></pitch><duration>3</duration><voice>5</voice>"
      "<staff>2</staff></note></measure></part>";
  const Reading r = read_musicxml(score(two));
  ASSERT_EQ(r.staves.size(), 2u);
  EXPECT_EQ(r.parts, 1u);
  EXPECT_EQ(r.staves[1].clef, "F4");
  EXPECT_EQ(r.staves[1].key, -1);  // a key without a number holds for both staves
  EXPECT_TRUE(r.staves[1].meter_hidden);
  ASSERT_EQ(r.staves[1].bars[0].notes.size(), 1u);
  EXPECT_EQ(r.staves[1].bars[0].notes[0].pitch, "Fb2");
  EXPECT_EQ(r.staves[1].bars[0].notes[0].length, 3 * kQuarter / 2);
}

TEST(PageEvalBars, AMissedOrAddedBarLineCostsNoMoreThanItsBars) {
  const Reading source = read_musicxml(score(part("P1", "C D E F | G A B C | D E F G | A B C D")));
  // the reading joins bars 2 and 3 and misreads one note of bar 4
  const Reading joined = read_musicxml(score(part("P1", "C D E F | G A B C D E F G | A B C E")));
  const Alignment a = align_bars(source.staves[0].bars, joined.staves[0].bars);
  EXPECT_EQ(a.matched, 15u);
  EXPECT_EQ(a.joined, 1u);
  EXPECT_EQ(a.split, 0u);
  // the reading adds a bar line inside bar 1; a bar of the source is lost
  const Reading split = read_musicxml(score(part("P1", "C D | E F | A B C D")));
  const Alignment b = align_bars(source.staves[0].bars, split.staves[0].bars);
  EXPECT_EQ(b.matched, 8u);
  EXPECT_EQ(b.split, 1u);
  // a wrong onset is a wrong note
  const Reading late = read_musicxml(score(part("P1", "r C D E | G A B C | D E F G | A B C D")));
  EXPECT_EQ(align_bars(source.staves[0].bars, late.staves[0].bars).matched, 12u);
}

// The halves of a bar split by a repeat, the second marked implicit, are one
// bar to a singer and to the figures.
TEST(PageEvalBars, TheHalvesOfABarSplitByARepeatAreOneBar) {
  const Reading source = read_musicxml(score(part("P1", "C D E F | G A B C")));
  std::string halves = score(part("P1", "C D | E F | G A B C"));
  const std::string second = "<measure number=\"2\">";
  halves.replace(halves.find(second), second.size(), "<measure number=\"1\" implicit=\"yes\">");
  const Reading read = read_musicxml(halves);
  ASSERT_EQ(read.staves[0].bars.size(), 2u);
  EXPECT_EQ(read.staves[0].bars[0].length, 4 * kQuarter);
  EXPECT_EQ(read.staves[0].bars[0].notes.at(2).onset, 2 * kQuarter);  // E after the repeat
  const Alignment a = align_bars(source.staves[0].bars, read.staves[0].bars);
  EXPECT_EQ(a.matched, 8u);
  EXPECT_EQ(a.split, 0u);
  // a pickup, implicit too, stays a bar of its own
  std::string pickup = score(part("P1", "C | D E F G"));
  pickup.replace(pickup.find("<measure number=\"1\">"), 20, "<measure number=\"0\" implicit=\"yes\">");
  EXPECT_EQ(read_musicxml(pickup).staves[0].bars.size(), 2u);
}

// A staff that misses the bar line the other reads (a pickup's, say) runs a
// bar early from there: its own bars forgive it, the page's do not.
TEST(PageEvalScore, AStaffABarOutOfStepLosesItsNotesWhenBarsAreMatchedForAllStaves) {
  const Reading source =
      read_musicxml(score(part("P1", "C D E F | G A B C | D E F G") + part("P2", "E F G A | B C D E | F G A B")));
  const Reading reading =
      read_musicxml(score(part("P1", "C D E F | G A B C | D E F G") + part("P2", "E F G A B C D E | F G A B")));
  const PageScore s = score_page(source, reading);
  ASSERT_EQ(s.per_staff.size(), 2u);
  EXPECT_DOUBLE_EQ(s.per_staff[1].notes.f1(), 1.0);
  EXPECT_EQ(s.per_staff[1].bars.joined, 1u);
  // one alignment for both staves pairs bar by bar: the lower staff keeps
  // its first bar's four notes
  EXPECT_EQ(s.per_staff[0].strict.matched, 12u);
  EXPECT_EQ(s.per_staff[1].strict.matched, 4u);
  EXPECT_EQ(s.strict.matched, 16u);
  EXPECT_EQ(s.strict.found, 24u);
  EXPECT_EQ(s.strict.expected, 24u);
  const Causes lower = s.causes.at({1, "1"});
  EXPECT_EQ(lower.right, 4u);
  EXPECT_EQ(lower.bar, 8u);
  EXPECT_TRUE(s.bar_counts_differ);
  // the eight are the lower staff's last two bars, listed as "bar"
  ASSERT_EQ(s.misses.size(), 8u);
  for (const Miss& m : s.misses) {
    EXPECT_EQ(m.staff, 1u);
    EXPECT_EQ(m.cause, "bar");
    EXPECT_EQ(m.read, "");
    EXPECT_TRUE(m.bar == 1 || m.bar == 2) << m.bar;
  }
}

// Each source note's cause: a pitch one, two or more semitones off at its
// onset, its pitch there with another length, nothing left at its onset.
TEST(PageEvalScore, CausesSayWhereEachNoteWent) {
  const Reading source = read_musicxml(score(part("P1", "C D E F | G A B2 | C D E F")));
  const Reading reading = read_musicxml(score(part("P1", "D D F r | G A B r r | A D E F")));
  const PageScore s = score_page(source, reading);
  const Causes c = s.causes.at({0, "1"});
  EXPECT_EQ(c.right, 6u);
  EXPECT_EQ(c.semitone, 1u);  // E read F
  EXPECT_EQ(c.tone, 1u);      // C read D
  EXPECT_EQ(c.further, 1u);   // C read A
  EXPECT_EQ(c.length, 1u);    // the half B read a quarter
  EXPECT_EQ(c.no_note, 1u);   // F read a rest
  EXPECT_EQ(c.bar, 0u);
  EXPECT_EQ(c.total(), 11u);
  EXPECT_EQ(s.strict.matched, 6u);
  EXPECT_FALSE(s.bar_counts_differ);
  // the same five notes listed one by one: bar, onset, pitch, length, cause
  // and the pitch read at the onset
  std::vector<std::tuple<std::size_t, std::int64_t, std::string, std::int64_t, std::string, std::string>> misses;
  for (const Miss& m : s.misses) {
    EXPECT_EQ(m.staff, 0u);
    EXPECT_EQ(m.voice, "1");
    misses.emplace_back(m.bar, m.note.onset, m.note.pitch, m.note.length, m.cause, m.read);
  }
  const std::int64_t q = kQuarter;
  EXPECT_EQ(misses, (decltype(misses){{0, 0, "C4", q, "tone", "D4"},
                                      {0, 2 * q, "E4", q, "semi", "F4"},
                                      {0, 3 * q, "F4", q, "no note", ""},
                                      {1, 2 * q, "B4", 2 * q, "length", "B4"},
                                      {2, 0, "C4", q, "further", "A4"}}));
}

TEST(PageEvalScore, PartsThatDisagreeInBarsAreFlagged) {
  const Reading source = read_musicxml(score(part("P1", "C D E F | G A B C") + part("P2", "C D E F | G A B C")));
  struct Case {
    const char* what;
    std::string reading;
    bool counts, lengths;
  } cases[] = {
      {"the same bars", part("P1", "C D E F | G A B C") + part("P2", "C D E F | G A B C"), false, false},
      {"a bar more", part("P1", "C D E F | G A B C") + part("P2", "C D | E F | G A B C"), true, true},
      {"one bar over-full", part("P1", "C D E F | G A B C") + part("P2", "C D E F G | A B C"), false, true},
      {"a part silent in a bar", part("P1", "C D E F | G A B C") + part("P2", "C D E F | "), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PageScore s = score_page(source, read_musicxml(score(c.reading)));
    EXPECT_EQ(s.bar_counts_differ, c.counts);
    EXPECT_EQ(s.bar_lengths_differ, c.lengths);
  }
}

TEST(PageEvalReader, SemitonesOfPitchNames) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"C4", 60},
      {"A4", 69},
      {"F#3", 54},
      {"Bb2", 46},
      {"C##5", 74},
      {"Cb4", 59},
      {"unpitched", std::nullopt},
      {"H4", std::nullopt},
      {"C", std::nullopt},
      {"C4x", std::nullopt},
  };
  for (const auto& [pitch, want] : cases) EXPECT_EQ(semitones(pitch), want) << pitch;
}

TEST(PageEvalScore, ChordsForTwoVoicesCostInVoicesNotInStaves) {
  const Reading source = read_musicxml(score(part("P1", "E E E E / C C C C", 1)));
  const Reading chords = read_musicxml(score(part("P1", "E cC E cC E cC E cC", 0)));
  const PageScore s = score_page(source, chords);
  EXPECT_DOUBLE_EQ(s.staves.f1(), 1.0);
  EXPECT_EQ(s.voices.matched, 4u);
  EXPECT_EQ(s.voices.found, 8u);
  EXPECT_EQ(s.voices.expected, 8u);
  EXPECT_EQ(s.keys_right, 0u);
  EXPECT_EQ(s.meters_right, 1u);
  EXPECT_DOUBLE_EQ(s.chord_share, 0.5);
}

TEST(PageEvalScore, SingerPartsOfOneStaffAddUpWhileAStaffReadTwiceCostsItsVoices) {
  const Reading source = read_musicxml(score(part("P1", "E F G A / C D E F") + part("P2", "G A B C")));
  // the upper staff written as two singer parts, the lower one twice
  const Reading singers = read_musicxml(
      score(part("P1", "E F G A") + part("P2", "C D E F") + part("P3", "G A B C") + part("P4", "G A B C")));
  const PageScore s = score_page(source, singers);
  EXPECT_EQ(s.parts_read, 4u);
  EXPECT_EQ(s.staves_read, 4u);
  ASSERT_EQ(s.per_staff.size(), 2u);
  EXPECT_DOUBLE_EQ(s.per_staff[0].notes.f1(), 1.0);
  EXPECT_EQ(s.per_staff[0].lines, (std::vector<std::string>{"P1/1", "P2/1"}));
  // the copy of the lower staff is unseen staff by staff, but its voice
  // finds no source voice left
  EXPECT_DOUBLE_EQ(s.per_staff[1].notes.f1(), 1.0);
  EXPECT_EQ(s.voices.expected, 12u);
  EXPECT_EQ(s.voices.found, 16u);
  EXPECT_EQ(s.voices.matched, 12u);
}

// Parts written, and parts counted: the singer parts the choral rules make
// of one staff count as that staff, a staff read twice or cut in two does
// not.
TEST(PageEvalScore, SingerPartsOfOneStaffCountAsThatStaff) {
  const Reading source = read_musicxml(
      score(part("P1", "E F G A / C D E F | E F G A / C D E F") + part("P2", "B C D E / G A B C | B C D E / G A B C")));
  const auto upper_chords = [](const std::string& id) { return part(id, "E cC F cD G cE A cF | E cC F cD G cE A cF"); };
  const auto lower_chords = [](const std::string& id) { return part(id, "B cG C cA D cB E cC | B cG C cA D cB E cC"); };
  const std::string soprano = part("P1", "E F G A | E F G A"), alto = part("P2", "C D E F | C D E F");
  const std::string tenor = part("P3", "B C D E | B C D E"), bass = part("P4", "G A B C | G A B C");
  struct Case {
    const char* what;
    std::string reading;
    std::size_t written, counted;
  } cases[] = {
      {"two staves of chords", upper_chords("P1") + lower_chords("P2"), 2, 2},
      {"four singer parts", soprano + alto + tenor + bass, 4, 2},
      {"the upper staff as its singers, the lower as chords", soprano + alto + lower_chords("P3"), 3, 2},
      {"the upper staff read twice", upper_chords("P1") + upper_chords("P2") + lower_chords("P3"), 3, 3},
      {"the upper staff cut in two after its first bar",
       part("P1", "E cC F cD G cE A cF | r r r r") + part("P2", "r r r r | E cC F cD G cE A cF") + lower_chords("P3"),
       3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PageScore s = score_page(source, read_musicxml(score(c.reading)));
    EXPECT_EQ(s.parts_source, 2u);
    EXPECT_EQ(s.parts_read, c.written);
    EXPECT_EQ(s.parts_counted, c.counted);
  }
}

TEST(PageEvalLilyPond, ReadsTheStavesTheScoreLists) {
  const std::string ly = R"(
global = { \key f \major \time 3/4 }
upper = \relative c'' { \global <a f>4 g a | c2. | }
lower = \relative c { \global \clef bass f4 c f | f,2. | }
\score { \new PianoStaff << \new Staff = "up" \new Voice = "tune" \upper \new Staff = "down" \lower >> }
)";
  const Reading r = read_lilypond(ly);
  ASSERT_EQ(r.staves.size(), 2u);
  EXPECT_EQ(r.staves[0].key, -1);
  EXPECT_EQ(r.staves[0].meter, "3/4");
  EXPECT_EQ(r.staves[1].clef, "F4");
  ASSERT_EQ(r.staves[0].bars.size(), 2u);
  EXPECT_EQ(r.staves[0].bars[0].notes[1].pitch, "F4");
  EXPECT_EQ(r.staves[1].bars[1].notes[0].pitch, "F2");
  EXPECT_EQ(r.staves[1].bars[1].notes[0].length, 3 * kQuarter);
}

// Breves last two wholes (notes, chords and rests alike), and grace notes,
// single or in braces, are left out as the MusicXML reader leaves them.
TEST(PageEvalLilyPond, ReadsBrevesAndLeavesGraceNotesOut) {
  const std::string ly = R"(
cantor = \fixed c' { a\breve | \grace b8 a1 g2 f | \acciaccatura { c'16 d' } <e g>\breve-- | r\breve | f1 }
)";
  const Reading r = read_lilypond(ly, {"cantor"});
  ASSERT_EQ(r.staves.size(), 1u);
  const std::vector<Bar>& bars = r.staves[0].bars;
  ASSERT_EQ(bars.size(), 5u);
  const std::vector<std::pair<std::string, std::int64_t>> expected[] = {
      {{"A4", 8 * kQuarter}},
      {{"A4", 4 * kQuarter}, {"G4", 2 * kQuarter}, {"F4", 2 * kQuarter}},
      {{"E4", 8 * kQuarter}, {"G4", 8 * kQuarter}},
      {},
      {{"F4", 4 * kQuarter}},
  };
  for (std::size_t b = 0; b < bars.size(); ++b) {
    std::vector<std::pair<std::string, std::int64_t>> found;
    for (const Note& n : bars[b].notes) found.emplace_back(n.pitch, n.length);
    EXPECT_EQ(found, expected[b]) << "bar " << b + 1;
  }
  EXPECT_EQ(bars[3].length, 8 * kQuarter);  // the breve rest fills its bar
  EXPECT_EQ(r.notes, 7u);
}

// What a grace note changes although it is left out: its length carries to
// the next note written without one, and under \relative it moves the octave
// reference. A full-bar rest lasts its length, and "*N" stands for N bars.
TEST(PageEvalLilyPond, GraceNotesCarryTheirLengthAndOctaveAndFullBarRestsLastTheirLength) {
  constexpr std::int64_t kEighth = kQuarter / 2, kSixteenth = kQuarter / 4;
  struct Case {
    const char* music;
    std::vector<std::vector<std::tuple<std::int64_t, std::string, std::int64_t>>> notes;  // onset, pitch, length
    std::vector<std::int64_t> lengths;
  } cases[] = {
      {R"(\fixed c' { \grace b8 a | g4 })", {{{0, "A4", kEighth}}, {{0, "G4", kQuarter}}}, {kEighth, kQuarter}},
      {R"(\fixed c' { e2 \slashedGrace { f16 g } a | })",
       {{{0, "E4", 2 * kQuarter}, {2 * kQuarter, "A4", kSixteenth}}},
       {2 * kQuarter + kSixteenth}},
      // without the graces: E4 and B2
      {R"(\relative c' { c4 \grace a8 e4 | \acciaccatura { f'16 g } b2 })",
       {{{0, "C4", kQuarter}, {kQuarter, "E3", kQuarter}}, {{0, "B4", 2 * kQuarter}}},
       {2 * kQuarter, 2 * kQuarter}},
      {R"(\fixed c { R\breve | R1. | R1*2 | d1 })",
       {{}, {}, {}, {}, {{0, "D3", 4 * kQuarter}}},
       {8 * kQuarter, 6 * kQuarter, 4 * kQuarter, 4 * kQuarter, 4 * kQuarter}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.music);
    const Reading r = read_lilypond(std::string("\nm = ") + c.music + "\n", {"m"});
    ASSERT_EQ(r.staves.size(), 1u);
    const std::vector<Bar>& bars = r.staves[0].bars;
    ASSERT_EQ(bars.size(), c.lengths.size());
    for (std::size_t b = 0; b < bars.size(); ++b) {
      std::vector<std::tuple<std::int64_t, std::string, std::int64_t>> found;
      for (const Note& n : bars[b].notes) found.emplace_back(n.onset, n.pitch, n.length);
      EXPECT_EQ(found, c.notes[b]) << "bar " << b + 1;
      EXPECT_EQ(bars[b].length, c.lengths[b]) << "bar " << b + 1;
    }
  }
}

}  // namespace
}  // namespace kyv::page_eval
