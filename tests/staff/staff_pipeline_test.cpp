// Steps 6 to 9 of a drawn page through the staff pipeline driver: two staves
// (unit 12) with clefs, bar lines and note heads in the masks and on the page.
#include "staff/staff_pipeline.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "drawn_page.hpp"
#include "fixtures.hpp"
#include "geomdbg/observer.hpp"
#include "staff/notes/step8.hpp"

namespace kyv::staff {
namespace {

using testing::DrawnPage;
using testing::DrawnStaff;
using testing::fill;

// Owns the drawn page and the four other masks the driver reads. The layer5 mask stays blank; the
// rest are filled by the constructor, at the same places on both staves, so each staff should
// yield the same notes.
struct Masks {
  DrawnPage page{700, 1000};
  Array2<std::uint8_t> heads{700, 1000, 0}, layer5{700, 1000, 0}, clefs{700, 1000, 0}, stems{700, 1000, 0};

  // For the staff at 100 the clef block covers rows 82 to 165, which is 18 rows beyond the outer
  // lines at 100 and 148 on either side. The bar lines run exactly from the top line to the bottom
  // one.
  Masks() {
    for (float top : {100.0f, 400.0f}) {
      DrawnStaff s;
      s.top = top;
      page.draw(s);
      fill(clefs, 110, static_cast<int>(top) - 18, 134, static_cast<int>(top) + 66);
      for (int x : {500, 900}) fill(stems, x - 1, static_cast<int>(top), x + 2, static_cast<int>(top) + 49);
      // Quarter heads with stems up, and a stack of two touching heads.
      for (int x : {300, 400, 600}) head(x, static_cast<int>(top) + 30, true);
      // The two centres are 12 rows apart and each ellipse reaches 6 rows, so the heads meet in
      // one pixel, at x 700 and row top + 24. That joins them into a single blob, which the
      // pipeline has to cut again.
      head(700, static_cast<int>(top) + 18, false);
      head(700, static_cast<int>(top) + 30, false);
    }
  }
  // Draws into the note head mask and onto the page alike, because the masks say where a head is
  // while the ink passes read the page.
  void head(int cx, int cy, bool stem) {
    // An ellipse 14 x 12.
    for (int y = cy - 6; y <= cy + 6; ++y)
      for (int x = cx - 7; x <= cx + 7; ++x) {
        const float dx = (x - cx) / 7.0f, dy = (y - cy) / 6.0f;
        // Points exactly on the ellipse are kept, which the touching stack relies on: its shared
        // pixel lies on the rim of both heads.
        if (dx * dx + dy * dy > 1.0f) continue;
        heads.at(y, x) = 255;
        page.ink_pixel(y, x, false);
      }
    if (!stem) return;
    // The stem takes columns cx + 6 and cx + 7, at the head's right edge, and rises 40 rows from
    // its centre. It overlaps the head, so the two are connected.
    fill(stems, cx + 6, cy - 40, cx + 8, cy);
    for (int y = cy - 40; y < cy; ++y)
      for (int x = cx + 6; x < cx + 8; ++x) page.ink_pixel(y, x, false);
  }
  // The result holds pointers into this object, so it must not be used after the object is gone.
  PageMasks masks() const { return {&page.mask, &heads, &layer5, &clefs, &stems}; }
  StaffPage run(const StaffSwitches& sw = {}, bool with_page = true) const {
    return detect_page_staffs(masks(), with_page ? &page.page : nullptr, {8.0f, 28.0f}, sw);
  }
};

// Counts the calls of each operation.
struct Recorder : geomdbg::Observer {
  std::map<std::string, int> calls;
  std::size_t clump_pieces = 0;
  void contours_found(const std::vector<RotatedBoundingBox>&, const std::vector<RotatedBoundingBox>&,
                      const std::vector<RotatedBoundingBox>&, const std::vector<BoundingEllipse>&,
                      const std::vector<RotatedBoundingBox>&) override {
    ++calls["contours_found"];
  }
  void bar_candidates_sorted(const std::vector<std::int32_t>&) override { ++calls["bar_candidates_sorted"]; }
  void bar_lines_found(const float&, const std::vector<RotatedBoundingBox>&,
                       const std::vector<std::int32_t>&) override {
    ++calls["bar_lines_found"];
  }
  void heads_with_stems_found(const std::vector<NoteheadWithStem>&) override { ++calls["heads_with_stems_found"]; }
  void physical_staffs_found(const std::vector<Staff>&) override { ++calls["physical_staffs_found"]; }
  void clump_split_found(const std::size_t&, const NoteheadWithStem&, const std::vector<NoteheadWithStem>& p) override {
    ++calls["clump_split_found"];
    // Pieces are summed over all splits, since the number of calls alone would not show into how
    // many heads each stack was cut.
    clump_pieces += p.size();
  }
  void staffs_with_notes_found(const std::vector<Staff>&) override { ++calls["staffs_with_notes_found"]; }
  void masks_found(const Array2<std::uint8_t>&, const Array2<std::uint8_t>&, const Array2<std::uint8_t>&,
                   const Array2<std::uint8_t>&, const Array2<std::uint8_t>&) override {
    ++calls["masks_found"];
  }
};

// Ties the global observer slot to a scope, so that a run that throws cannot leave a dangling
// pointer behind. The destructor clears the slot and does not restore an earlier observer, so
// installations must not be nested.
struct Installed {
  explicit Installed(geomdbg::Observer* o) { geomdbg::observer_slot() = o; }
  ~Installed() { geomdbg::observer_slot() = nullptr; }
};

std::vector<std::size_t> note_counts(const std::vector<Staff>& staves) {
  std::vector<std::size_t> n;
  for (const Staff& s : staves) n.push_back(s.get_notes().size());
  return n;
}

TEST(StaffPipeline, StavesNotesAndSystemsOfADrawnPage) {
  const StaffPage page = Masks().run();
  ASSERT_EQ(page.physical_staffs.size(), 2u);
  // The physical staves are reported without notes; only the separate list of staves below carries
  // them.
  EXPECT_EQ(note_counts(page.physical_staffs), (std::vector<std::size_t>{0, 0}));
  // Each staff has three stemmed heads and a stack that counts as two, hence 5. An uncut stack
  // would give 4.
  EXPECT_EQ(note_counts(page.staffs), (std::vector<std::size_t>{5, 5}));  // the stack cut in two
  std::size_t up = 0;
  for (const Note* n : page.staffs[0].get_notes()) up += n->stem_direction == StemDirection::up ? 1 : 0;
  EXPECT_EQ(up, 3u);
  // Counts the staves over all systems, so the check holds whether the two staves form one system
  // or two; what matters is that none is lost or repeated.
  std::size_t in_systems = 0;
  for (const MultiStaff& m : page.systems) in_systems += m.staves.size();
  EXPECT_EQ(in_systems, 2u);
  EXPECT_EQ(page.clefs.size(), page.contours.clefs.size());
  EXPECT_TRUE(page.contours.residual_heads.empty());
  EXPECT_TRUE(page.decisions.empty());  // braces_debug off
  // Zero is allowed, since a step may finish within one tick of the clock.
  for (std::int64_t ns : {page.step6_ns, page.step7_ns, page.step8_ns, page.step9_ns}) EXPECT_GE(ns, 0);
}

TEST(StaffPipeline, AnObserverHearsEachStepOnceAndChangesNothing) {
  const Masks m;
  const StaffPage plain = m.run();
  Recorder recorder;
  StaffPage watched;
  {
    // The inner scope removes the observer before the recorder is read, and the recorder, declared
    // outside it, outlives its installation.
    Installed installed(&recorder);
    watched = m.run();
  }
  EXPECT_EQ(note_counts(watched.staffs), note_counts(plain.staffs));
  EXPECT_EQ(watched.systems.size(), plain.systems.size());
  for (const char* op : {"contours_found", "bar_candidates_sorted", "bar_lines_found", "heads_with_stems_found",
                         "physical_staffs_found", "staffs_with_notes_found"})
    EXPECT_EQ(recorder.calls[op], 1) << op;
  EXPECT_EQ(recorder.calls["clump_split_found"], 2);  // one stack per staff
  // Two stacks of two heads each make 4 pieces.
  EXPECT_EQ(recorder.clump_pieces, 4u);
  EXPECT_EQ(recorder.calls["masks_found"], 0);  // the runner's, not the driver's
}

TEST(StaffPipeline, WithoutThePageOrBracketsTheInkPassesAreSkipped) {
  const Masks m;
  const StaffPage blind = m.run({}, false);
  EXPECT_EQ(note_counts(blind.staffs), (std::vector<std::size_t>{5, 5}));
  // Without the page no beam is looked for, so the field stays empty, which is different from a
  // reading of 0.
  for (const Note* n : blind.staffs[0].get_notes()) EXPECT_FALSE(n->beam_right);

  StaffSwitches no_parens;
  no_parens.head_parens = false;
  const StaffPage without = m.run(no_parens);
  const StaffPage with = m.run();
  EXPECT_EQ(note_counts(without.staffs), note_counts(with.staffs));
  // With the page the stems' neighbours are read (no beam is printed: 0).
  std::size_t read = 0;
  // An empty field does not compare equal to 0, so this counts only notes whose beam was really
  // read.
  for (const Note* n : with.staffs[0].get_notes()) read += n->beam_right == 0 ? 1 : 0;
  EXPECT_EQ(read, 2u);
}

TEST(StaffPipeline, MissingOrMismatchedMasksAreRefused) {
  const Masks m;
  PageMasks masks = m.masks();
  masks.layer5 = nullptr;
  EXPECT_THROW(detect_page_staffs(masks, nullptr, {8.0f, 28.0f}, {}), std::invalid_argument);
  const Array2<std::uint8_t> small(10, 10, 0);
  // The masks are taken afresh so that the wrong size is the only thing left to refuse; the null
  // layer5 from above would throw by itself.
  masks = m.masks();
  masks.noteheads = &small;
  EXPECT_THROW(detect_page_staffs(masks, nullptr, {8.0f, 28.0f}, {}), std::invalid_argument);
}

TEST(StaffPipeline, APageWithoutStavesRunsEveryStepOnNothing) {
  // One blank array can stand for all five masks, as they need only be present and equal in size.
  const Array2<std::uint8_t> empty(400, 400, 0);
  const StaffPage page = detect_page_staffs({&empty, &empty, &empty, &empty, &empty}, nullptr, {8.0f, 28.0f}, {});
  EXPECT_TRUE(page.staffs.empty());
  EXPECT_TRUE(page.systems.empty());
}

TEST(Step8, NeedsTheNoteHeadMask) {
  NotesAttachmentFact fact = notes_attachment_fact();
  // A fact as first made has no note head mask, and the call must throw rather than attach
  // nothing. The checks after it read the default numbers.
  EXPECT_THROW(staffs_with_notes_from_physical(fact), std::invalid_argument);
  EXPECT_FLOAT_EQ(fact.head_thicken_px, 15.0f);
  EXPECT_FLOAT_EQ(fact.attach_numbers.notehead_size_ratio, 1.285714f);
}

}  // namespace
}  // namespace kyv::staff
