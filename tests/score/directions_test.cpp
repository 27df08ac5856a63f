// Directions: the markup of each kind, and where it is inserted.
#include <gtest/gtest.h>

#include <string>

#include "support.hpp"
#include "support/musescore.hpp"
#include "support/musicxml_schema.hpp"

namespace kyv::score::testing {
namespace {

using mm::DirectionMark;
using mm::Document;

TEST(DirectionMarkup, EachKindRendersItsLines) {
  struct Case {
    DirectionMark mark;
    std::string markup;
  };
  const std::string open = "      <direction placement=\"above\">\n        <direction-type>\n";
  const std::string close = "        </direction-type>\n";
  const std::string end = "      </direction>\n";
  const Case cases[] = {
      {{"above", mm::Words{"Allegro & vivo"}, {}},
       open + "          <words>Allegro &amp; vivo</words>\n" + close + end},
      {{"above", mm::Dynamics{"mp"}, {}},
       open + "          <dynamics>\n            <mp/>\n          </dynamics>\n" + close + end},
      {{"above", mm::Metronome{"quarter", true, 120}, 120},
       open +
           "          <metronome>\n            <beat-unit>quarter</beat-unit>\n            <beat-unit-dot/>\n"
           "            <per-minute>120</per-minute>\n          </metronome>\n" +
           close + "        <sound tempo=\"120\"/>\n" + end},
      {{"below", mm::WordsAndMetronome{"Andante <x>", "half", false, -60}, {}},
       "      <direction placement=\"below\">\n        <direction-type>\n"
       "          <words>Andante &lt;x&gt;</words>\n        </direction-type>\n        <direction-type>\n"
       "          <metronome>\n            <beat-unit>half</beat-unit>\n            <per-minute>-60</per-minute>\n"
       "          </metronome>\n" +
           close + end},
      {{"above", mm::Segno{}, {}}, open + "          <segno/>\n" + close + end},
      {{"below", mm::Wedge{"crescendo", 0, 2}, {}},
       "      <direction placement=\"below\">\n        <direction-type>\n          <wedge type=\"crescendo\"/>\n" +
           close + "        <staff>2</staff>\n" + end},
      {{"above", mm::Wedge{"stop", -3, 1}, {}},
       open + "          <wedge type=\"stop\"/>\n" + close + "        <offset>-3</offset>\n        <staff>1</staff>\n" +
           end},
      {{"above", mm::OctaveShift{"down", 8, 2}, {}},
       open + "          <octave-shift type=\"down\" size=\"8\"/>\n" + close + "        <staff>2</staff>\n" + end},
      {{"above", mm::StaffWords{"simile", 3}, 90},
       open + "          <words>simile</words>\n" + close +
           "        <staff>3</staff>\n        <sound tempo=\"90\"/>\n" + end},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mm::render_direction(c.mark), c.markup) << "kind " << c.mark.payload.index();
    EXPECT_TRUE(mm::has_word_fields(c.mark));
  }
  const DirectionMark plain;
  EXPECT_EQ(plain.placement, "above");
  EXPECT_EQ(plain.payload.index(), 0u);
  EXPECT_EQ(mm::render_direction(plain), open + "          <words></words>\n" + close + end);
}

TEST(DirectionMarkup, ATempoMarkIsAMetronomeWithItsSoundTempo) {
  const DirectionMark m = mm::direction_of_tempo({"above", "half", false, 60});
  EXPECT_EQ(m.placement, "above");
  ASSERT_EQ(m.payload.index(), 2u);
  EXPECT_EQ(std::get<mm::Metronome>(m.payload).beat_unit, "half");
  EXPECT_EQ(m.sound_tempo, 60);
}

const std::string kNote = note_lines({"<duration>1</duration>"});

TEST(DirectionPlace, AfterALeadingAttributesBlock) {
  Document d = Document::parse(page_with_measure("\n      <attributes/>" + kNote));
  ASSERT_TRUE(d.insert_direction("P1", "1", {"above", mm::Segno{}, {}}));
  EXPECT_NE(d.text().find("\n      <attributes/>\n      <direction placement=\"above\">\n        <direction-type>\n"
                          "          <segno/>\n        </direction-type>\n      </direction>\n      <note>"),
            std::string::npos)
      << d.text();
}

TEST(DirectionPlace, AtTheStartBeforeALeadingPrint) {
  Document d = Document::parse(page_with_measure("\n      <print new-system=\"yes\"/>\n      <attributes/>" + kNote));
  ASSERT_TRUE(d.place_direction("P1", "1", {"above", "half", false, 60}));
  EXPECT_NE(d.text().find("<measure number=\"1\">\n      <direction placement=\"above\">\n        <direction-type>\n"
                          "          <metronome>\n            <beat-unit>half</beat-unit>\n            "
                          "<per-minute>60</per-minute>\n          </metronome>\n        </direction-type>\n        "
                          "<sound tempo=\"60\"/>\n      </direction>\n      <print new-system=\"yes\"/>"),
            std::string::npos)
      << d.text();
  // A measure written tight: the direction goes first, without a line break of its own before it.
  Document tight = Document::parse("<part id=\"P1\"><measure number=\"1\"><note/></measure></part>");
  ASSERT_TRUE(tight.insert_direction("P1", "1", {"above", mm::Segno{}, {}}));
  EXPECT_TRUE(tight.text().starts_with("<part id=\"P1\"><measure number=\"1\">      <direction"));
  // Attributes last, with nothing after them.
  Document last = Document::parse("<part id=\"P1\"><measure number=\"1\">\n  <attributes/></measure></part>");
  ASSERT_TRUE(last.insert_direction("P1", "1", {"above", mm::Segno{}, {}}));
  EXPECT_TRUE(last.text().starts_with("<part id=\"P1\"><measure number=\"1\">\n  <attributes/>      <direction"));
}

TEST(DirectionPlace, BeforeANoteOnItsOwnLines) {
  Document d = Document::parse(page_with_measure(kNote + kNote));
  ASSERT_TRUE(d.insert_direction_before({0, 0, 1}, {"below", mm::Dynamics{"p"}, {}}));
  const std::string text = d.text();
  EXPECT_NE(text.find("      </note>\n      <direction placement=\"below\">\n        <direction-type>\n          "
                      "<dynamics>\n            <p/>\n          </dynamics>\n        </direction-type>\n      "
                      "</direction>\n      <note>"),
            std::string::npos)
      << text;
  EXPECT_EQ(d.parts[0].measures[0].notes.size(), 2u);  // not indexed
}

// A 4/4 bar at two divisions a quarter: four eighths C D E F (the D with a
// chord member B on it, the F on staff 2 with a member A on staff 1) and the
// quarters G and A, then in a second voice a half note on staff 2; then a
// bar's rest and the closing bar line. (A stop at the very end of a file,
// after its last note, is what MusicXML means and MuseScore 3 keeps, but it
// says it finds no segment there.)
std::string wedge_page() {
  const auto eighth = [](const char* step, const char* extra, int staff) {
    return std::string("      <note>\n") + extra + "        <pitch>\n          <step>" + step +
           "</step>\n          <octave>5</octave>\n        </pitch>\n        <duration>1</duration>\n"
           "        <voice>1</voice>\n        <type>eighth</type>\n        <staff>" +
           std::to_string(staff) + "</staff>\n      </note>\n";
  };
  const auto quarter = [](const char* step) {
    return std::string("      <note>\n        <pitch>\n          <step>") + step +
           "</step>\n          <octave>5</octave>\n        </pitch>\n        <duration>2</duration>\n"
           "        <voice>1</voice>\n        <type>quarter</type>\n        <staff>1</staff>\n      </note>\n";
  };
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n<score-partwise>\n  <part-list>\n"
         "    <score-part id=\"P1\">\n      <part-name>Piano</part-name>\n      <score-instrument id=\"P1-I1\">\n"
         "        <instrument-name>Piano</instrument-name>\n      </score-instrument>\n    </score-part>\n"
         "  </part-list>\n  <part id=\"P1\">\n    <measure number=\"1\">\n      <attributes>\n"
         "        <divisions>2</divisions>\n        <key>\n          <fifths>0</fifths>\n        </key>\n"
         "        <time>\n          <beats>4</beats>\n          <beat-type>4</beat-type>\n        </time>\n"
         "        <staves>2</staves>\n        <clef number=\"1\">\n          <sign>G</sign>\n          <line>2</line>\n"
         "        </clef>\n        <clef number=\"2\">\n          <sign>F</sign>\n          <line>4</line>\n"
         "        </clef>\n      </attributes>\n" +
         eighth("C", "", 1) + eighth("D", "", 1) + eighth("B", "        <chord/>\n", 1) + eighth("E", "", 1) +
         eighth("F", "", 2) + eighth("A", "        <chord/>\n", 1) + quarter("G") + quarter("A") +
         "      <backup>\n        <duration>8</duration>\n      </backup>\n      <note>\n        <pitch>\n"
         "          <step>C</step>\n          <octave>3</octave>\n        </pitch>\n        <duration>4</duration>\n"
         "        <voice>2</voice>\n        <type>half</type>\n        <staff>2</staff>\n      </note>\n"
         "    </measure>\n    <measure number=\"2\">\n      <note>\n        <rest measure=\"yes\"/>\n"
         "        <duration>8</duration>\n        <voice>1</voice>\n        <staff>1</staff>\n      </note>\n"
         "      <barline location=\"right\">\n        <bar-style>light-heavy</bar-style>\n      </barline>\n"
         "    </measure>\n  </part>\n</score-partwise>\n";
}

// The lines of a wedge direction on staff 1 without an offset.
std::string wedge_lines(const std::string& type) {
  return "      <direction placement=\"below\">\n        <direction-type>\n          <wedge type=\"" + type +
         "\"/>\n        </direction-type>\n        <staff>1</staff>\n      </direction>\n";
}

TEST(DirectionPlace, AWedgeStandsWhereItsTimeIsInTheMeasure) {
  struct Case {
    std::int64_t offset;
    std::string before;  // what follows the wedge's lines; empty: written at the head with its offset
  };
  const Case cases[] = {
      {1, "      <note>\n        <pitch>\n          <step>D"},  // before the chord, not its member
      {2, "      <note>\n        <pitch>\n          <step>E"},
      {4, "      <note>\n        <pitch>\n          <step>G"},  // after the eighth on staff 2
      {8, "      <backup>"},                                    // the bar's end, after the A
      {3, ""},                                                  // a chord of staff 2 with a member on 1
      {7, ""},                                                  // inside the A
  };
  for (const Case& c : cases) {
    Document d = Document::parse(wedge_page());
    ASSERT_TRUE(d.insert_wedge("P1", "1", {"below", mm::Wedge{"stop", c.offset, 1}, {}}));
    const std::string text = d.text();
    if (c.before.empty()) {
      EXPECT_NE(text.find("      </attributes>\n      <direction placement=\"below\">\n        <direction-type>\n"
                          "          <wedge type=\"stop\"/>\n        </direction-type>\n        <offset>" +
                          std::to_string(c.offset) + "</offset>\n"),
                std::string::npos)
          << text;
    } else {
      EXPECT_NE(text.find(wedge_lines("stop") + c.before), std::string::npos) << "offset " << c.offset << "\n" << text;
    }
  }
  // At the bar's head, and any mark that is no wedge, as insert_direction writes it.
  for (const DirectionMark& m :
       {DirectionMark{"below", mm::Wedge{"crescendo", 0, 1}, {}}, DirectionMark{"above", mm::Dynamics{"p"}, {}}}) {
    Document placed = Document::parse(wedge_page());
    Document head = Document::parse(wedge_page());
    ASSERT_TRUE(placed.insert_wedge("P1", "1", m));
    ASSERT_TRUE(head.insert_direction("P1", "1", m));
    EXPECT_EQ(placed.text(), head.text());
  }
  Document none = Document::parse(wedge_page());
  EXPECT_FALSE(none.insert_wedge("P1", "3", {"below", mm::Wedge{"stop", 2, 1}, {}}));
  EXPECT_EQ(none.text(), wedge_page());
}

// An offset moves a direction's drawing only: written at the head with
// offsets, these hairpins (a one-eighth crescendo, then a diminuendo to the
// bar's end) start and stop at the bar line, and MuseScore 3 finds one of no
// length.
TEST(DirectionPlace, HairpinsOpenWithTheirLengths) {
  const DirectionMark marks[] = {
      {"below", mm::Wedge{"stop", 2, 1}, {}},
      {"below", mm::Wedge{"crescendo", 1, 1}, {}},
      {"below", mm::Wedge{"stop", 8, 1}, {}},
      {"below", mm::Wedge{"diminuendo", 2, 1}, {}},
  };
  Document d = Document::parse(wedge_page());
  Document at_head = Document::parse(wedge_page());
  for (const DirectionMark& m : marks) {
    ASSERT_TRUE(d.insert_wedge("P1", "1", m));
    ASSERT_TRUE(at_head.insert_direction("P1", "1", m));
  }
  const std::string text = d.text();
  EXPECT_NE(text.find(wedge_lines("crescendo") + "      <note>\n        <pitch>\n          <step>D"), std::string::npos)
      << text;
  // The diminuendo opens where the crescendo ends, after its stop.
  EXPECT_NE(
      text.find(wedge_lines("stop") + wedge_lines("diminuendo") + "      <note>\n        <pitch>\n          <step>E"),
      std::string::npos);
  EXPECT_NE(text.find(wedge_lines("stop") + "      <backup>"), std::string::npos);
  EXPECT_EQ(text.find("<offset>"), std::string::npos);
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "hairpins"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "hairpins"));
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(at_head.text(), "hairpins at the head"));
}

