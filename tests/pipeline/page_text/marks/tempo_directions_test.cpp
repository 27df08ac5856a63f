// The beat unit of a metronome mark, the words a tempo mark is written
// with, and the joining of words and metronome marks.
#include "pipeline/page_text/marks/tempo_directions.hpp"

#include <gtest/gtest.h>

#include "score/document.hpp"
#include "score_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

namespace mx = score::musicxml_model;

// The dot goes only to the eighth-based times whose beats group in threes: 6/8 and 3/8 give a
// dotted quarter, while 2/8 gives a plain eighth and 3/16 a plain 16th. A beat type with no unit
// of its own, such as the 32 in 5/32, falls back to a plain quarter.
TEST(TempoDirections, BeatUnitFallbackOfTheTimeSignature) {
  struct Case {
    std::int32_t beats, type;
    const char* unit;
    bool dot;
  } cases[] = {{6, 8, "quarter", true},  {3, 8, "quarter", true}, {2, 8, "eighth", false}, {2, 2, "half", false},
               {3, 4, "quarter", false}, {1, 1, "whole", false},  {3, 16, "16th", false},  {5, 32, "quarter", false}};
  for (const Case& c : cases)
    EXPECT_EQ(beat_unit_of_time_signature(c.beats, c.type), (std::pair<std::string, bool>{c.unit, c.dot}))
        << c.beats << "/" << c.type;
}

TEST(TempoDirections, TimeSignatureInForce) {
  std::string xml = fixtures::systems_xml(fixtures::numbers_from(1, 3), {});
  // Measure 2 changes to 6/8; measure 3 holds an unmeasured time that changes nothing.
  const auto insert_after = [&](const std::string& anchor, const std::string& markup) {
    // The anchor must occur in the XML. On a miss, npos plus the anchor's size wraps round to size
    // - 1, and the markup would land near the start of the text.
    xml.insert(xml.find(anchor) + anchor.size(), markup);
  };
  insert_after("<measure number=\"2\">\n",
               "      <attributes>\n        <time>\n          <beats>6</beats>\n          <beat-type>8</beat-type>\n"
               "        </time>\n      </attributes>\n");
  insert_after("<measure number=\"3\">\n",
               "      <attributes>\n        <time>\n          <senza-misura/>\n        </time>\n      </attributes>\n");
  const mx::Document document = mx::Document::parse(xml);
  const mx::PartView& part = document.parts[0];
  EXPECT_EQ(time_signature_at(document, part, std::string("1")), (TimeSignature{4, 4}));
  EXPECT_EQ(time_signature_at(document, part, std::string("2")), (TimeSignature{6, 8}));
  EXPECT_EQ(time_signature_at(document, part, std::string("3")), (TimeSignature{6, 8}));
  // An unknown measure number gives nothing rather than the last signature in force, and so does
  // having no number.
  EXPECT_EQ(time_signature_at(document, part, std::string("9")), std::nullopt);
  EXPECT_EQ(time_signature_at(document, part, std::nullopt), std::nullopt);
  EXPECT_EQ(first_measure_number(document, "P1"), "1");
  EXPECT_EQ(first_measure_number(document, "P2"), std::nullopt);
}

TEST(TempoDirections, WordsTextAndIds) {
  EXPECT_EQ(tempo_words_text("Allegro J = 120"), "Allegro");
  EXPECT_EQ(tempo_words_text("Tempo I = 60"), "Tempo I");
  EXPECT_EQ(tempo_words_text("Adagio"), "Adagio");
  // With no words before the sign the text comes back whole, so the result is not left empty.
  EXPECT_EQ(tempo_words_text("= 60"), "= 60");
  EXPECT_EQ(tempo_words_text("Lento \u2669 = 5"), "Lento \u2669 = 5");
  // The search runs from the end: P3 is excluded, so P2 is the answer. When all ids are excluded
  // there is none.
  EXPECT_EQ(last_id_not_in({"P1", "P2", "P3"}, {"P3"}), "P2");
  EXPECT_EQ(last_id_not_in({"P1", "P2"}, {}), "P2");
  EXPECT_EQ(last_id_not_in({"P1"}, {"P1"}), std::nullopt);
}

TEST(TempoDirections, AWordTakesOneMetronomeMark) {
  std::vector<TempoMark> marks;
  for (const TempoMarkKind kind : {TempoMarkKind::words, TempoMarkKind::words, TempoMarkKind::metronome}) {
    TempoMark m = make_tempo_mark(kind, "x", 100, "token", 0, 0);
    m.part = "P1";
    m.measure = "3";
    if (kind == TempoMarkKind::metronome) m.beat_unit = "quarter";
    marks.push_back(m);
  }
  // The result runs parallel to the marks, and an entry holds the index of its partner. Mark 0
  // takes metronome mark 2, so the second words mark finds it used, and the metronome's own entry
  // stays empty.
  EXPECT_EQ(metronome_partners(marks), (std::vector<std::optional<std::size_t>>{2, std::nullopt, std::nullopt}));
  marks[2].placement = "below";
  // Only the placement has changed, and that alone breaks the pair. The round brackets matter: (3)
  // makes three empty entries, where {3} would make one entry holding 3.
  EXPECT_EQ(metronome_partners(marks), (std::vector<std::optional<std::size_t>>(3)));
}

TEST(TempoDirections, NextSystemStaff) {
  const std::vector<StaffGeom> staffs = {{100, 140, 0, 1000, 10}, {300, 340, 0, 1000, 10}, {500, 540, 0, 1000, 10}};
  const auto system_of = [](std::size_t s) -> std::optional<std::size_t> { return s < 2 ? 0 : 1; };
  // The y of 420 lies in the gap between staff 1's bottom at 340 and staff 2's top at 500, and
  // staff 2 opens another system, so the mark passes to it.
  EXPECT_EQ(next_system_staff(1, staffs, system_of, 420), 2u);
  EXPECT_EQ(next_system_staff(0, staffs, system_of, 220), std::nullopt);  // same system
  EXPECT_EQ(next_system_staff(1, staffs, system_of, 330), std::nullopt);  // inside the staff
  EXPECT_EQ(next_system_staff(2, staffs, system_of, 600), std::nullopt);
}

}  // namespace
}  // namespace kyv::pipeline::page_text
