// The note heads of the bundled sample pages, attached to their staves by
// Steps 2 to 9 through the Processor, against the notes their LilyPond
// sources print.
//
// The stand-in segmentation graph sees filled heads only. Half notes it does
// not see, and the residual-head search cannot recover them either, because
// the stand-in's stems mask claims the rim beside the stem; a whole note it
// sees as its two thick sides, so it becomes two Notes. It also takes the
// thick parts of clefs and time signatures for heads, and its head blobs in a
// space take in the staff line they touch, which moves the fitted centre by
// about a quarter of a unit. So the test asks:
//   - every filled head of a staff is attached, in order and within one
//     position of its own (a longest common subsequence of positions, chords
//     read top down), and all but kOffPosition of them at their exact position;
//   - no more than kExtraPerStaff further Notes per staff (clef and time
//     signature pieces, the second side of a whole note, a chord's head read
//     twice).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"

namespace sample_notes_test {
namespace {

using kyv::staff::Note;
using kyv::staff::Staff;

constexpr std::size_t kOffPosition = 4;
constexpr std::size_t kExtraPerStaff = 10;

// One printed head: its staff position and whether it is hollow.
struct Head {
  int position;
  bool hollow = false;
};
using Column = std::vector<Head>;  // the heads of one chord, top down

struct SamplePage {
  const char* file;
  std::vector<std::size_t> systems;         // the staff count of each system, pairs fused
  std::vector<std::vector<Column>> staves;  // Step 8's staves, top to bottom
};

Column n(int p) { return {{p}}; }
Column h(int p) { return {{p, true}}; }
Column chord(int a, int b, bool hollow = false) { return {{a, hollow}, {b, hollow}}; }

std::vector<Column> line(std::initializer_list<Column> c) { return c; }

// Positions in half spaces from the bottom line (1) up; treble E4 = 1,
// treble with 8 below E3 = 1, bass G2 = 1.
const std::vector<SamplePage>& pages() {
  static const std::vector<SamplePage> p = {
      {"satb-hymn.png",
       {4, 4},
       {line({n(3), n(3), n(4), n(5), h(6), n(5), n(4), n(3), n(4), n(5), n(7), h(4)}),
        line({n(0), n(0), n(2), n(3), h(1), n(3), n(2), n(0), n(2), n(3), n(3), h(2)}),
        line({n(5), n(5), n(7), n(7), h(6), n(7), n(7), n(5), n(7), n(7), n(7), h(7)}),
        line({n(8), n(8), n(7), n(8), h(4), n(8), n(5), n(8), n(7), n(6), n(3), h(5)}),
        line({n(5), n(5), n(6), n(7), h(8), n(7), n(5), n(6), n(5), n(4), n(4), h(3)}),
        line({n(3), n(3), n(3), n(3), h(3), n(3), n(3), n(1), n(3), n(3), n(2), h(0)}),
        line({n(7), n(7), n(8), n(7), h(6), n(7), n(7), n(6), n(7), n(8), n(7), n(6), h(5)}),
        line({n(8), n(8), n(4), n(3), h(4), n(3), n(1), n(2), n(1), n(4), n(5), h(1)})}},
      // Each braced pair is fused into one staff.
      {"piano-vocal.png",
       {1, 1, 1},
       {line({chord(4, 2), chord(3, 1), chord(4, 2), chord(6, 4, true), chord(5, 3), chord(4, 2), chord(3, 1),
              chord(2, -1), chord(3, 1, true)}),
        line({n(7), n(4), n(7), h(0), n(1), n(2), n(4), n(2), h(4)}),
        line({chord(4, 2), chord(5, 3), chord(6, 4), chord(7, 5, true), chord(6, 4), chord(5, 3), chord(4, 2),
              chord(3, 1), chord(4, 2, true)}),
        line({n(7), n(6), n(7), h(3), n(7), n(4), n(5), n(4), h(0)}),
        line({chord(6, 4), chord(5, 3), chord(4, 2), chord(3, 1, true), chord(4, 2), chord(3, 1), chord(2, -1),
              chord(1, -1), chord(2, -1, true)}),
        line({n(7), n(6), n(5), h(4), n(5), n(3), n(4), n(-3), h(0)})}},
      // The second system's tambourine line is not found (samples/README.md).
      {"percussion.png",
       {2, 1},
       {line({n(4), n(2), n(4), n(5), n(4), n(3), n(2), n(1), n(0), h(1)}),
        line({n(5), n(5), n(5), n(5), n(5), n(5), n(5), n(5), n(5), h(5)}),
        line({n(2), n(4), n(2), n(3), n(5), n(4), n(3), n(2), n(1), h(0)})}},
  };
  return p;
}

// The staff's Notes as columns: left to right, a Note within 0.6 units of
// the column's first joins it, each column read top down.
std::vector<int> found_positions(const Staff& staff) {
  std::vector<const Note*> notes = staff.get_notes();
  std::stable_sort(notes.begin(), notes.end(), [](const Note* a, const Note* b) { return a->head.cx < b->head.cx; });
  std::vector<int> out;
  for (std::size_t i = 0; i < notes.size();) {
    std::size_t j = i;
    while (j < notes.size() && notes[j]->head.cx - notes[i]->head.cx <= 0.6f * staff.unit) ++j;
    std::vector<int> column;
    for (std::size_t k = i; k < j; ++k) column.push_back(notes[k]->staff_position);
    std::sort(column.rbegin(), column.rend());
    out.insert(out.end(), column.begin(), column.end());
    i = j;
  }
  return out;
}

// The longest common subsequence of two position lists, positions within
// `slack` of each other counting as equal.
std::size_t common_subsequence(const std::vector<int>& a, const std::vector<int>& b, int slack) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j)
      t[i][j] = std::abs(a[i - 1] - b[j - 1]) <= slack ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
  return t[a.size()][b.size()];
}

