// The index of parts, measures and notes built right after parsing.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.hpp"

namespace kyv::score::testing {
namespace {

using mm::Document;
using mm::EventKind;
using mm::MeasureEvent;

// Flattens each event to (kind, note, duration, onset), so one comparison checks a whole measure,
// order included. The note field is a position in the measure's notes, or -1 for a backup or
// forward.
std::vector<std::tuple<EventKind, std::int64_t, std::int64_t, std::int64_t>> events_of(const mm::MeasureView& m) {
  std::vector<std::tuple<EventKind, std::int64_t, std::int64_t, std::int64_t>> out;
  for (const MeasureEvent& e : m.events) out.emplace_back(e.kind, e.note, e.duration, e.onset);
  return out;
}

// The id and content go in as raw markup, unescaped, so pass text that is already XML.
std::string part_with(const std::string& content, const std::string& id = "P1") {
  return "<part id=\"" + id + "\">" + content + "</part>";
}

TEST(DocumentIndex, AChordSharesItsOnsetAndTheNextNoteFollowsIt) {
  // A chord note takes the onset of the note before it and does not move the time position. The
  // three stacked notes all start at 0 and the last at 4; if each of them advanced the time, it
  // would start at 12.
  const std::string chord =
      "<note><duration>4</duration></note><note><chord/><duration>4</duration></note>"
      "<note><chord/><duration>4</duration></note><note><duration>2</duration></note>";
  const Document d = Document::parse(part_with("<measure number=\"1\">" + chord + "</measure>"));
  ASSERT_EQ(d.parts.size(), 1u);
  const mm::MeasureView& m = d.parts[0].measures.at(0);
  ASSERT_EQ(m.notes.size(), 4u);
  EXPECT_EQ(m.notes[0].onset, 0);
  EXPECT_EQ(m.notes[1].onset, 0);
  EXPECT_EQ(m.notes[2].onset, 0);
  EXPECT_EQ(m.notes[3].onset, 4);
  EXPECT_TRUE(m.notes[1].chord);
  EXPECT_FALSE(m.notes[3].chord);
}

TEST(DocumentIndex, BackupAndForwardMoveTheTimePosition) {
  // The position runs 0, 2, 4, back to 0, on to 4, then forward to 7. The empty backup counts as a
  // move of 0, and the attributes and the comment give no event at all.
  const std::string voices =
      "<note><duration>2</duration></note><note><duration>2</duration></note>"
      "<backup><duration>4</duration></backup><note><duration>4</duration></note>"
      "<forward><duration>3</duration></forward><backup/><attributes/><!--c-->";
  const Document d = Document::parse(part_with("<measure>" + voices + "</measure>"));
  const mm::MeasureView& m = d.parts.at(0).measures.at(0);
  using E = EventKind;
  // An onset is the position before the event takes effect: the backup of 4 is recorded at 4, and
  // the note after it at 0.
  EXPECT_EQ(events_of(m), (std::vector<std::tuple<EventKind, std::int64_t, std::int64_t, std::int64_t>>{
                              {E::note, 0, 2, 0},
                              {E::note, 1, 2, 2},
                              {E::backup, -1, 4, 4},
                              {E::note, 2, 4, 0},
                              {E::forward, -1, 3, 4},
                              {E::backup, -1, 0, 7},
                          }));
  EXPECT_EQ(m.notes[2].onset, 0);
}

TEST(DocumentIndex, TimePositionsSaturateInsteadOfWrapping) {
  const std::string huge = "9223372036854775807";  // the largest signed 64-bit value
  // The first note takes the position from 0 to the maximum, and adding 5 leaves it there. The
  // first huge backup returns it to 0, the second takes it to -INT64_MAX, and the backup of 9
  // would go below the minimum.
  const Document d = Document::parse(part_with(
      "<measure><note><duration>" + huge +
      "</duration></note><note><duration>5</duration></note>"
      "<backup><duration>" +
      huge + "</duration></backup><backup><duration>" + huge +
      "</duration></backup>"
      "<backup><duration>9</duration></backup><note><duration>99999999999999999999</duration></note></measure>"));
  const mm::MeasureView& m = d.parts.at(0).measures.at(0);
  EXPECT_EQ(m.notes[1].onset, INT64_MAX);
  EXPECT_EQ(m.events[4].onset, -INT64_MAX);  // max, then 0, then -max
  // -INT64_MAX is only one above INT64_MIN, so going back 9 stops at INT64_MIN instead of wrapping
  // to a large positive time.
  EXPECT_EQ(m.notes[2].onset, INT64_MIN);
  EXPECT_EQ(m.notes[2].duration, 0);  // twenty digits are no number
}

TEST(DocumentIndex, ReadsStavesAndClefSigns) {
  // An empty signs list means the signs are not compared for that case, only the staff count.
  struct Case {
    std::string content;
    std::int64_t staves;
    std::vector<std::optional<char>> signs;
  };
  // Numbers are read from their leading digits: "2b" is 2, but a leading blank makes " 2" no
  // number, and staves falls back to 1. A clef with no number, or an unreadable one, belongs to
  // staff 1. The first clef with a sign wins its staff, so an empty sign leaves the staff open for
  // the next clef. A clef for staff 2 lengthens the list to two entries even while staves stays 1.
  const Case cases[] = {
      {"<staves> 2</staves>", 1, {std::nullopt}},
      {"<staves>2b</staves>", 2, {std::nullopt, std::nullopt}},
      {"<staves>0</staves><staves>3</staves>", 1, {std::nullopt}},  // the first one counts
      {"<clef number=\"2\"><sign>F</sign></clef>", 1, {std::nullopt, 'F'}},
      {"<clef><sign>G</sign></clef><clef number=\"1\"><sign>F</sign></clef>", 1, {'G'}},
      {"<clef><sign></sign></clef><clef><sign>C</sign></clef>", 1, {'C'}},
      {"<clef number=\"x\"><sign>G</sign></clef><clef number=\"0\"><sign>F</sign></clef>", 1, {'G'}},
      {"<staves>3</staves><clef number=\"2\"><sign><!--c-->F<x/>G</sign></clef>", 3, {std::nullopt, 'F', std::nullopt}},
      // A count or number above 64 is not numeric: no vector grows to it.
      {"<staves>65</staves><clef number=\"999999999\"><sign>F</sign></clef>", 1, {'F'}},
      {"<staves>64</staves><clef number=\"64\"><sign>F</sign></clef>", 64, {}},
  };
  for (const Case& c : cases) {
    const Document d = Document::parse(part_with("<measure><attributes>" + c.content + "</attributes></measure>"));
    ASSERT_EQ(d.parts.size(), 1u) << c.content;
    EXPECT_EQ(d.parts[0].staves, c.staves) << c.content;
    // The row with 64 staves skips this check; the document named wide covers its signs below.
    if (!c.signs.empty()) {
      EXPECT_EQ(d.parts[0].clef_signs, c.signs) << c.content;
    }
  }
  // Here the elements stand directly in the part, with no measure or attributes around them, and
  // are still found.
  const Document wide = Document::parse(part_with("<staves>64</staves><clef number=\"64\"><sign>F</sign></clef>"));
  ASSERT_EQ(wide.parts[0].clef_signs.size(), 64u);
  EXPECT_EQ(wide.parts[0].clef_signs[63], 'F');

  // part_clef_signs gives one entry per part, the sign of staff 1. A part whose only clef is on
  // staff 2 still gets an entry, an empty one, so the list keeps step with the parts.
  const Document lone = Document::parse(part_with("<clef number=\"2\"><sign>F</sign></clef>"));
  EXPECT_EQ(lone.part_clef_signs(), (std::vector<std::optional<char>>{std::nullopt}));
}

TEST(DocumentIndex, APartInsideAPartCountsItsClefsForBoth) {
  // The outer part's first clef for staff 1 comes before the inner part's in document order.
  const Document d = Document::parse(
      "<part id=\"A\"><clef><x><part id=\"B\"><clef><sign>F</sign></clef><clef number=\"3\"><sign>C</sign></clef>"
      "</part></x><sign>G</sign></clef></part>");
  ASSERT_EQ(d.parts.size(), 2u);
  // No clef names staff 2, so an empty entry holds its place and C stays at staff 3.
  EXPECT_EQ(d.parts[1].clef_signs, (std::vector<std::optional<char>>{'F', std::nullopt, 'C'}));
  // The outer clef's first sign is inside the inner part: F.
  EXPECT_EQ(d.parts[0].clef_signs, (std::vector<std::optional<char>>{'F', std::nullopt, 'C'}));

  // B's clef now comes before A's own in document order, so F has already taken staff 1 of A when
  // G is reached.
  const Document later = Document::parse(
      "<part id=\"A\"><part id=\"B\"><clef><sign>F</sign></clef></part><clef><sign>G</sign></clef></part>");
  EXPECT_EQ(later.parts[0].clef_signs, (std::vector<std::optional<char>>{'F'}));
  // Parts are listed in the order of their start tags, so the outer part comes before the one
  // inside it.
  EXPECT_EQ(later.part_ids(), (std::vector<std::string>{"A", "B"}));
}

TEST(DocumentIndex, ReadsANotesFields) {
  // Where an element is repeated the first counts: the pitch is B3 and the duration 3. Only the
  // first letter of the step is kept, the octave "3x" reads as 3, and staff 0 becomes 1. The voice
  // keeps its blanks, since it is text and not a number.
  const Document d = Document::parse(
      part_with("<measure number=\"7\"><note><grace/><pitch><step>Bb</step><alter>-1</alter><octave>3x</octave></pitch>"
                "<pitch><step>C</step><octave>5</octave></pitch><duration>3</duration><duration>9</duration>"
                "<voice> 2 </voice><staff>0</staff><tie type=\"stop\"/><tie type=\"start\"/>"
                "<notations><slur type=\"start\"/><slur type=\"stop\"/><slur type=\"continue\"/><tied "
                "type=\"start\"/></notations>"
                "<notations><slur type=\"start\"/></notations></note>"
                "<note><rest/><staff>2</staff><voice>" +
                std::string(65, 'v') + "</voice></note></measure>"));
  // An address holds zero-based positions of part, measure and note. The measure's number
  // attribute plays no part: measure "7" is at position 0 here.
  const mm::NoteView* n = d.note({0, 0, 0});
  ASSERT_NE(n, nullptr);
  EXPECT_EQ(n->duration, 3);
  EXPECT_EQ(n->staff, 1);
  EXPECT_EQ(n->voice, " 2 ");
  EXPECT_TRUE(n->grace);
  EXPECT_TRUE(n->has_pitch);
  EXPECT_FALSE(n->rest);
  EXPECT_EQ(n->step, 'B');
  EXPECT_EQ(n->octave, 3);
  EXPECT_TRUE(n->tie_start);
  EXPECT_TRUE(n->tie_stop);
  // Slurs are added up over both notations elements, 1 + 1 starts. The "continue" slur counts
  // neither as a start nor as a stop.
  EXPECT_EQ(n->slur_starts, 2);
  EXPECT_EQ(n->slur_stops, 1);
  EXPECT_EQ(n->address(), (mm::NoteAddress{0, 0, 0}));
  EXPECT_FALSE(n->indent);
  const mm::NoteView* r = d.note({0, 0, 1});
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(r->rest);
  EXPECT_EQ(r->staff, 2);
  EXPECT_EQ(r->voice, "");  // longer than a voice may be
  EXPECT_EQ(r->step, std::nullopt);
  // An address past the end at any of its three levels gives a null pointer, so check the result
  // before using it.
  EXPECT_EQ(d.note({0, 0, 2}), nullptr);
  EXPECT_EQ(d.note({0, 1, 0}), nullptr);
  EXPECT_EQ(d.note({1, 0, 0}), nullptr);
}

TEST(DocumentIndex, FlagsNewSystemPrints) {
  // new_system is set by a print at any depth and place in the measure. leads_with_new_system also
  // needs the print to come ahead of the measure's other content, with something after it.
  const Document d =
      Document::parse(part_with("<measure number=\"1\"><print new-system=\"yes\"/><note/></measure>"
                                "<measure number=\"2\"><print new-system=\"yes\"/></measure>"
                                "<measure number=\"3\"><note/><x><print new-system=\"yes\"/></x></measure>"
                                "<measure number=\"4\"><print new-system=\"no\"/><note/></measure>"));
  const auto& ms = d.parts.at(0).measures;
  ASSERT_EQ(ms.size(), 4u);
  EXPECT_TRUE(ms[0].new_system && ms[0].leads_with_new_system);
  EXPECT_TRUE(ms[1].new_system);
  EXPECT_FALSE(ms[1].leads_with_new_system);  // nothing follows the print
  EXPECT_TRUE(ms[2].new_system);
  EXPECT_FALSE(ms[2].leads_with_new_system);
  EXPECT_FALSE(ms[3].new_system || ms[3].leads_with_new_system);
}

TEST(DocumentIndex, LookupsByIdAndNumber) {
  const Document d = Document::parse(
      "<score><part id=\"P1\"><measure>a</measure><measure number=\"2\"/></part>"
      "<part id=\"P1\"><measure number=\"3\"/></part><part><staves>2</staves></part></score>");
  ASSERT_EQ(d.parts.size(), 3u);
  // Repeated ids are all kept and a missing id reads as an empty string, so positions here match
  // positions in d.parts.
  EXPECT_EQ(d.part_ids(), (std::vector<std::string>{"P1", "P1", ""}));
  EXPECT_EQ(d.part_staves(), (std::vector<std::int64_t>{1, 1, 2}));
  // The lookups return pointers into the document's own vectors, not copies, so a pointer is good
  // only as long as those vectors are.
  EXPECT_EQ(d.find_part("P1"), &d.parts[0]);
  EXPECT_EQ(d.find_part(""), &d.parts[2]);
  EXPECT_EQ(d.find_measure("P1", ""), &d.parts[0].measures[0]);  // no number attribute
  EXPECT_EQ(d.measure_element("P1", "2"), d.parts[0].measures[1].element);
  EXPECT_EQ(d.find_measure("P1", "3"), nullptr);  // only the first part of an id is searched
  // measure_element gives an element index wrapped in an optional; an unknown part and an unknown
  // measure look the same to the caller.
  EXPECT_EQ(d.measure_element("P2", "2"), std::nullopt);

  const Document none = Document::parse("<score-partwise><part-list/></score-partwise>");
  EXPECT_TRUE(none.parts.empty());
  EXPECT_TRUE(none.part_ids().empty());
  EXPECT_EQ(none.find_part("P1"), nullptr);
  EXPECT_EQ(none.note({0, 0, 0}), nullptr);
}

TEST(DocumentIndex, DiatonicSteps) {
  struct Case {
    std::optional<char> step;
    std::optional<std::int64_t> octave;
    std::optional<std::int64_t> diatonic;
  };
  // The value is octave * 7 plus the step counted from C = 0: C4 is 28, B3 is 21 + 6 = 27, A0 is
  // 5. A lower-case letter or one past G is no step, and an octave too large to multiply by 7
  // gives no value instead of overflowing.
  const Case cases[] = {
      {'C', 4, 28},
      {'B', 3, 27},
      {'A', 0, 5},
      {'c', 4, std::nullopt},
      {'H', 4, std::nullopt},
      {'C', std::nullopt, std::nullopt},
      {std::nullopt, 4, std::nullopt},
      {'G', INT64_MAX, std::nullopt},
  };
  for (const Case& c : cases) {
    // A view filled in by hand is enough, because diatonic reads nothing but the step and the
    // octave.
    mm::NoteView n;
    n.step = c.step;
    n.octave = c.octave;
    EXPECT_EQ(n.diatonic(), c.diatonic);
  }
}

TEST(DocumentIndex, IndexesTheHymnPage) {
  const Document d = Document::parse(sample_page("satb-hymn"));
  EXPECT_EQ(d.part_ids(), (std::vector<std::string>{"P1", "P2", "P3", "P4"}));
  EXPECT_EQ(d.part_clef_signs(), (std::vector<std::optional<char>>{'G', 'G', 'G', 'F'}));
  // The engine page test expects the same 97 notes, so a change to the sample page has to be
  // carried into both tests.
  std::size_t notes = 0;
  for (const mm::PartView& p : d.parts)
    for (const mm::MeasureView& m : p.measures) notes += m.notes.size();
  EXPECT_EQ(notes, 97u);  // grep -c "<note" of the page
  const mm::MeasureView* m5 = d.find_measure("P1", "5");
  ASSERT_NE(m5, nullptr);
  EXPECT_TRUE(m5->leads_with_new_system);
  // 4 * 7 + 4 = 32, with G the fourth step above C.
  EXPECT_EQ(d.note({0, 0, 0})->diatonic(), 32);  // G4
}

}  // namespace
}  // namespace kyv::score::testing
