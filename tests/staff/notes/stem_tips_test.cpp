// Stems walked to their tips, beams counted between neighbouring stems, and
// the flank probe for heads without a usable stem box, on drawn pages with
// u = 10.
#include "staff/notes/stem_beams.hpp"
#include "staff/notes/stem_tips.hpp"

#include <gtest/gtest.h>

#include <utility>

#include "fixtures.hpp"
#include "staff/notes/flank_probe.hpp"

namespace kyv::staff {
namespace stem_tips_test {
namespace {

using testing::ink;
using testing::staff_at;
using testing::white_page;

const BeamNumbers& numbers() { return step8_beams_thresholds(); }

struct Drawn {
  Array3<std::uint8_t> page = white_page(300, 400);
  Staff staff = staff_at({50, 100, 150, 200, 250, 300, 350}, 100, 10);  // lines 100 .. 140, not drawn

  void grey(int x0, int y0, int x1, int y1, std::uint8_t level) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x)
        for (int k = 0; k < 3; ++k) page.at(y, x, k) = level;
  }
  // A filled head 12 x 10 centred at (cx, cy).
  void head(float cx, float cy) {
    for (int y = static_cast<int>(cy) - 5; y <= static_cast<int>(cy) + 5; ++y)
      for (int x = static_cast<int>(cx) - 6; x <= static_cast<int>(cx) + 6; ++x) {
        const float dx = (x - cx) / 6.0f, dy = (y - cy) / 5.0f;
        if (dx * dx + dy * dy <= 1.0f) ink(page, x, y, x + 1, y + 1);
      }
  }
  // A Note whose head is drawn, with a black up-stem 2 px wide from its right
  // side (columns x .. x + 1) up to row top, and a stem box from the head up
  // to box_top (the stem's ink when it is not given).
  void stemmed_note(float cx, int x, int top, int box_top = -1) {
    head(cx, 130);
    ink(page, x, top, x + 2, 128);
    if (box_top < 0) box_top = top;
    Note n;
    n.head = testing::box(cx, 130, 12, 10);
    n.stem = testing::box(x + 1.0f, (box_top + 128) / 2.0f, 2, 128.0f - box_top);
    n.stem_direction = StemDirection::up;
    staff.symbols.emplace_back(n);
  }
  void stemless_note(float cx, float cy = 130) {
    head(cx, cy);
    Note n;
    n.head = testing::box(cx, cy, 12, 10);
    staff.symbols.emplace_back(n);
  }
  std::vector<Staff> read(const StaffSwitches& sw = {}) const { return read_beams({staff}, page, numbers(), sw); }
};

// The first staff's notes with the staves that hold them, so the pointers
// outlive the read that made them.
struct ReadNotes {
  std::vector<Staff> staffs;
  std::vector<const Note*> notes;
  const Note* operator[](std::size_t i) const { return notes[i]; }
  std::size_t size() const { return notes.size(); }
  auto begin() const { return notes.begin(); }
  auto end() const { return notes.end(); }
};

ReadNotes notes_of(std::vector<Staff> s) {
  ReadNotes r{std::move(s), {}};
  r.notes = std::as_const(r.staffs[0]).get_notes();
  return r;
}

StemEntry entry(float x, std::size_t staff = 0, std::optional<StemDirection> d = StemDirection::up) {
  return StemEntry{x, 60, 120, staff, d, {}};
}

TEST(StemPairs, ChordStemsFourPixelsApartAreNoNeighbours) {
  const std::vector<StemEntry> table{entry(100),
                                     entry(104),
                                     entry(110),
                                     entry(100, 0, StemDirection::down),
                                     entry(140, 0, StemDirection::down),
                                     entry(120, 1),
                                     entry(300, 0, std::nullopt)};
  // Whole pixels: 100.9 and 105.1 stand 5 apart.
  const std::vector<StemEntry> truncated{entry(100.9f), entry(105.1f)};
  EXPECT_EQ(neighbour_stem_pairs(table), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {1, 2}, {3, 4}}));
  EXPECT_EQ(neighbour_stem_pairs(truncated), (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}}));
}

TEST(StemTable, SharedStemsAreOneEntryAndSecondStemsPointTheOtherWay) {
  Staff staff = staff_at({50, 350}, 100, 10);
  Note a = testing::note_at(100, 120), b = testing::note_at(100, 130);
  a.stem = b.stem = testing::box(106, 100, 2, 40);
  a.stem_direction = b.stem_direction = StemDirection::up;
  b.second_stem = testing::box(94, 150, 2, 40);
  staff.symbols = {a, b};
  const auto table = stem_table({staff}, {});
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0].notes, (std::vector<NoteRef>{{0, 0}, {0, 1}}));
  EXPECT_EQ(table[1].direction, StemDirection::down);
  EXPECT_EQ(table[1].notes, (std::vector<NoteRef>{{0, 1}}));
}

TEST(BeamsOfProfile, CoverAndMedian) {
  const std::vector<std::uint8_t> seven_of_ten{1, 1, 1, 1, 1, 1, 1, 0, 0, 0};
  EXPECT_EQ(beams_of_profile(seven_of_ten, numbers()), 0);
  const std::vector<std::uint8_t> nine_of_ten{5, 1, 4, 2, 0, 3, 3, 1, 2, 4};  // sorted 1 1 2 2 3 3 4 4 5
  EXPECT_EQ(beams_of_profile(nine_of_ten, numbers()), 3);
  EXPECT_EQ(beams_of_profile({}, numbers()), 0);
}