class SampleNotes : public testing::TestWithParam<SamplePage> {};

TEST_P(SampleNotes, FilledHeadsAreAttachedAtTheirPositions) {
  const SamplePage& sample = GetParam();
  kyv::config::RunOptions options;
  options.inference_seam.cache = "";  // the test writes no cache entries
  kyv::pipeline::Processor processor(KYV_SEGNET_DIR, options);
  kyv::pipeline::PageRun run;
  run.options = options;
  const auto input =
      processor.prepare_page(kyv::imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/" + sample.file), run);
  const std::vector<Staff>& staves = input->staff_page.staffs;
  ASSERT_EQ(staves.size(), sample.staves.size());
  std::vector<std::size_t> systems;
  std::size_t in_systems = 0;
  for (const auto& system : input->staff_page.systems) {
    systems.push_back(system.staves.size());
    for (const Staff& s : system.staves) in_systems += s.get_notes().size();
  }
  EXPECT_EQ(systems, sample.systems);

  std::size_t printed = 0, filled = 0, attached = 0, matched = 0, exact = 0;
  for (std::size_t s = 0; s < staves.size(); ++s) {
    SCOPED_TRACE("staff " + std::to_string(s + 1));
    std::vector<int> want;
    std::size_t heads = 0;
    for (const Column& c : sample.staves[s])
      for (const Head& head : c) {
        ++heads;
        if (!head.hollow) want.push_back(head.position);
      }
    const std::vector<int> got = found_positions(staves[s]);
    const std::size_t common = common_subsequence(want, got, 1);
    const std::size_t exactly = common_subsequence(want, got, 0);
    EXPECT_EQ(common, want.size());
    EXPECT_GE(exactly + kOffPosition, want.size());
    EXPECT_LE(got.size(), common + kExtraPerStaff);
    printed += heads;
    filled += want.size();
    attached += got.size();
    matched += common;
    exact += exactly;
  }
  EXPECT_EQ(in_systems, attached);  // the systems carry the staves with their notes
  std::printf(
      "%s: %zu heads printed (%zu filled), %zu Notes attached, %zu filled heads matched in order "
      "(%zu at their exact position)\n",
      sample.file, printed, filled, attached, matched, exact);
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleNotes, testing::ValuesIn(pages()),
                         [](const testing::TestParamInfo<SamplePage>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace sample_notes_test
