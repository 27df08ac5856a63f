// Slur numbers paired per staff and voice, with the marks that cannot be
// written consistently dropped.

#include <gtest/gtest.h>

#include "fixtures.hpp"
#include "musicxml/repairs/repair_passes.hpp"
#include "scores.hpp"

namespace kyv::musicxml {
namespace number_slurs_test {
namespace {

using testing::notes_of;

// A quarter C5 in `voice` of `staff` with slur marks, "start" or "stop" each.
Note slurred(std::vector<std::string> marks, const std::string& voice = "1", std::int32_t staff = 1) {
  Note n = testing::pitched("C", 5, 1, "quarter");
  n.voice = voice;
  n.staff = staff;
  // Every mark starts out numbered 42, a number no expected string contains, so a mark the pass
  // left untouched would show up as start42 or stop42.
  for (const std::string& m : marks) n.notations.slurs.push_back(Slur{m, 42});
  return n;
}

std::vector<Part> part_of(const std::vector<Note>& notes) {
  return testing::one_measure_part(std::vector<MeasureElement>(notes.begin(), notes.end()), 1, 2);
}

// Each note's marks as "start1", "stop2", ... joined by blanks, notes by "|".
std::string marks(const std::vector<Part>& parts) {
  std::string out;
  bool first = true;
  for (const Note& n : notes_of(parts[0].measures[0])) {
    if (!first) out += "|";
    first = false;
    std::string one;
    // A mark without a number prints "?", which keeps a mark that lost its number apart from one
    // that was removed altogether.
    for (const Slur& s : n.notations.slurs)
      one += (one.empty() ? "" : " ") + s.type + (s.number ? std::to_string(*s.number) : "?");
    out += one;
  }
  return out;
}

TEST(NumberSlurs, SevenConcurrentCurvesKeepSixNumbers) {
  std::vector<Note> notes;
  // Curves 0 to 3 lie on staff 1 and 4 to 6 on staff 2, with voices alternating. No staff and
  // voice holds more than two curves, so running out after six shows that the numbers are shared
  // by the whole part.
  for (int i = 0; i < 7; ++i) notes.push_back(slurred({"start"}, i % 2 ? "2" : "1", i < 4 ? 1 : 2));
  // The stops run backwards, so each closes the latest open curve of its own staff and voice:
  // curve 6 first, which got no number, then curve 5 with number 6.
  for (int i = 6; i >= 0; --i) notes.push_back(slurred({"stop"}, i % 2 ? "2" : "1", i < 4 ? 1 : 2));
  std::vector<Part> parts = part_of(notes);
  ::testing::internal::CaptureStderr();
  number_slurs(parts, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(marks(parts), "start1|start2|start3|start4|start5|start6|||stop6|stop5|stop4|stop3|stop2|stop1");
  EXPECT_NE(log.find("slur: part P1 staff 2 voice 1 measure 1 drops a 7th concurrent curve\n"), std::string::npos);
  // The seventh curve's stop pops its unnumbered entry and goes too.
  EXPECT_NE(log.find("drops the stop of an unnumberable curve\n"), std::string::npos) << log;
  EXPECT_TRUE(testing::validates(parts, "seven slurs"));
}

TEST(NumberSlurs, StopsCloseTheirOwnVoicesCurves) {
  // Voice 1's stop must give 1 although voice 2's curve opened later. That frees 1, so the start
  // on the fourth note takes 1 again, the lowest free number, after its own stop has closed 2.
  std::vector<Part> parts = part_of({slurred({"start"}, "1"), slurred({"start"}, "2"), slurred({"stop"}, "1"),
                                     slurred({"stop", "start"}, "2"), slurred({"stop"}, "2")});
  number_slurs(parts, false);
  EXPECT_EQ(marks(parts), "start1|start2|stop1|stop2 start1|stop1");
  EXPECT_TRUE(testing::validates(parts, "voice slurs"));
}

TEST(NumberSlurs, ANoteThatEndsAndBeginsReusesTheNumberStopsFirst) {
  // The middle note lists its start before its stop. Taken in that order, the start would find 1
  // still in use and the stop would close the curve just opened.
  std::vector<Part> parts = part_of({slurred({"start"}), slurred({"start", "stop"}), slurred({"stop"})});
  number_slurs(parts, false);
  EXPECT_EQ(marks(parts), "start1|stop1 start1|stop1");
}

TEST(NumberSlurs, DanglingMarksAreDropped) {
  // Only the middle pair, both in voice 1, forms a curve. The first stop is in voice 2 with
  // nothing open, and the last start has no note after it.
  std::vector<Part> parts =
      part_of({slurred({"stop"}, "2"), slurred({"start"}, "1"), slurred({"stop"}, "1"), slurred({"start"}, "1")});
  ::testing::internal::CaptureStderr();
  number_slurs(parts, true);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(marks(parts), "|start1|stop1|");
  EXPECT_NE(log.find("slur: part P1 staff 1 voice 2 measure 1 drops a stop with no start\n"), std::string::npos);
  EXPECT_NE(log.find("slur: part P1 drops a start that never closed\n"), std::string::npos);
  EXPECT_TRUE(testing::validates(parts, "dangling slurs"));
}

TEST(NumberSlurs, NumbersStartAfreshInEveryPart) {
  // The first part leaves its curve open. If that state carried over, the second part's start
  // would get 2, or its stop could close the wrong curve.
  std::vector<Part> parts = part_of({slurred({"start"})});
  parts.push_back(part_of({slurred({"start"}), slurred({"stop"})})[0]);
  parts[1].id = "P2";
  number_slurs(parts, false);
  EXPECT_TRUE(notes_of(parts[0].measures[0])[0].notations.slurs.empty());
  EXPECT_EQ(notes_of(parts[1].measures[0])[0].notations.slurs[0].number, 1);
}

}  // namespace
}  // namespace number_slurs_test
}  // namespace kyv::musicxml
