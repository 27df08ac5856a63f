// The stand-in segmentation graph and the trained net through onnxruntime:
// their tensors, and what they find on tiles of the rendered sample pages,
// read at the PNGs' own 300 dpi (staff lines about 21 px apart; page preparation shrinks the A4
// page to about 13.5 px, which the real-page test covers). The positions
// below were read off the committed PNGs.
#include <gtest/gtest.h>

#include "sample_pages.hpp"

#include <algorithm>
#include <string>

namespace kyv::models_test {
namespace {

enum Class : std::uint8_t { kBackground = 0, kStems = 1, kHeads = 2, kClefsKeys = 3, kStaff = 4, kConnectors = 5 };

std::string segnet_path(const char* name) { return std::string(KYV_SEGNET_DIR) + "/" + name; }
std::string trained_path(const char* name) { return std::string(KYV_SEGNET_TRAINED_DIR) + "/" + name; }

struct Tile {
  std::vector<std::uint8_t> map;
  int row0, col0;
  // Class at a page position inside the tile.
  std::uint8_t at(int row, int col) const { return map[(row - row0) * kWindow + (col - col0)]; }
};

Tile segment_one(Ort::Session& session, const GreyPage& page, int row0, int col0) {
  ClassMaps maps = segment_tiles(session, page, {{row0, col0}});
  EXPECT_EQ(maps.maps.size(), 1u);
  return Tile{maps.maps.empty() ? std::vector<std::uint8_t>(kWindow * kWindow) : maps.maps[0], row0, col0};
}

// Staff-line rows found on the page itself: rows that are ink across most
// of the tile.
std::vector<int> ruled_rows(const GreyPage& page, int row0, int col0) {
  std::vector<int> rows;
  for (int r = row0; r < row0 + kWindow; ++r) {
    int ink = 0;
    for (int c = col0; c < col0 + kWindow; ++c) ink += page.at(r, c) < 128;
    if (ink * 10 >= kWindow * 7) rows.push_back(r);
  }
  return rows;
}

// Share of the ink pixels of these rows that have the class. With `bare`,
// only columns where the paper a few rows above and below the rows is blank
// count: the bare stretches of one line (heads on the line take their own
// class, and so do a few pixels of line beside them).
double ink_share(const Tile& tile, const GreyPage& page, const std::vector<int>& rows, std::uint8_t cls,
                 bool bare = false) {
  int ink = 0, hits = 0;
  for (int c = tile.col0; c < tile.col0 + kWindow; ++c) {
    if (bare && (page.at(rows.front() - 4, c) < 128 || page.at(rows.back() + 4, c) < 128)) continue;
    for (int r : rows)
      if (page.at(r, c) < 128) {
        ++ink;
        hits += tile.at(r, c) == cls;
      }
  }
  return ink == 0 ? 0.0 : static_cast<double>(hits) / ink;
}

class Segnet : public ::testing::Test {
 protected:
  Ort::Session session = open_session(segnet_path("segnet.onnx"));
};

// The plain file and the derived one that the int8 option loads, of the
// stand-in and of the trained net.
class SegnetFile : public ::testing::TestWithParam<std::string> {};

TEST_P(SegnetFile, HonoursTheTensorContract) {
  Ort::Session session = open_session(GetParam());
  ASSERT_EQ(session.GetInputCount(), 1u);
  ASSERT_EQ(session.GetOutputCount(), 1u);
  Ort::TypeInfo info = session.GetInputTypeInfo(0);
  auto input = info.GetTensorTypeAndShapeInfo();
  EXPECT_EQ(input.GetElementType(), ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT);
  EXPECT_EQ(input.GetShape(), (std::vector<std::int64_t>{-1, 3, 320, 320}));

  // A batch of a blank tile and a page tile: [B, 6, 320, 320] scores, and
  // the blank tile is all background.
  GreyPage blank{kWindow, kWindow, std::vector<std::uint8_t>(kWindow * kWindow, 255)};
  ClassMaps one = segment_tiles(session, blank, {{0, 0}});
  EXPECT_EQ(one.score_shape, (std::vector<std::int64_t>{1, 6, 320, 320}));
  ASSERT_EQ(one.maps.size(), 1u);
  EXPECT_EQ(std::count(one.maps[0].begin(), one.maps[0].end(), kBackground), kWindow * kWindow);

  GreyPage page = load_sample("satb-hymn.png");
  ClassMaps two = segment_tiles(session, page, {{0, 0}, {200, 520}});
  EXPECT_EQ(two.score_shape, (std::vector<std::int64_t>{2, 6, 320, 320}));
  ASSERT_EQ(two.maps.size(), 2u);
  EXPECT_GT(std::count(two.maps[1].begin(), two.maps[1].end(), kStaff), 0);
}

INSTANTIATE_TEST_SUITE_P(PlainAndDerived, SegnetFile,
                         ::testing::Values(segnet_path("segnet.onnx"), segnet_path("derived/segnet-int8.onnx"),
                                           trained_path("segnet.onnx"), trained_path("derived/segnet-int8.onnx")));

TEST_F(Segnet, FindsStaffLinesHeadsStemsAndBarLinesOfTheHymn) {
  GreyPage page = load_sample("satb-hymn.png");
  // Soprano staff of the first system (lines at rows 250 to 333), bars 1
  // and 2, with the words below it and the top of the alto staff.
  Tile tile = segment_one(session, page, 200, 520);

  std::vector<int> lines = ruled_rows(page, 200, 520);
  ASSERT_GE(lines.size(), 10u);  // five lines of two to three rows, twice
  EXPECT_GT(ink_share(tile, page, lines, kStaff), 0.8);

  // Filled heads: G, G, A, B of bar 1 (the first G lies left of the tile).
  for (auto [r, c] : {std::pair{309, 545}, {300, 639}, {294, 746}}) EXPECT_EQ(tile.at(r, c), kHeads) << r << "," << c;
  // Their stems, between the staff lines and above the staff.
  for (auto [r, c] : {std::pair{245, 556}, {262, 556}, {245, 649}, {282, 649}})
    EXPECT_EQ(tile.at(r, c), kStems) << r << "," << c;
  // The first bar line, in every space of the staff.
  for (int r : {261, 281, 302, 323}) EXPECT_EQ(tile.at(r, 809), kStems) << r;

  // The words under the staff are neither heads nor staff lines.
  for (int r = 345; r < 420; ++r)
    for (int c = 520; c < 840; ++c)
      if (tile.at(r, c) == kHeads || tile.at(r, c) == kStaff) FAIL() << "word ink at " << r << "," << c;
  // Clefs and keys are not seen at all.
  EXPECT_EQ(std::count(tile.map.begin(), tile.map.end(), kClefsKeys), 0);
}

TEST_F(Segnet, ReadsAGrandStaffBarLineAsStemsInsideAndConnectorBetween) {
  GreyPage page = load_sample("piano-vocal.png");
  // First system: upper staff lines at rows 289 to 373, lower at 523 to
  // 607; the bar line after bar 1 runs through both at columns 834 to 837.
  Tile tile = segment_one(session, page, 288, 700);
  for (int r : {300, 321, 342, 363}) EXPECT_EQ(tile.at(r, 835), kStems) << r;
  for (int r : {420, 450, 480}) EXPECT_EQ(tile.at(r, 835), kConnectors) << r;
  EXPECT_GT(ink_share(tile, page, ruled_rows(page, 288, 700), kStaff), 0.8);
}

TEST_F(Segnet, FindsTheOneLinePercussionStaff) {
  GreyPage page = load_sample("percussion.png");
  // The tambourine's line of the first system lies at rows 478 and 479,
  // between the voice staves of the two systems.
  Tile tile = segment_one(session, page, 350, 400);
  std::vector<int> lines = ruled_rows(page, 350, 400);
  ASSERT_FALSE(lines.empty());
  for (int r : lines) EXPECT_TRUE(r == 478 || r == 479) << r;
  EXPECT_GT(ink_share(tile, page, lines, kStaff, true), 0.85);
}

// Share of the ink pixels of a page rectangle [r0, r1) x [c0, c1) that have
// the class.
double box_share(const Tile& tile, const GreyPage& page, int r0, int r1, int c0, int c1, std::uint8_t cls) {
  int ink = 0, hits = 0;
  for (int r = r0; r < r1; ++r)
    for (int c = c0; c < c1; ++c)
      if (page.at(r, c) < 128) {
        ++ink;
        hits += tile.at(r, c) == cls;
      }
  return ink == 0 ? 0.0 : static_cast<double>(hits) / ink;
}

// What the stand-in cannot see, the trained net marks in both its files:
// clefs and key signatures, the choir bracket and the piano brace.
class TrainedSegnet : public ::testing::TestWithParam<const char*> {};

TEST_P(TrainedSegnet, MarksClefsKeysBracketsAndBraces) {
  Ort::Session session = open_session(trained_path(GetParam()));
  GreyPage hymn = load_sample("satb-hymn.png");
  // The hymn's first system: the bracket's bar in columns 197 to 206, the
  // system line in 223 to 226, the soprano's treble clef in 240 to 300 and
  // its key's sharp in 310 to 335 (staff lines, which cross them, count
  // against the share).
  Tile tile = segment_one(session, hymn, 200, 150);
  EXPECT_GT(box_share(tile, hymn, 250, 500, 197, 207, kConnectors), 0.9);
  EXPECT_GT(box_share(tile, hymn, 250, 500, 223, 227, kConnectors), 0.9);
  EXPECT_GT(box_share(tile, hymn, 230, 360, 240, 300, kClefsKeys), 0.6);
  EXPECT_GT(box_share(tile, hymn, 240, 300, 310, 335, kClefsKeys), 0.6);

  // The piano-vocal page's first brace, columns 92 to 111, from the upper
  // staff's top line (row 289) to the lower's bottom line (607).
  GreyPage piano = load_sample("piano-vocal.png");
  Tile left = segment_one(session, piano, 280, 0);
  EXPECT_GT(box_share(left, piano, 295, 595, 92, 112, kConnectors), 0.9);
}

INSTANTIATE_TEST_SUITE_P(PlainAndDerived, TrainedSegnet, ::testing::Values("segnet.onnx", "derived/segnet-int8.onnx"));

}  // namespace
}  // namespace kyv::models_test
