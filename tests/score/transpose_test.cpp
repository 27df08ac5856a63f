// The transposition of a page's MusicXML: the instrument table and the run's
// options, and the pass over small hand-made parts and an engine page.
#include "score/transpose.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

#include "support.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::score::transpose {
namespace {

// One part of one measure: its name, key, and notes given as
// (step, alter text or "", octave) inside a 4/4 bar of quarters.
struct NoteSpec {
  // The three texts go into the markup verbatim, so a test can also hand in an alter that no
  // reader of whole numbers accepts, such as "0.5".
  std::string step, alter, octave;
};

// An empty alter leaves the element out altogether. The pitch children stand on one line in the
// order step, alter, octave, and later tests search for exactly that run of text, so a change of
// layout here breaks their searches.
std::string note_xml(const NoteSpec& n) {
  std::string pitch = "<step>" + n.step + "</step>";
  if (!n.alter.empty()) pitch += "<alter>" + n.alter + "</alter>";
  pitch += "<octave>" + n.octave + "</octave>";
  return "      <note>\n        <pitch>" + pitch +
         "</pitch>\n        <duration>1</duration>\n"
         "        <type>quarter</type>\n      </note>\n";
}

// Builds both the input and the expected output, so comparing whole texts also shows that
// everything around the edits kept its bytes. `extra_attributes` lands right after the clef and
// `harmony` right before the first note; both are spliced in as they come and must bring their own
// indentation and final newline.
std::string page(const std::string& part_name, int fifths, const std::vector<NoteSpec>& notes,
                 const std::string& extra_attributes = "", const std::string& harmony = "") {
  std::string body;
  for (const NoteSpec& n : notes) body += note_xml(n);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<score-partwise version=\"4.0\">\n  <part-list>\n"
         "    <score-part id=\"P1\">\n      <part-name>" +
         part_name +
         "</part-name>\n    </score-part>\n  </part-list>\n  <part id=\"P1\">\n    <measure number=\"1\">\n"
         "      <attributes>\n        <divisions>1</divisions>\n        <key>\n          <fifths>" +
         std::to_string(fifths) +
         "</fifths>\n        </key>\n        <time>\n          <beats>4</beats>\n          <beat-type>4</beat-type>\n"
         "        </time>\n        <clef>\n          <sign>G</sign>\n          <line>2</line>\n        </clef>\n" +
         extra_attributes + "      </attributes>\n" + harmony + body + "    </measure>\n  </part>\n</score-partwise>\n";
}

// A natural, a flat just below an octave boundary, a sharp, and an E, which needs a sharp once it
// goes up a tone. Between them they cover a changed letter, a changed alter and a changed octave.
const std::vector<NoteSpec> kFourNotes = {{"C", "", "4"}, {"B", "-1", "3"}, {"F", "1", "4"}, {"E", "", "5"}};

// A missing record is reported as a failure here and yields a null value, because EXPECT_TRUE does
// not stop the test and the empty optional must not be dereferenced.
nlohmann::json part_record(const TransposedPage& t, std::size_t part = 0) {
  EXPECT_TRUE(t.record.has_value());
  return t.record ? nlohmann::json::parse(*t.record)["parts"][part] : nlohmann::json();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(TranspositionTable, LooksUpByIdAndByCanonicalName) {
  // The same 17 ids are spelled out, in order, in the refusal messages of the next test, so a new
  // row has to be added in both places.
  EXPECT_EQ(transposition_rows().size(), 17u);
  // An interval is letter steps, then semitones, from the written note to the sounding one: a
  // written C4 on this clarinet sounds B-flat 3, one letter and two semitones lower.
  EXPECT_EQ(transposition_of_id("clarinet-bb"), (Interval{-1, -2}));
  EXPECT_EQ(transposition_of_id("concert"), (Interval{0, 0}));
  // Ids match by exact case. The names below are just as strict: a lower-case first letter, a
  // trailing space or a plain b in place of the flat sign finds nothing.
  EXPECT_EQ(transposition_of_id("Clarinet-BB"), std::nullopt);
  EXPECT_EQ(transposition_of_word("Clarinet in B\u266D"), (Interval{-1, -2}));
  for (const char* word : {"Concert pitch", "clarinet in b\u266D", "Clarinet in B\u266D ", "Clarinet in Bb"})
    EXPECT_EQ(transposition_of_word(word), std::nullopt) << word;
}

// The `oboe` case has both options wrong, and its message shows that the instrument is checked
// before the fret. An empty instrument passes, which is how the fret message is reached.
TEST(TranspositionOptions, RefuseAnUnknownInstrumentFirstThenAFretPast11) {
  const std::string known =
      "clarinet-bb, clarinet-a, clarinet-eb, bass-clarinet, trumpet-bb, cornet-bb, flugelhorn, horn-f, english-horn, "
      "soprano-sax, alto-sax, tenor-sax, baritone-sax, guitar, double-bass, piccolo, concert";
  const struct {
    std::string instrument;
    std::uint32_t capo;
    std::string message;
  } cases[] = {
      {"Clarinet-BB", 0, "--transpose-for: unknown instrument `Clarinet-BB` (known: " + known + ")"},
      {"oboe", 40, "--transpose-for: unknown instrument `oboe` (known: " + known + ")"},
      {"", 12, "--capo: fret 12 is past 11"},
      {"", 255, "--capo: fret 255 is past 11"},
  };
  for (const auto& c : cases) {
    try {
      check_options(c.instrument, c.capo, true);
      // Reached only when nothing was thrown; without it a call that accepts bad options would
      // pass unnoticed.
      ADD_FAILURE() << c.message;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // Fret 11 is the highest one accepted. Concert pitch is a zero interval that is present, which
  // is not the same as no instrument: an empty optional would fail the comparison below.
  const TranspositionSettings concert = check_options("concert", 11, false);
  EXPECT_EQ(concert.instrument, (Interval{0, 0}));
  EXPECT_FALSE(concert.instrument_name);
  EXPECT_EQ(concert.capo, 11u);
  EXPECT_EQ(check_options("horn-f", 0, true).instrument_name, "Horn in F");
}

TEST(SpellPitch, MovesLettersAndOctavesAndRefusesPastADoubleAccidental) {
  EXPECT_EQ(spell_pitch('C', 0, 4, {1, 2}), (SpelledPitch{'D', 0, 4}));
  // The letter and the semitones move separately and the alter is what remains. B-flat 3 goes one
  // letter up to C, which crosses into octave 4; two semitones up is also C4, so the alter is 0.
  EXPECT_EQ(spell_pitch('B', -1, 3, {1, 2}), (SpelledPitch{'C', 0, 4}));
  EXPECT_EQ(spell_pitch('F', 1, 4, {1, 2}), (SpelledPitch{'G', 1, 4}));
  EXPECT_EQ(spell_pitch('C', 0, 4, {-4, -7}), (SpelledPitch{'F', 0, 3}));
  EXPECT_EQ(spell_pitch('C', 0, 0, {-1, -2}), std::nullopt);  // below octave 0
  EXPECT_EQ(spell_pitch('C', 0, 4, {0, 3}), std::nullopt);    // C triple sharp
  // Letters to move for each fret, counted in semitones. Fret 6 takes four letters, so it is
  // spelled as a diminished fifth and not as an augmented fourth.
  const std::int64_t frets[] = {1, 1, 2, 2, 3, 4, 4, 5, 5, 6, 6};
  for (std::uint32_t f = 1; f <= 11; ++f) EXPECT_EQ(capo_steps(f), frets[f - 1]) << f;
}

TEST(TextReaders, ReadIntegersNumbersAndTrimUnicodeSpace) {
  EXPECT_EQ(parse_integer(" \t-3\n"), -3);
  EXPECT_EQ(parse_integer("+2"), 2);
  // Two signs, a fraction, two numbers and a value too large for 64 bits are each refused
  // outright; none is cut down to the part that can be read.
  for (const char* bad : {"", "+-1", "0.5", "1 2", "99999999999999999999"})
    EXPECT_EQ(parse_integer(bad), std::nullopt) << bad;
  EXPECT_EQ(parse_number("1.0"), 1.0);
  EXPECT_EQ(parse_number("-.5e1"), -5.0);
  EXPECT_EQ(parse_number("-INF"), -HUGE_VAL);
  for (const char* bad : {"", ".", "1e", "1.0x"}) EXPECT_EQ(parse_number(bad), std::nullopt) << bad;
  EXPECT_EQ(trim_unicode_space("\u00A0 F\u3000"), "F");
  EXPECT_EQ(trim_unicode_space("\xC3 "), "\xC3");  // a malformed byte stops the stripping
}

TEST(TransposePass, WithNothingToDoTheTextComesBackUnchangedWithoutARecord) {
  const std::string text = page("Soprano", 0, kFourNotes);
  // The label switch alone is no reason to touch the page: without an instrument and with fret 0
  // the text must be byte for byte the input in both settings.
  for (const bool label : {false, true}) {
    const TransposedPage t = transpose_page(text, "", 0, label);
    EXPECT_EQ(t.text, text);
    EXPECT_FALSE(t.record);
  }
}

TEST(TransposePass, ClarinetInBFlatMovesASopranoPartUpATone) {
  const std::string text = page("Soprano", 0, kFourNotes);
  // The key follows the notes: up a whole tone is two fifths, so 0 becomes 2.
  const TransposedPage t = transpose_page(text, "clarinet-bb", 0, true);
  // The notes by hand: C4 D4, Bb3 C4, F#4 G#4, E5 F#5.
  const std::string expected =
      page("Clarinet in B\u266D", 2, {{"D", "", "4"}, {"C", "", "4"}, {"G", "1", "4"}, {"F", "1", "5"}},
           "        <transpose>\n          <diatonic>-1</diatonic>\n"
           "          <chromatic>-2</chromatic>\n        </transpose>\n");
  EXPECT_EQ(t.text, expected);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(t.text, "clarinet part"));
  const nlohmann::json r = part_record(t);
  EXPECT_EQ(r["rung"], "asked");
  // The shift is the declared transpose with its signs turned. Notes are written a tone higher
  // because the instrument sounds a tone lower, so the two cancel and the part keeps its pitch.
  EXPECT_EQ(r["shift"], nlohmann::json::array({1, 2}));
  EXPECT_EQ(r["transpose"], nlohmann::json::array({-1, -2}));
  EXPECT_EQ(r["renamed"], "Clarinet in B\u266D");
  EXPECT_EQ(r["printed"], nullptr);
  EXPECT_EQ(r["capo"], 0);
  EXPECT_EQ(r["part"], "P1");
  EXPECT_EQ(r["name"], "Soprano");
}

// The rung tells where the interval came from: `asked` when the instrument or capo option moved
// the notes, `printed` when the part's own name gave it and the notes stayed put. Concert pitch
// moves a horn part to its sounding notes, so nothing is left to declare.
TEST(TransposePass, PlansEachRungAndDeclaresTheInterval) {
  const struct {
    const char* label;
    std::string name;
    int fifths;
    std::string instrument;
    std::uint32_t capo;
    const char* rung;
    std::vector<int> shift;
    // For alto sax, 4 sharps and a major sixth up would give 7. The key is respelled to 7 - 12 =
    // -5, and the shift goes 6 letters up, not 5, for the same 9 semitones, while the declared
    // transpose stays -5 and -9.
    std::string fifths_after;
    // Whole octaves are split off the interval: bass clarinet sounds 8 letters and 14 semitones
    // lower, which is declared as -1 and -2 with an octave change of -1.
    std::string declared;  // the inserted markup, in the text's order
  } cases[] = {
      {"alto sax: E major goes to D-flat, not C-sharp",
       "Alto",
       4,
       "alto-sax",
       0,
       "asked",
       {6, 9},
       "-5",
       "<transpose>\n          <diatonic>-5</diatonic>\n          <chromatic>-9</chromatic>\n        </transpose>"},
      {"concert: a horn part sounds a fifth lower, nothing declared",
       "Horn in F",
       0,
       "concert",
       0,
       "asked",
       {-4, -7},
       "-1",
       ""},
      {"printed: a horn part only says how it sounds",
       "Horn in F",
       0,
       "",
       0,
       "printed",
       {0, 0},
       "0",
       "<transpose>\n          <diatonic>-4</diatonic>\n          <chromatic>-7</chromatic>\n        </transpose>"},
      {"bass clarinet: an octave change",
       "Alto",
       0,
       "bass-clarinet",
       0,
       "asked",
       {8, 14},
       "2",
       "<transpose>\n          <diatonic>-1</diatonic>\n          <chromatic>-2</chromatic>\n"
       "          <octave-change>-1</octave-change>\n        </transpose>"},
      {"piccolo: up an octave",
       "Alto",
       0,
       "piccolo",
       0,
       "asked",
       {-7, -12},
       "0",
       "<transpose>\n          <diatonic>0</diatonic>\n          <chromatic>0</chromatic>\n"
       "          <octave-change>1</octave-change>\n        </transpose>"},
      {"capo 2 on G major: written in F, the capo before the transpose",
       "Guitar part",
       1,
       "",
       2,
       "asked",
       {-1, -2},
       "-1",
       "<staff-details>\n          <capo>2</capo>\n        </staff-details>\n        <transpose>\n"
       "          <diatonic>1</diatonic>\n          <chromatic>2</chromatic>\n        </transpose>"},
  };
  for (const auto& c : cases) {
    const TransposedPage t = transpose_page(page(c.name, c.fifths, {{"E", "", "4"}}), c.instrument, c.capo, true);
    const nlohmann::json r = part_record(t);
    EXPECT_EQ(r["rung"], c.rung) << c.label;
    EXPECT_EQ(r["shift"], nlohmann::json(c.shift)) << c.label;
    EXPECT_NE(t.text.find("<fifths>" + c.fifths_after + "</fifths>"), std::string::npos) << c.label;
    const std::string clef_end = "</clef>\n";
    // Cuts out everything between the clef and the end of the attributes. Comparing that slice as
    // a whole checks the place and order of the insertions, and for an empty `declared` that
    // nothing was inserted.
    const std::size_t after_clef = t.text.find(clef_end) + clef_end.size();
    const std::string rest = t.text.substr(after_clef, t.text.find("      </attributes>") - after_clef);
    EXPECT_EQ(rest, c.declared.empty() ? "" : "        " + c.declared + "\n") << c.label;
    EXPECT_TRUE(kyv::testing::validates_as_musicxml(t.text, c.label));
  }
}

// Only the capo markup is held back. The notes are still moved and the transpose still declared,
// and the record goes on naming fret 2.
TEST(TransposePass, AnExistingStaffDetailsKeepsTheCapoOut) {
  const std::string details =
      "        <staff-details>\n          <staff-lines>5</staff-lines>\n        </staff-details>\n";
  const TransposedPage t = transpose_page(page("Guitar part", 1, {{"E", "", "4"}}, details), "", 2, true);
  EXPECT_EQ(count(t.text, "<staff-details>"), 1u);
  EXPECT_EQ(count(t.text, "<capo>"), 0u);
  // The transpose goes after the last anchor, the existing staff-details.
  EXPECT_LT(t.text.find("</staff-details>"), t.text.find("<transpose>"));
  EXPECT_EQ(part_record(t)["capo"], 2);
}

// One note whose alter is not a whole number keeps its old markup and does not stop the pass: the
// plain C after it becomes D.
TEST(TransposePass, LeavesUnreadableMarkupAndMovesTheRest) {
  const TransposedPage t = transpose_page(page("Alto", 0, {{"C", "0.5", "4"}, {"C", "", "4"}}), "clarinet-bb", 0, true);
  EXPECT_NE(t.text.find("<step>C</step><alter>0.5</alter><octave>4</octave>"), std::string::npos);
  EXPECT_NE(t.text.find("<step>D</step><octave>4</octave>"), std::string::npos);
}

// The root's alter is padded and written as a decimal, yet it counts as 1 and comes back as a bare
// integer. The bass has no alter to begin with, so one is inserted on a line of its own at the
// indentation of the step.
TEST(TransposePass, MovesChordRootsWhoseAlterReadsAsANumber) {
  const std::string harmony =
      "      <harmony>\n        <root>\n          <root-step>F</root-step>\n          <root-alter> 1.0 </root-alter>\n"
      "        </root>\n        <kind>major</kind>\n        <bass>\n          <bass-step>B</bass-step>\n"
      "        </bass>\n      </harmony>\n";
  const TransposedPage t = transpose_page(page("Alto", 0, {{"C", "", "4"}}, "", harmony), "clarinet-bb", 0, true);
  // F sharp up a tone is G sharp; B is C sharp.
  EXPECT_NE(
      t.text.find("<root>\n          <root-step>G</root-step>\n          <root-alter>1</root-alter>\n        </root>"),
      std::string::npos)
      << t.text;
  EXPECT_NE(t.text.find("<bass-step>C</bass-step>\n          <bass-alter>1</bass-alter>"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(t.text, "chord symbols"));
}

TEST(TransposePass, AnEnginePageForClarinetValidatesAndRecordsEveryPart) {
  const std::string text = kyv::score::testing::sample_page("satb-hymn");
  const TransposedPage t = transpose_page(text, "clarinet-bb", 0, true);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(t.text, "hymn for clarinet"));
  const nlohmann::json parts = nlohmann::json::parse(*t.record)["parts"];
  ASSERT_EQ(parts.size(), 4u);
  for (const nlohmann::json& p : parts) {
    // The eight fields are the ones checked one by one in the clarinet test above; a new field in
    // the record has to be counted here.
    EXPECT_EQ(p.size(), 8u);
    EXPECT_EQ(p["rung"], "asked");
  }
  EXPECT_EQ(count(t.text, "<transpose>"), 4u);
  // The open prefix also matches note tags that carry attributes. Equal counts before and after
  // show that no note was dropped or doubled.
  EXPECT_EQ(count(t.text, "<note"), count(text, "<note"));
}

}  // namespace
}  // namespace kyv::score::transpose
