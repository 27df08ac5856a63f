// Directions: the markup of each kind, and where it is inserted.
#include <gtest/gtest.h>

#include <string>

#include "support.hpp"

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
