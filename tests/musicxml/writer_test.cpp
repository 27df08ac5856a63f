// The writer's layout rules on small fragments, its number format, and the
// scores it refuses to write.

#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "musicxml/streams/score_parts.hpp"
#include "musicxml/writer.hpp"
#include "scores.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::musicxml {
namespace writer_test {
namespace {

using ::testing::HasSubstr;
using testing::pitched;

// The writer appends to the string it gets, so starting from an empty one leaves exactly the text
// of this note.
std::string note_text(const Note& n) {
  std::string out;
  write_note(out, n);
  return out;
}

std::string measure_text(const Measure& m) {
  std::string out;
  write_measure(out, m);
  return out;
}

// Only the lines that hold the given text.
std::string lines_with(const std::string& text, const std::string& needle) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    // The newline stays with its line, so the matches join into text that can be compared with
    // whole-line literals.
    const std::string line = text.substr(start, end - start + 1);
    if (line.find(needle) != std::string::npos) out += line;
    start = end + 1;
  }
  return out;
}

// Keeps one measure in the first part, the one the tests change through parts[0].measures[0]. The
// score from the helper needs at least one measure there, since resize would otherwise add an
// empty one.
Score one_part_score() {
  Score s = testing::keyboard_measures_score();
  s.parts[0].measures.resize(1);
  return s;
}

// Whole values that fit a signed 64-bit integer are written as integers, which also drops the sign
// of -0.0. Others take the shorter of plain and exponent form: 0.0001 has six characters against
// five for "1e-04", while 0.001 and "1e-03" both have five. For 2^63 the plain digits come out
// because the exponent form would be longer.
TEST(FormatNumber, WritesWholeValuesAsIntegersAndOthersShortest) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {7.2, "7.2"},
      {40, "40"},
      {0.1, "0.1"},
      {1e-07, "1e-07"},
      {35.5, "35.5"},
      {-3, "-3"},
      {-0.0, "0"},
      {0.001, "0.001"},  // a tie goes to the plain form
      {0.0001, "1e-04"},
      {123456.789, "123456.789"},
      {4611686018427387904.0, "4611686018427387904"},  // 2^62 still converts
      {9223372036854775808.0, "9223372036854775808"},  // 2^63 does not fit: shortest form
      {-9223372036854775808.0, "-9223372036854775808"},
      {1e20, "1e+20"},
      {1e300, "1e+300"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_number(c.value), c.text) << c.value;
}

// XML decimals have no spelling for NaN or infinity, so the number is refused before any text
// exists.
TEST(FormatNumber, RefusesValuesThatAreNoNumbers) {
  for (const double v :
       {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()})
    EXPECT_THROW(format_number(v), std::invalid_argument) << v;
}

// A tiny staff size makes huge tenths and a tiny margin tiny ones; both stay
// decimals MusicXML can read.
TEST(WriterNumbers, SpellsOutWhatFormatNumberWritesWithAnExponent) {
  // These values would come out of format_number as "1e-04", "4e+19" and the like, but the decimal
  // type of MusicXML has no exponent. The writer has to spell out the zeros, in elements and in
  // the width attribute alike.
  Score s = one_part_score();
  s.defaults = Defaults{};
  s.defaults->scaling = Scaling{0.0001, 4e19};
  s.defaults->page_layout = PageLayout{1e20, 1683.5, PageMargins{1e-07, 0, 0.5, 9223372036854775808.0}};
  s.parts[0].measures[0].width = 1e-05;
  const std::string text = write_musicxml(s);
  EXPECT_THAT(text, HasSubstr("<millimeters>0.0001</millimeters>"));
  EXPECT_THAT(text, HasSubstr("<tenths>40000000000000000000</tenths>"));
  EXPECT_THAT(text, HasSubstr("<page-height>100000000000000000000</page-height>"));
  EXPECT_THAT(text, HasSubstr("<left-margin>0.0000001</left-margin>"));
  EXPECT_THAT(text, HasSubstr("<bottom-margin>9223372036854775808</bottom-margin>"));
  EXPECT_THAT(text, HasSubstr("width=\"0.00001\""));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "extreme layout values"));
  // Beyond 24 digits xmllint cannot check a decimal; the value is still exact.
  s.defaults->scaling->tenths = 4e25;
  // Large values show the exact double that is stored: 4e25 has no exact double, and the nearest
  // one ends in 3623878656. Small values keep their shortest digits instead, which is why 1e-07
  // gives a clean 0.0000001 above.
  EXPECT_THAT(write_musicxml(s), HasSubstr("<tenths>40000000000000003623878656</tenths>"));
  s.parts[0].measures[0].width = -std::numeric_limits<double>::denorm_min();
  // The smallest double is 5e-324 in its shortest form, so its 5 stands in the 324th decimal
  // place, behind 323 zeros. The minus sign has to survive the spelling out.
  EXPECT_THAT(write_musicxml(s), HasSubstr("width=\"-0." + std::string(323, '0') + "5\""));
}

