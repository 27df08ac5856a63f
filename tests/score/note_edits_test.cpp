// Note edits: lyrics, octave shifts, pitches with their accidentals, tuplet marks.
#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

namespace kyv::score::testing {
namespace {

using mm::Document;

TEST(NoteLyric, StandsUnderTheNoteAsIfWrittenWithIt) {
  // The note's tags stand at six spaces and its children at eight; the lyric has to match that
  // depth.
  Document d = Document::parse(page_with_measure(note_lines({"<duration>2</duration>"})));
  ASSERT_TRUE(d.insert_lyric({0, 0, 0}, 1, "single", "la"));
  // The same page written at once: the lyric at its siblings' depth, the
  // note's end tag where it was.
  EXPECT_EQ(d.text(),
            page_with_measure(note_lines({"<duration>2</duration>", "<lyric number=\"1\">",
                                          "  <syllabic>single</syllabic>", "  <text>la</text>", "</lyric>"})));
  // The insertion leaves the note's recorded indent alone: the six spaces before its tag.
  EXPECT_EQ(d.note({0, 0, 0})->indent, "      ");
  // A second lyric goes after the first and replaces nothing. The text is passed plain and escaped
  // on the way in, so text that is already escaped would be escaped twice.
  ASSERT_TRUE(d.insert_lyric({0, 0, 0}, 2, "begin", "Ah & oh"));
  EXPECT_EQ(d.text(), page_with_measure(
                          note_lines({"<duration>2</duration>", "<lyric number=\"1\">", "  <syllabic>single</syllabic>",
                                      "  <text>la</text>", "</lyric>", "<lyric number=\"2\">",
                                      "  <syllabic>begin</syllabic>", "  <text>Ah &amp; oh</text>", "</lyric>"})));
  // Inserted markup is tokenised: the handles see the lyrics.
  EXPECT_EQ(d.root().find("note").find_all("lyric").size(), 2u);
}

TEST(NoteLyric, ANoteOnOneLineLendsOnlyItsLeadingBlanks) {
  // The note does not start its line, so the indent comes from the blanks that do: a tab and a
  // space. The lyric stands two spaces deeper than that, and its children two deeper again. No
  // line break is added before the lyric, because the end tag had no line of its own.
  Document d = Document::parse("<part>\n\t <measure><note><duration>1</duration></note></measure></part>");
  ASSERT_TRUE(d.insert_lyric({0, 0, 0}, 1, "single", "x"));
  EXPECT_EQ(
      d.text(),
      "<part>\n\t <measure><note><duration>1</duration>\t   <lyric number=\"1\">\n\t     <syllabic>single</syllabic>\n"
      "\t     <text>x</text>\n\t   </lyric>\n</note></measure></part>");
  EXPECT_FALSE(d.insert_lyric({0, 0, 1}, 1, "single", "x"));
  // A self-closing note has no end tag to put the lyric in front of, so the edit is refused and
  // the text stays as it was.
  Document closed = Document::parse("<part><measure><note/></measure></part>");
  EXPECT_FALSE(closed.insert_lyric({0, 0, 0}, 1, "single", "x"));
  EXPECT_EQ(closed.text(), "<part><measure><note/></measure></part>");
}

// One accidental has text and one is empty, so the tests can tell which of them a pitch change
// rewrites.
const std::string kPitched = note_lines({"<pitch>", "  <step>C</step>", "  <octave>4</octave>", "</pitch>",
                                         "<duration>1</duration>", "<accidental>flat</accidental>", "<accidental/>"});

TEST(NotePitch, RewritesThePitchAndItsAccidentals) {
  // pitch is the full expected text between the pitch tags, line breaks included; accidental is
  // the expected text of the first accidental.
  struct Case {
    char step;
    std::int64_t alter;
    std::string pitch;
    std::string accidental;
  };
  const std::string lead = "\n          ";
  // An alter of 0 writes no alter element but still makes the accidental "natural". An alter of 3
  // is written to the pitch yet has no accidental name here, so the old "flat" stays.
  const Case cases[] = {
      {'F', 1, lead + "<step>F</step>" + lead + "<alter>1</alter>" + lead + "<octave>4</octave>\n        ", "sharp"},
      {'B', 0, lead + "<step>B</step>" + lead + "<octave>4</octave>\n        ", "natural"},
      {'G', 3, lead + "<step>G</step>" + lead + "<alter>3</alter>" + lead + "<octave>4</octave>\n        ", "flat"},
      {'E', -2, lead + "<step>E</step>" + lead + "<alter>-2</alter>" + lead + "<octave>4</octave>\n        ",
       "flat-flat"},
  };
  for (const Case& c : cases) {
    Document d = Document::parse(page_with_measure(kPitched));
    ASSERT_TRUE(d.set_pitch({0, 0, 0}, c.step, c.alter, 4)) << c.step;
    EXPECT_NE(d.text().find("<pitch>" + c.pitch + "</pitch>"), std::string::npos) << d.text();
    // The empty accidental has to follow unchanged: only the one that has text is rewritten.
    EXPECT_NE(d.text().find("<accidental>" + c.accidental + "</accidental>\n        <accidental/>"), std::string::npos)
        << d.text();
    // The note's view must change together with the text, or later reads would still answer C.
    EXPECT_EQ(d.note({0, 0, 0})->step, c.step);
    EXPECT_EQ(d.note({0, 0, 0})->octave, 4);
  }
}

TEST(NotePitch, RefusesBadStepsOctavesAndNotesWithoutAPitch) {
  // Note 0 has a pitch, note 1 is a rest, and there is no note 2, so the last two calls below fail
  // for different reasons.
  const std::string page = page_with_measure(kPitched + note_lines({"<rest/>"}));
  Document d = Document::parse(page);
  EXPECT_FALSE(d.set_pitch({0, 0, 0}, 'c', 0, 4));
  EXPECT_FALSE(d.set_pitch({0, 0, 0}, 'H', 0, 4));
  EXPECT_FALSE(d.set_pitch({0, 0, 0}, 'C', 0, 10));
  EXPECT_FALSE(d.set_pitch({0, 0, 1}, 'C', 0, 4));
  EXPECT_FALSE(d.set_pitch({0, 0, 2}, 'C', 0, 4));
  // A refusal leaves nothing half done: both the text and the note's view are as they were parsed.
  EXPECT_EQ(d.text(), page);
  EXPECT_EQ(d.note({0, 0, 0})->step, 'C');
}

TEST(NoteOctave, ShiftsWithinZeroToNine) {
  const auto page = [](const std::string& octave) {
    return page_with_measure(note_lines({"<pitch><step>C</step><octave>" + octave + "</octave></pitch>"}));
  };
  struct Case {
    std::string octave;
    std::int64_t shift;
    std::optional<std::int64_t> moved;
  };
  // The result must lie in 0 to 9, and the sum must not wrap on the way. "4x" reads as 4, and the
  // rewrite drops the x. In the last case INT64_MAX + INT64_MIN is -1, and 3 more makes 2, so it
  // is accepted: the limit is on the result, not on the octave before it.
  const Case cases[] = {
      {"0", -1, std::nullopt},
      {"9", 1, std::nullopt},
      {"3", 2, 5},
      {"4x", -4, 0},
      {"x4", 1, std::nullopt},
      {"9", INT64_MAX, std::nullopt},
      {"3", INT64_MIN, std::nullopt},
      {"9223372036854775807", INT64_MIN + 3, 2},
  };
  for (const Case& c : cases) {
    Document d = Document::parse(page(c.octave));
    // The return value says whether the note moved, so it has to agree with the case having a new
    // octave.
    EXPECT_EQ(d.shift_note_octave({0, 0, 0}, c.shift), c.moved.has_value()) << c.octave << " " << c.shift;
    if (c.moved) {
      EXPECT_EQ(d.text(), page(std::to_string(*c.moved)));
      EXPECT_EQ(d.note({0, 0, 0})->octave, *c.moved);
    } else {
      EXPECT_EQ(d.text(), page(c.octave));
    }
  }
  // Three ways to have nothing to shift: a rest, a pitch without an octave, and a measure that
  // does not exist.
  Document none =
      Document::parse(page_with_measure(note_lines({"<rest/>"}) + note_lines({"<pitch><step>C</step></pitch>"})));
  EXPECT_FALSE(none.shift_note_octave({0, 0, 0}, 1));
  EXPECT_FALSE(none.shift_note_octave({0, 0, 1}, 1));
  EXPECT_FALSE(none.shift_note_octave({0, 1, 0}, 1));
}

TEST(NoteOctave, AfterSetPitchThePitchIsOneVerbatimPiece) {
  Document d = Document::parse(page_with_measure(kPitched));
  ASSERT_TRUE(d.set_pitch({0, 0, 0}, 'D', 0, 4));
  // set_pitch leaves the pitch content as a single piece of text with no octave element in it, so
  // there is nothing to shift. Unlike an inserted lyric, it is not split into elements. To change
  // the octave as well, pass the wanted one to set_pitch.
  EXPECT_FALSE(d.shift_note_octave({0, 0, 0}, 1));
}

TEST(NoteTuplet, ShowsAHiddenBracketAndNumber) {
  const auto page = [](const std::string& tuplet) {
    return page_with_measure(note_lines({"<notations>", "  " + tuplet, "</notations>"}));
  };
  // Both attributes change in one call: bracket from "no" to "yes", show-number from "none" to
  // "actual".
  Document hidden = Document::parse(page("<tuplet type=\"start\" bracket=\"no\" show-number=\"none\"/>"));
  EXPECT_TRUE(hidden.show_tuplet_marks({0, 0, 0}));
  EXPECT_EQ(hidden.text(), page("<tuplet type=\"start\" bracket=\"yes\" show-number=\"actual\"/>"));
  Document shown = Document::parse(page("<tuplet type=\"start\" bracket=\"yes\"/>"));
  // False means nothing was changed, which covers a bracket already shown as well as a missing
  // note. An absent show-number is not added.
  EXPECT_FALSE(shown.show_tuplet_marks({0, 0, 0}));
  EXPECT_EQ(shown.text(), page("<tuplet type=\"start\" bracket=\"yes\"/>"));
  EXPECT_FALSE(shown.show_tuplet_marks({0, 0, 1}));
}

}  // namespace
}  // namespace kyv::score::testing