// Two hairpins read at one place, a crescendo to the second eighth and a
// diminuendo to the bar's end: numbered apart, each stop closes its own, and
// MuseScore 3 opens them without a warning; under one number it does not.
TEST(DirectionPlace, OverlappingHairpinsPairByTheirNumbers) {
  auto written = [](std::uint32_t second) {
    Document d = Document::parse(wedge_page());
    for (const DirectionMark& m : {
             DirectionMark{"below", mm::Wedge{"stop", 2, 1, 1}, {}},
             DirectionMark{"below", mm::Wedge{"crescendo", 1, 1, 1}, {}},
             DirectionMark{"below", mm::Wedge{"stop", 8, 1, second}, {}},
             DirectionMark{"below", mm::Wedge{"diminuendo", 1, 1, second}, {}},
         })
      EXPECT_TRUE(d.insert_wedge("P1", "1", m));
    return d.text();
  };
  const std::string text = written(2);
  EXPECT_NE(text.find("<wedge type=\"crescendo\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<wedge type=\"diminuendo\" number=\"2\"/>"), std::string::npos) << text;
  EXPECT_NE(text.find("<wedge type=\"stop\" number=\"2\"/>"), std::string::npos) << text;
  EXPECT_TRUE(kyv::testing::validates_as_musicxml(text, "overlapping hairpins"));
  if (!kyv::testing::musescore_installed()) GTEST_SKIP() << kyv::testing::kMuseScoreMissing;
  EXPECT_TRUE(kyv::testing::opens_in_musescore_without_warning(text, "overlapping hairpins"));
  EXPECT_FALSE(kyv::testing::opens_in_musescore_without_warning(written(1), "overlapping hairpins of one number"));
}