TEST(WriterNumbers, RefusesALayoutValueThatIsNoNumber) {
  Score s = one_part_score();
  s.defaults = Defaults{};
  s.defaults->scaling = Scaling{7.2, std::numeric_limits<double>::infinity()};
  EXPECT_THROW(write_musicxml(s), std::invalid_argument);
  // The scaling must be finite again, or the second refusal could come from the tenths and not
  // from the width.
  s.defaults->scaling = Scaling{7.2, 40};
  s.parts[0].measures[0].width = std::nan("");
  try {
    write_musicxml(s);
    FAIL() << "a NaN width was written";
  } catch (const std::invalid_argument& e) {
    // The message names the value that failed, so a user can find it in a large score.
    EXPECT_THAT(e.what(), HasSubstr("measure width"));
  }
}

// Scaling or a page layout decides whether the defaults element is written at all. System and
// staff layouts alone leave no trace, but they do come out once a page layout is there.
TEST(WriterHead, WritesNoDefaultsWithoutScalingOrPageLayout) {
  Score s = one_part_score();
  s.defaults = Defaults{};
  s.defaults->system_layout = SystemLayout{100, 50};
  s.defaults->staff_layout = StaffLayout{60};
  std::string text = write_musicxml(s);
  // The part list directly behind the root's opening tag shows that neither a work nor a defaults
  // element stands between them.
  EXPECT_THAT(text, HasSubstr("<score-partwise>\n  <part-list>\n"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("layout")));

  s.defaults->page_layout = PageLayout{1683.5, 1190, std::nullopt};
  text = write_musicxml(s);
  EXPECT_THAT(text, HasSubstr("  <defaults>\n    <page-layout>\n      <page-height>1683.5</page-height>\n"
                              "      <page-width>1190</page-width>\n    </page-layout>\n    <system-layout>\n"));
  EXPECT_THAT(text, HasSubstr("    <staff-layout>\n      <staff-distance>60</staff-distance>\n    </staff-layout>\n"
                              "  </defaults>\n"));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "defaults without scaling"));
}

// An unset title and an empty one differ: the first leaves out the work element, the second writes
// it with an empty work-title, which the schema accepts.
TEST(WriterHead, WritesTheWorkOnlyWithATitle) {
  Score s = one_part_score();
  EXPECT_THAT(write_musicxml(s), HasSubstr("<score-partwise>\n  <part-list>\n"));
  s.work_title = "";
  const std::string text = write_musicxml(s);
  EXPECT_THAT(text, HasSubstr("<score-partwise>\n  <work>\n    <work-title></work-title>\n  </work>\n"));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "empty title"));
}

// Quotes are escaped in attribute values, where they would end the value, but stay as they are in
// element text. The ampersand and the less-than sign are escaped in both places, since XML allows
// neither of them bare.
TEST(WriterText, EscapesElementTextAndAttributeValues) {
  Score s = one_part_score();
  s.work_title = "Salt & \"Light\" <Fast> 'tonight'";
  s.parts[0].measures[0].number = "1\"&<2";  // never made so, but still well-formed
  const std::string text = write_musicxml(s);
  EXPECT_THAT(text, HasSubstr("<work-title>Salt &amp; \"Light\" &lt;Fast&gt; 'tonight'</work-title>"));
  EXPECT_THAT(text, HasSubstr("<measure number=\"1&quot;&amp;&lt;2\" implicit=\"yes\""));
}