TEST(StemTips, TwoBeamsReadTwoAndAThinLineAddsNothing) {
  Drawn d;
  d.stemmed_note(95, 100, 60);
  d.stemmed_note(155, 160, 60);
  ink(d.page, 100, 60, 162, 65);  // two beams half a unit thick
  ink(d.page, 100, 70, 162, 75);
  ink(d.page, 90, 78, 170, 79);  // a one-pixel line through the profile's window
  const auto n = notes_of(d.read());
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0]->beam_right, 2);
  EXPECT_FALSE(n[1]->beam_right);  // the rightmost stem has no neighbour
  EXPECT_FALSE(n[0]->beam_stem);
}

TEST(StemTips, AStemFadedToGreyIsFollowedOnlyWithFaintInk) {
  Drawn d;
  ink(d.page, 100, 60, 102, 65);
  d.grey(100, 65, 102, 126, 150);
  const StemSpan span{101.0f, 110.0f, 126.0f};
  EXPECT_EQ(walk_stem_tip(d.page, span, StemDirection::up, numbers(), true, 10).y, 60.0f);
  EXPECT_EQ(walk_stem_tip(d.page, span, StemDirection::up, numbers(), false, 10).y, 110.0f);
  // A walk steps over gaps up to six rows (0.6 units) and stops at the seventh.
  Drawn gaps;
  ink(gaps.page, 100, 80, 102, 90);
  ink(gaps.page, 100, 96, 102, 126);
  ink(gaps.page, 100, 60, 102, 73);
  EXPECT_EQ(walk_stem_tip(gaps.page, span, StemDirection::up, numbers(), false, 10).y, 80.0f);
}

TEST(StemTips, AStemLostOnAStaffLineDropsBothItsPairs) {
  for (bool rule : {true, false}) {
    Drawn d;
    d.stemmed_note(95, 100, 60);
    d.stemmed_note(155, 160, 120);  // ends on the line at 120, two units over its head
    d.stemmed_note(215, 220, 60);
    ink(d.page, 100, 60, 222, 65);
    StaffSwitches sw;
    sw.beam_tip_reach = rule;
    sw.beam_ink_stem = false;
    const auto n = notes_of(d.read(sw));
    EXPECT_EQ(n[0]->beam_right.has_value(), !rule);
    EXPECT_EQ(n[1]->beam_right.has_value(), !rule);
    EXPECT_FALSE(n[2]->beam_right);
  }
}

TEST(StemTips, StemsRunPastTheBeamReadItFromTheBandEdges) {
  for (bool band : {true, false}) {
    Drawn d;
    // The mask's stems stop short of the beam; the first one's ink runs on
    // into a letter above it.
    d.stemmed_note(95, 100, 30, 80);
    d.stemmed_note(155, 160, 60, 80);
    ink(d.page, 100, 60, 162, 65);
    StaffSwitches sw;
    sw.beam_band_tip = band;
    const auto n = notes_of(d.read(sw));
    EXPECT_EQ(n[0]->beam_right, band ? 1 : 0);
  }
}

// A head whose 1-px grey stem the mask missed, between two stemmed neighbours:
// a primary beam over all three, a second beam over the first two only.
Drawn probe_page() {
  Drawn d;
  d.stemmed_note(95, 100, 60);
  d.stemless_note(145);
  d.grey(151, 65, 152, 131, 150);
  d.stemmed_note(245, 250, 60);
  ink(d.page, 100, 60, 252, 65);
  ink(d.page, 100, 70, 152, 75);
  return d;
}

TEST(FlankProbe, AHeadWithoutAStemBoxGetsItsCountFromTheSecondReading) {
  const auto n = notes_of(probe_page().read());
  ASSERT_EQ(n.size(), 3u);
  // The first reading paired the outer stems across both beams and the
  // single one: its count stands, though the probe's pair would read 2.
  EXPECT_EQ(n[0]->beam_right, 1);
  EXPECT_EQ(n[1]->beam_right, 1);
  EXPECT_EQ(n[1]->beam_stem, 0);  // right flank, pointing up
  EXPECT_FALSE(n[0]->beam_stem);
  EXPECT_FALSE(n[2]->beam_right);
}

TEST(FlankProbe, OffOrInAChordNoFlankIsRead) {
  StaffSwitches off;
  off.beam_ink_stem = false;
  const auto plain = notes_of(probe_page().read(off));
  EXPECT_FALSE(plain[1]->beam_right);
  EXPECT_FALSE(plain[1]->beam_stem);

  Drawn chord = probe_page();
  chord.stemless_note(147, 140);  // a head a unit below, 0.2 units across
  const auto n = notes_of(chord.read());
  for (const Note* note : n) EXPECT_FALSE(note->beam_stem);
}

TEST(FlankProbe, ReadsTheLongestColumnAndItsContinuity) {
  const Drawn d = probe_page();
  const FlankReading right = probe_flank(d.page, 0, numbers(), 145, 130, 6, 10);
  EXPECT_EQ(right.x, 151.0);
  EXPECT_EQ(right.tip, 60.0);
  EXPECT_DOUBLE_EQ(right.length, 7.0);
  EXPECT_DOUBLE_EQ(right.continuity, 1.0);
  EXPECT_LT(probe_flank(d.page, 1, numbers(), 145, 130, 6, 10).length, 2.5);
}

}  // namespace
}  // namespace stem_tips_test
}  // namespace kyv::staff