TEST(DirectionPlace, RefusalsChangeNothing) {
  const std::string page = page_with_measure(kNote + "<note><duration>1</duration></note>" + "<!--\n--><note/>");
  Document d = Document::parse(page);
  const DirectionMark segno{"above", mm::Segno{}, {}};
  EXPECT_FALSE(d.insert_direction("P1", "2", segno));  // no such measure
  EXPECT_FALSE(d.insert_direction("P9", "1", segno));
  EXPECT_FALSE(d.insert_direction_before({0, 0, 1}, segno));  // right after another element
  EXPECT_FALSE(d.insert_direction_before({0, 0, 2}, segno));  // after a comment: no line break of the text
  EXPECT_FALSE(d.insert_direction_before({0, 0, 3}, segno));  // no such note
  // The words written as they stand must be words.
  const DirectionMark bad[] = {
      {"above", mm::Dynamics{"<"}, {}},
      {"above", mm::Dynamics{""}, {}},
      {"a\"b", mm::Segno{}, {}},
      {"", mm::Words{"x"}, {}},
      {"above", mm::Metronome{"quarter&", false, 60}, {}},
      {"above", mm::WordsAndMetronome{"x", "", false, 60}, {}},
      {"above", mm::Wedge{"crescendo/>", 0, 1}, {}},
      {"above", mm::OctaveShift{"up down", 8, 1}, {}},
  };
  for (const DirectionMark& m : bad) {
    EXPECT_FALSE(mm::has_word_fields(m));
    EXPECT_FALSE(d.insert_direction("P1", "1", m));
    EXPECT_FALSE(d.insert_direction_before({0, 0, 0}, m));
  }
  EXPECT_FALSE(d.place_direction("P1", "1", {"above", "<quarter>", false, 60}));
  EXPECT_EQ(d.text(), page);

  Document closed = Document::parse("<part id=\"P1\"><measure number=\"1\"/></part>");
  EXPECT_FALSE(closed.insert_direction("P1", "1", segno));
  EXPECT_FALSE(closed.insert_at_measure_head(1, ""));
  EXPECT_EQ(closed.text(), "<part id=\"P1\"><measure number=\"1\"/></part>");
}

}  // namespace
}  // namespace kyv::score::testing