TEST(WriterPartList, OpensAndClosesNestedGroupsInOrder) {
  std::string out;
  // First and last are zero-based and inclusive, and a group's number is its place in this list
  // plus one. Groups 1 and 2 open before P1, 2 closes after P2, 3 opens and closes around P3, and
  // 1 closes after P4. P5 belongs to no group.
  write_part_list(out, default_score_parts(5).score_parts, {{0, 3, "bracket"}, {0, 1, "brace"}, {2, 2, "bracket"}});
  // The group-symbol lines don't contain "part-group", so they are filtered out and the start tags
  // look empty here.
  EXPECT_EQ(lines_with(out, "part-group"),
            "    <part-group number=\"1\" type=\"start\">\n"
            "    </part-group>\n"
            "    <part-group number=\"2\" type=\"start\">\n"
            "    </part-group>\n"
            "    <part-group number=\"2\" type=\"stop\" />\n"
            "    <part-group number=\"3\" type=\"start\">\n"
            "    </part-group>\n"
            "    <part-group number=\"3\" type=\"stop\" />\n"
            "    <part-group number=\"1\" type=\"stop\" />\n");
  // The order in the part list, part by part.
  EXPECT_LT(out.find("number=\"2\" type=\"stop\""), out.find("id=\"P3\""));
  // Together with the check before it, this pins the stop of group 2 between P2 and P3; the other
  // pairs do the same for their groups. The list of lines above can't show this, because it leaves
  // out the score parts.
  EXPECT_GT(out.find("number=\"2\" type=\"stop\""), out.find("id=\"P2\""));
  EXPECT_LT(out.find("number=\"3\" type=\"start\""), out.find("id=\"P3\""));
  EXPECT_GT(out.find("number=\"1\" type=\"stop\""), out.find("id=\"P4\""));
  EXPECT_LT(out.find("number=\"1\" type=\"stop\""), out.find("id=\"P5\""));
}

// Both groups end at P2 and close as 1, then 2, not in reverse as nested tags would. That is still
// valid, because part-group elements are siblings that are paired by their number.
TEST(WriterPartList, ClosesGroupsOfEqualSpanInListOrder) {
  std::string out;
  write_part_list(out, default_score_parts(2).score_parts, {{0, 1, "bracket"}, {0, 1, "brace"}});
  EXPECT_THAT(out, HasSubstr("    <part-group number=\"1\" type=\"stop\" />\n"
                             "    <part-group number=\"2\" type=\"stop\" />\n  </part-list>\n"));
}

// The schema allows only certain words as a group symbol, so an empty one must drop the element
// instead of writing it empty. The group itself stays and keeps its number.
TEST(WriterPartList, LeavesOutAnEmptyGroupSymbol) {
  Score s = testing::choir_head_score();
  s.part_groups[1].group_symbol.clear();
  const std::string text = write_musicxml(s);
  EXPECT_THAT(text, HasSubstr("    <part-group number=\"2\" type=\"start\">\n    </part-group>\n"));
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "group without symbol"));
}

// No schema check follows, because MusicXML asks for at least one score part in the list.
TEST(WriterPartList, WritesNothingBetweenTheTagsWithoutScoreParts) {
  std::string out;
  write_part_list(out, {}, {});
  EXPECT_EQ(out, "  <part-list>\n  </part-list>\n");
}

// With three score parts the last valid index is 2, so an end of 3 is one too far. When both ends
// are outside, as in {3, 3}, the end is what gets reported. The largest 64-bit index guards the
// range check against adding one to it, which would wrap to 0 and let the group pass.
TEST(WriterPartList, RefusesAGroupThatCannotOpenAndClose) {
  const std::vector<ScorePart> three = default_score_parts(3).score_parts;
  const struct {
    PartGroup group;
    const char* says;
  } cases[] = {
      {{1, 3, "bracket"}, "ends at score part 3, but the score has 3 score parts"},
      {{3, 3, "bracket"}, "ends at score part 3"},
      {{2, 1, "brace"}, "runs backwards, from score part 2 to score part 1"},
      {{0, std::numeric_limits<std::uint64_t>::max(), "brace"}, "ends at score part 18446744073709551615"},
  };
  for (const auto& c : cases) {
    std::string out;
    try {
      // A good group stands before the bad one on purpose: if groups were checked while being
      // written, the output would already hold the first one. It also shows that the message
      // counts groups from 1.
      write_part_list(out, three, {{0, 2, "bracket"}, c.group});
      ADD_FAILURE() << "group {" << c.group.first << ", " << c.group.last << "} was written";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), HasSubstr("Part group 2 " + std::string(c.says)));
    }
    EXPECT_EQ(out, "") << "nothing is written before the refusal";
  }
  Score s = testing::choir_head_score();
  // The whole-score writer has to pass the refusal on to its caller and not swallow it.
  s.part_groups.push_back({4, 5, "brace"});
  EXPECT_THROW(write_musicxml(s), std::invalid_argument);
}

// Voice and staff are written even at their defaults, an empty text and 0, while an unset pitch,
// duration or type leaves no element.
TEST(WriterNote, WritesADefaultNoteWithItsThreeAlwaysWrittenChildren) {
  const Note n;
  EXPECT_TRUE(n.print_object);  // a new note prints
  EXPECT_FALSE(n.emit_stem);
  EXPECT_EQ(note_text(n),
            "      <note>\n"
            "        <voice></voice>\n"
            "        <staff>0</staff>\n"
            "      </note>\n");
}

// The complete text is compared because the schema fixes the order of a note's children: pitch,
// duration, voice, type, staff. Swapping two of them would make every score invalid.
TEST(WriterNote, WritesAQuarterNote) {
  EXPECT_EQ(note_text(pitched("C", 4, 1, "quarter")),
            "      <note>\n"
            "        <pitch>\n"
            "          <step>C</step>\n"
            "          <octave>4</octave>\n"
            "        </pitch>\n"
            "        <duration>1</duration>\n"
            "        <voice>1</voice>\n"
            "        <type>quarter</type>\n"
            "        <staff>1</staff>\n"
            "      </note>\n");
}

// The flag and the direction must both ask for a stem. A direction of none, or a value outside the
// enum, writes nothing even when the flag is set.
TEST(WriterNote, WritesAStemOnlyWhenAskedAndUpOrDown) {
  const struct {
    bool emit;
    StemDirection stem;
    const char* line;
  } cases[] = {
      {false, StemDirection::up, ""},
      {true, StemDirection::none, ""},
      {true, static_cast<StemDirection>(7), ""},
      {true, StemDirection::up, "        <stem>up</stem>\n"},
      {true, StemDirection::down, "        <stem>down</stem>\n"},
  };
  for (const auto& c : cases) {
    Note n = pitched("C", 4, 1, "quarter");
    n.emit_stem = c.emit;
    n.stem = c.stem;
    EXPECT_EQ(lines_with(note_text(n), "stem"), c.line) << c.emit << " " << int(c.stem);
  }
}

// The articulations flag is the switch for the whole group: without it the single signs are
// ignored and no empty notations element appears. With it, accent comes before staccato whatever
// order they were set in, and tenuto_above without tenuto adds no sign.
TEST(WriterNote, WritesNoNotationsWhenOnlyArticulationFlagsAreSet) {
  Note n = pitched("C", 4, 1, "quarter");
  n.notations.staccato = true;
  n.notations.accent = true;
  n.notations.tenuto_above = true;
  EXPECT_THAT(note_text(n), HasSubstr("        <staff>1</staff>\n      </note>\n"));
  n.notations.articulations = true;
  EXPECT_THAT(note_text(n), HasSubstr("        <notations>\n          <articulations>\n            <accent />\n"
                                      "            <staccato />\n          </articulations>\n        </notations>\n"));
}

// Grace must come before chord, and both before the pitch, as the schema orders them. A tuplet
// attribute with an empty text is left out, so the start has no bracket and the stop no
// show-number.
TEST(WriterNote, WritesGraceBeforeChordAndOnlyTheTupletAttributesGiven) {
  Note n = pitched("G", 4, 0, "eighth");
  n.duration.reset();
  n.grace = true;
  n.chord = true;
  n.notations.tuplets = {Tuplet{"start", "", "actual"}, Tuplet{"stop", "no", ""}};
  const std::string text = note_text(n);
  EXPECT_THAT(text, HasSubstr("      <note>\n        <grace />\n        <chord />\n        <pitch>\n"));
  EXPECT_EQ(lines_with(text, "tuplet"),
            "          <tuplet type=\"start\" show-number=\"actual\" />\n"
            "          <tuplet type=\"stop\" bracket=\"no\" />\n");
}

// What notation programs read without a warning: a hidden head hides the
// note, a grace note has no duration, an arpeggio needs its direction.
TEST(WriterNote, WritesWhatNotationProgramsKnow) {
  Note hidden = pitched("C", 4, 1, "quarter");
  // notehead_none becomes print-object="no" on the note and wins over the parentheses, so no
  // notehead element is left.
  hidden.notehead_none = true;
  hidden.notehead_parentheses = true;
  EXPECT_THAT(note_text(hidden), HasSubstr("      <note print-object=\"no\">\n        <pitch>\n"));
  EXPECT_EQ(lines_with(note_text(hidden), "notehead"), "");

  // The duration of 2 stays set on purpose: the writer itself has to drop it for a grace note, and
  // doesn't rely on the caller to clear it.
  Note grace = pitched("D", 5, 2, "eighth");
  grace.grace = true;
  grace.chord = true;
  EXPECT_EQ(lines_with(note_text(grace), "duration"), "");

  const struct {
    std::optional<std::string> direction;
    const char* line;
  } arpeggios[] = {
      {std::nullopt, ""},
      {"none", ""},
      {"up", "          <arpeggiate direction=\"up\" />\n"},
      {"down", "          <arpeggiate direction=\"down\" />\n"},
  };
  for (const auto& a : arpeggios) {
    Note n = pitched("E", 4, 1, "quarter");
    n.notations.arpeggiate = true;
    n.notations.arpeggio_direction = a.direction;
    EXPECT_EQ(lines_with(note_text(n), "arpeggiate"), a.line) << a.direction.value_or("no direction");
    // When the arpeggio is dropped, the notations element around it has to go as well, instead of
    // staying behind empty.
    EXPECT_EQ(lines_with(note_text(n), "notations").empty(), *a.line == '\0');
  }
}

// An ending on a bar line with neither a style nor a repeat gets "regular". A style of its own is
// kept, and a bar line with a repeat gets no bar-style. The empty text in the table stands for
// that missing line.
TEST(WriterMeasure, GivesAnEndingsPlainBarLineItsStyle) {
  const struct {
    Barline barline;
    const char* style;
  } cases[] = {
      {Barline{"left", std::nullopt, std::nullopt, Ending{"start", "1"}}, "regular"},
      {Barline{"right", std::nullopt, std::nullopt, Ending{"stop", "1"}}, "regular"},
      {Barline{"right", "light-heavy", std::nullopt, Ending{"discontinue", "2"}}, "light-heavy"},
      {Barline{"right", std::nullopt, "backward", Ending{"stop", "1"}}, ""},
      {Barline{"right", "light-light", std::nullopt, std::nullopt}, "light-light"},
  };
  for (const auto& c : cases) {
    Measure m;
    m.number = "1";
    m.elements = {c.barline};
    const std::string style = *c.style ? std::string("        <bar-style>") + c.style + "</bar-style>\n" : "";
    EXPECT_EQ(lines_with(measure_text(m), "bar-style"), style) << c.barline.location << " " << c.style;
  }
}

// A rest of no value (a length no note value spells) moves its voice on as
// a forward of its length; every other rest is written as a rest.
TEST(WriterMeasure, WritesARestOfNoValueAsItsVoiceMovingOn) {
  Note sliver = testing::rest(1, "", "2", 1);
  Note whole_bar = testing::rest(24, "", "1", 1);
  // This rest has no note value either, but the measure mark says that it fills the bar, so it
  // must stay a rest and not become a forward.
  whole_bar.rest->measure = "yes";
  Note held = sliver;
  // A forward can't carry notations, so turning this rest into one would lose the fermata.
  held.notations.fermata = true;
  const struct {
    const char* name;
    Note rest;
    bool forward;
  } cases[] = {
      {"a rest of no value", sliver, true},
      {"a sixteenth rest", testing::rest(3, "16th", "2", 1), false},
      {"a bar's rest", whole_bar, false},
      {"a rest of no value under a fermata", held, false},
  };
  for (const auto& c : cases) {
    Measure m;
    m.number = "1";
    m.elements = {c.rest};
    const std::string text = measure_text(m);
    EXPECT_EQ(lines_with(text, "<rest").empty(), c.forward) << c.name;
    if (c.forward) {
      // The forward keeps the voice and the staff of the rest, so the time that passes is still
      // counted for voice 2.
      EXPECT_THAT(text, HasSubstr("      <forward>\n"
                                  "        <duration>1</duration>\n"
                                  "        <voice>2</voice>\n"
                                  "        <staff>1</staff>\n"
                                  "      </forward>\n"))
          << c.name;
    }
  }
  Score score = one_part_score();
  // The sliver is also checked inside a full score, since a fragment alone can't be held against
  // the schema.
  score.parts[0].measures[0].elements.push_back(sliver);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(write_musicxml(score), "a rest of no value"));
}

// An accent, staccato, staccatissimo or tenuto read on a rest is not
// written: a rest strikes nothing, and notation programs refuse the sign
// there. A breath mark or a caesura after a rest stays, and a note keeps
// every sign.
TEST(WriterNote, WritesNoStrikingSignOnARest) {
  // Takes the note by value, so the shared rest and quarter stay unmarked from case to case. It
  // sets the articulations flag first: without that flag the writer would leave out every sign,
  // and the rest cases would pass without testing anything.
  auto marked = [](Note n, void (*mark)(Notations&)) {
    n.notations.articulations = true;
    mark(n.notations);
    return n;
  };
  const Note rest = testing::rest(6, "quarter", "1", 1);
  const Note quarter = pitched("C", 5, 6, "quarter");
  const struct {
    const char* name;
    Note note;
    const char* written;
  } cases[] = {
      {"an accented rest", marked(rest, [](Notations& n) { n.accent = true; }), ""},
      {"a rest with a staccato and a tenuto above",
       marked(rest,
              [](Notations& n) {
                n.staccato = true;
                n.tenuto = true;
                n.tenuto_above = true;
              }),
       ""},
      {"a rest with a staccatissimo and a caesura",
       marked(rest,
              [](Notations& n) {
                // One sign is dropped and the other stays, which shows that the writer filters
                // sign by sign and doesn't discard the whole group on a rest.
                n.staccatissimo = true;
                n.caesura = true;
              }),
       "            <caesura />\n"},
      {"a rest with a breath mark", marked(rest, [](Notations& n) { n.breath_mark = true; }),
       "            <breath-mark />\n"},
      {"an accented note", marked(quarter, [](Notations& n) { n.accent = true; }), "            <accent />\n"},
  };
  for (const auto& c : cases) {
    const std::string text = note_text(c.note);
    std::string signs;
    // The opening bracket in the search texts matches start tags only, so closing tags such as
    // </articulations> can't add lines.
    for (const char* sign : {"<accent", "<staccato", "<staccatissimo", "<tenuto", "<breath-mark", "<caesura"})
      signs += lines_with(text, sign);
    EXPECT_EQ(signs, c.written) << c.name;
    // Once the last sign is dropped, neither an empty articulations nor an empty notations element
    // may remain.
    EXPECT_EQ(lines_with(text, "articulations").empty(), *c.written == '\0') << c.name;
    EXPECT_EQ(lines_with(text, "notations").empty(), *c.written == '\0') << c.name;
  }
  // The pickup's voice 1 (two divisions a quarter) goes on with the rest.
  Score score = one_part_score();
  Note accented = cases[0].note;
  // The rest was built with a duration of 6; at two divisions a quarter, a quarter rest lasts 2,
  // so type and duration agree again.
  accented.duration = 2;
  score.parts[0].measures[0].elements.push_back(accented);
  const std::string text = write_musicxml(score);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "an accented rest"));
  // The skip leaves the test at once, so it stands behind the checks that need no installed
  // program.
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "an accented rest"));
}

// A number outside the enum doesn't throw or leave an empty element: the beam falls back to
// "begin".
TEST(WriterNote, WritesAnUnknownBeamValueAsBegin) {
  Note n = pitched("C", 4, 1, "eighth");
  n.beams = {Beam{1, static_cast<BeamValue>(9)}};
  EXPECT_EQ(lines_with(note_text(n), "beam"), "        <beam number=\"1\">begin</beam>\n");
}

// The number is written every time, while implicit and width appear only when set. An empty
// attributes element is still written, and the durations of backup and forward go out as plain
// 64-bit integers without a range check, from -4 up to the largest value.
TEST(WriterMeasure, WritesThePickupAttributesInOrder) {
  Measure m;
  m.number = "0";
  m.implicit = true;
  EXPECT_EQ(measure_text(m), "    <measure number=\"0\" implicit=\"yes\">\n    </measure>\n");
  m.implicit = false;
  m.width = 200;
  m.elements = {Attributes{}, Backup{-4}, Forward{9223372036854775807}};
  EXPECT_EQ(measure_text(m),
            "    <measure number=\"0\" width=\"200\">\n"
            "      <attributes>\n"
            "      </attributes>\n"
            "      <backup>\n"
            "        <duration>-4</duration>\n"
            "      </backup>\n"
            "      <forward>\n"
            "        <duration>9223372036854775807</duration>\n"
            "      </forward>\n"
            "    </measure>\n");
}

// The schema asks for a direction-type in every direction, and a tempo for playback isn't one.
// Placement and tempo alone are therefore refused, and the message gives the measure's number so
// that the spot can be found.
TEST(WriterMeasure, RefusesADirectionWithNothingToShow) {
  Measure m;
  m.number = "4";
  Direction d;
  d.placement = "below";
  d.sound_tempo = 80;
  m.elements = {d};
  try {
    measure_text(m);
    FAIL() << "an empty direction was written";
  } catch (const std::invalid_argument& e) {
    EXPECT_THAT(e.what(), HasSubstr("Measure 4 holds a direction with neither a metronome nor an octave shift"));
  }
}

// One of the two kinds of content is enough for a direction. The sound follows the direction-type,
// and an unset placement leaves no attribute.
TEST(WriterMeasure, WritesAnOctaveShiftAloneWithItsSound) {
  Measure m;
  m.number = "1";
  Direction d;
  d.octave_shift = OctaveShift{"up", 8, 2};
  d.sound_tempo = 72;
  m.elements = {d};
  EXPECT_EQ(measure_text(m),
            "    <measure number=\"1\">\n"
            "      <direction>\n"
            "        <direction-type>\n"
            "          <octave-shift type=\"up\" size=\"8\" number=\"2\" />\n"
            "        </direction-type>\n"
            "        <sound tempo=\"72\" />\n"
            "      </direction>\n"
            "    </measure>\n");
}

// Writer and reader must share the same words, and the hooks are spelled with a space, so
// "forward_hook" isn't read. The two sides treat the unknown differently: an unknown word gives
// nullopt, while an unknown value is written as "begin", so the round trip holds just for the
// named values.
TEST(BeamWords, EachValueIsReadBackFromTheWordTheWriterWrites) {
  const std::pair<BeamValue, std::string_view> words[] = {{BeamValue::begin, "begin"},
                                                          {BeamValue::continue_, "continue"},
                                                          {BeamValue::end, "end"},
                                                          {BeamValue::forward_hook, "forward hook"},
                                                          {BeamValue::backward_hook, "backward hook"}};
  for (const auto& [value, word] : words) {
    EXPECT_EQ(beam_word(value), word);
    EXPECT_EQ(beam_from_word(word), value) << word;
  }
  EXPECT_EQ(beam_from_word("forward_hook"), std::nullopt);
  EXPECT_EQ(beam_word(static_cast<BeamValue>(9)), "begin");
}

}  // namespace
}  // namespace writer_test
}  // namespace kyv::musicxml
