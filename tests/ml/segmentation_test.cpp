// Tiled segmentation: the tile grid and its seams, batches on the lanes,
// stitching (a halo of 0 included), the five masks, and whole pages through
// the stand-in net in onnxruntime, with and without the cache.
#include <gtest/gtest.h>

#include <mutex>

#include "config/run_options.hpp"
#include "ml/cache_entry.hpp"
#include "ml/segmentation.hpp"
#include "ml/sessions.hpp"
#include "par/lanes.hpp"
#include "test_support.hpp"

namespace kyv::ml {
namespace {

namespace fs = std::filesystem;
using ml::Tensor;

constexpr std::uint64_t kW = 320;

// Keeps the lane slots of a test from leaking into the next one.
class LaneSlots {
 public:
  LaneSlots(std::uint64_t threads, int units, int batch)
      : threads_(par::detail::thread_count_slot().load()),
        units_(par::detail::segnet_units_slot().load()),
        batch_(par::detail::segnet_batch_size_slot().load()) {
    ::unsetenv("KYV_THREADS");
    par::detail::thread_count_slot().store(threads);
    par::kyv_set_segnet_units(units);
    par::kyv_set_segnet_batch_size(batch);
  }
  ~LaneSlots() {
    par::detail::thread_count_slot().store(threads_);
    par::detail::segnet_units_slot().store(units_);
    par::detail::segnet_batch_size_slot().store(batch_);
  }

 private:
  std::uint64_t threads_, units_, batch_;
};

// A net that ignores the page and answers, at window position (y, x), the
// quadrant class 1 + 2 (y / 160) + x / 160: the stitched map then shows which
// tile every pixel came from. It records the batch sizes it was given.
class QuadrantNet : public ml::Session {
 public:
  const std::vector<std::string>& input_names() const override { return in_; }
  const std::vector<std::string>& output_names() const override { return out_; }
  std::vector<std::int64_t> output_shape(const std::string&) const override { return {}; }
  std::vector<Tensor> run(const std::vector<Tensor>& inputs, const std::vector<std::string>& names) override {
    const std::int64_t b = inputs.at(0).shape.at(0);
    std::size_t seen = 0;
    {
      std::lock_guard lock(mutex);
      batches.push_back(b);
      seen = batches.size();
    }
    if (fail_on_batch >= 0 && static_cast<std::int64_t>(seen) > fail_on_batch) throw std::runtime_error("net failed");
    const std::size_t plane = kW * kW;
    std::vector<float> scores(static_cast<std::size_t>(b) * 5 * plane, 0.0f);
    for (std::int64_t i = 0; i < b; ++i)
      for (std::size_t y = 0; y < kW; ++y)
        for (std::size_t x = 0; x < kW; ++x) scores[(i * 5 + quadrant(y, x)) * plane + y * kW + x] = 1.0f;
    return {ml::f32_tensor(names.at(0), {b, 5, kW, kW}, scores)};
  }
  static std::size_t quadrant(std::uint64_t y, std::uint64_t x) { return 1 + 2 * (y / 160) + x / 160; }

  std::mutex mutex;
  std::vector<std::int64_t> batches;
  int fail_on_batch = -1;

 private:
  std::vector<std::string> in_{"image"}, out_{"scores"};
};

Array3<std::uint8_t> blank_page(std::size_t rows, std::size_t cols) { return Array3<std::uint8_t>(rows, cols, 3, 255); }

// A page without repeats: no two windows of it hold the same bytes, so every
// tile of the grid runs.
Array3<std::uint8_t> patterned_page(std::size_t rows, std::size_t cols) {
  Array3<std::uint8_t> p(rows, cols, 3);
  for (std::size_t r = 0; r < rows; ++r)
    for (std::size_t c = 0; c < cols; ++c)
      for (std::size_t k = 0; k < 3; ++k) {
        const std::uint64_t h = (r * 2654435761u) ^ (c * 40503u + k * 977u);
        p.at(r, c, k) = static_cast<std::uint8_t>((h * 0x9E3779B97F4A7C15ull) >> 56);
      }
  return p;
}

std::int64_t tiles_run(QuadrantNet& net) {
  std::int64_t n = 0;
  for (auto b : net.batches) n += b;
  return n;
}

TEST(TileGrid, SpansAndSeamsWithTheDefaultOptions) {
  EXPECT_EQ(tile_origins(1000, kW, 320, 4), (std::vector<std::uint64_t>{0, 312, 624, 680}));
  EXPECT_EQ(core_spans({0, 312, 624, 680}, 1000, kW),
            (std::vector<Span>{{0, 316}, {316, 628}, {628, 812}, {812, 1000}}));
  const TileGrid g = tile_grid(1000, 1000, kW, 320, 4);
  ASSERT_EQ(g.origins.size(), 16u);
  EXPECT_EQ(g.unique_origins, g.origins);
  EXPECT_EQ(g.origins[5], (std::pair<std::uint64_t, std::uint64_t>{312, 312}));
  EXPECT_EQ(g.row_cores[5], (Span{4, 316}));
  EXPECT_EQ(g.col_cores[15], (Span{132, 320}));
  EXPECT_EQ(g.row_cores[0], (Span{0, 316}));

  const TileGrid one = tile_grid(320, 320, kW, 320, 4);
  ASSERT_EQ(one.origins.size(), 1u);
  EXPECT_EQ(one.row_cores[0], (Span{0, 320}));
  EXPECT_EQ(one.col_cores[0], (Span{0, 320}));
}

TEST(TileGrid, AHaloOfZeroSeamsInTheOverlapsToo) {
  const TileGrid g = tile_grid(1000, 320, kW, 320, 0);
  std::vector<std::uint64_t> rows;
  for (auto o : g.origins) rows.push_back(o.first);
  EXPECT_EQ(rows, (std::vector<std::uint64_t>{0, 320, 640, 680}));
  EXPECT_EQ(g.row_cores, (std::vector<Span>{{0, 320}, {0, 320}, {0, 180}, {140, 320}}));

  // Stride 32: the clamped origin 680 comes ten times and is run once.
  const TileGrid d = tile_grid(1000, 320, kW, 32, 0);
  EXPECT_EQ(std::count(d.origins.begin(), d.origins.end(), std::pair<std::uint64_t, std::uint64_t>{680, 0}), 10);
  EXPECT_EQ(d.unique_origins.size(), 23u);
  EXPECT_EQ(d.unique_index.back(), 22u);
  EXPECT_EQ(d.unique_origins[d.unique_index[25]], d.origins[25]);
}

TEST(TileGrid, AnOddSeamSumRoundsDown) {
  // 1917 rows, the usual page after fitting: step 312, origins 0 to 1560 and
  // the clamped 1597; the last seam sits at floor(3477 / 2) = 1738.
  const TileGrid g = tile_grid(1917, 320, kW, 320, 4);
  std::vector<std::uint64_t> rows;
  std::vector<Span> cores;
  for (std::size_t i = 0; i < g.origins.size(); ++i) {
    if (g.origins[i].second != 0) continue;
    rows.push_back(g.origins[i].first);
    cores.push_back(g.row_cores[i]);
  }
  EXPECT_EQ(rows, (std::vector<std::uint64_t>{0, 312, 624, 936, 1248, 1560, 1597}));
  EXPECT_EQ(cores, (std::vector<Span>{{0, 316}, {4, 316}, {4, 316}, {4, 316}, {4, 316}, {4, 178}, {141, 320}}));
}

TEST(TileGrid, CoresCoverThePageOnceInsideTheirWindows) {
  struct Case {
    std::uint64_t size, stride, halo;
  };
  const std::vector<Case> cases = {{320, 320, 4}, {321, 320, 4},  {1000, 320, 4}, {1917, 320, 4},   {1000, 100, 4},
                                   {1000, 32, 0}, {1000, 320, 0}, {1000, 200, 0}, {1917, 320, 159}, {999, 77, 30}};
  for (const auto& c : cases) {
    const TileGrid g = tile_grid(c.size, kW, kW, c.stride, c.halo);
    std::vector<int> covered(c.size, 0);
    for (std::size_t i = 0; i < g.origins.size(); ++i) {
      const auto [r, col] = g.origins[i];
      const Span rc = g.row_cores[i], cc = g.col_cores[i];
      ASSERT_LE(rc.first, rc.second);
      ASSERT_LE(rc.second, kW);
      ASSERT_LE(cc.second, kW);
      if (col != 0 || cc.first >= cc.second) continue;
      for (auto y = rc.first; y < rc.second; ++y) {
        covered[r + y] += 1;
        // A seam keeps a halo from both tiles' edges, except at the page's own edges.
        if (r + y >= c.halo && r + y + c.halo < c.size) {
          EXPECT_GE(y, c.halo) << c.size << " " << c.stride << " " << c.halo;
          EXPECT_LT(y + c.halo, kW) << c.size << " " << c.stride << " " << c.halo;
        }
      }
    }
    EXPECT_TRUE(std::all_of(covered.begin(), covered.end(), [](int n) { return n == 1; }))
        << c.size << " " << c.stride << " " << c.halo;
  }
}

TEST(TileGrid, RefusesStepsOfNoPixels) {
  EXPECT_THROW(tile_origins(1000, kW, 320, 160), std::invalid_argument);
  EXPECT_THROW(tile_grid(1000, 1000, kW, 0, 0), std::invalid_argument);
  EXPECT_THROW(tile_grid(1000, 1000, kW, 321, 0), std::invalid_argument);  // would leave pixels uncovered
}

// The page row (or column) of each tile's core along an axis, spelled out.
struct Band {
  std::uint64_t begin, end, origin;
};

void expect_stitched(const Array2<std::uint8_t>& map, const std::vector<Band>& rows, const std::vector<Band>& cols) {
  ASSERT_EQ(map.rows, rows.back().end);
  ASSERT_EQ(map.cols, cols.back().end);
  int wrong = 0;
  for (const Band& rb : rows)
    for (auto r = rb.begin; r < rb.end; ++r)
      for (const Band& cb : cols)
        for (auto c = cb.begin; c < cb.end; ++c)
          wrong += map.at(r, c) != QuadrantNet::quadrant(r - rb.origin, c - cb.origin);
  EXPECT_EQ(wrong, 0);
}

TEST(Segment, EachPixelComesFromTheTileWhoseCoreHoldsIt) {
  LaneSlots slots(8, 8, 8);
  auto net = std::make_unique<QuadrantNet>();
  auto* raw = net.get();
  SegmentationModel model(std::move(net));
  const std::vector<Band> thousand = {{0, 316, 0}, {316, 628, 312}, {628, 812, 624}, {812, 1000, 680}};
  expect_stitched(model.class_map(patterned_page(1000, 1000), 320, 4), thousand, thousand);
  EXPECT_EQ(tiles_run(*raw), 16);

  // A halo of 0: the overlap of the tiles at 640 and 680 is split at 820,
  // never averaged.
  raw->batches.clear();
  expect_stitched(model.class_map(patterned_page(1000, 320), 320, 0),
                  {{0, 320, 0}, {320, 640, 320}, {640, 820, 640}, {820, 1000, 680}}, {{0, 320, 0}});
}

TEST(Segment, EveryOptionValueGivesEachPixelOneTilesClass) {
  LaneSlots slots(8, 8, 8);
  struct Case {
    std::uint64_t stride, halo;            // as the options give them
    std::uint64_t used_stride, used_halo;  // as the grid takes them
    std::uint64_t tiles;                   // tiles run on a 1000 x 320 page
  };
  const std::vector<Case> cases = {{0, 4, 320, 4, 4},           {31, 4, 320, 4, 4},    {1000, 4, 320, 4, 4},
                                   {100, 4, 100, 4, 8},         {320, 160, 320, 4, 4}, {320, 159, 320, 159, 341},
                                   {32, 0, 32, 0, 23},          {320, 0, 320, 0, 4},   {200, 0, 200, 0, 5},
                                   {320, 2147483647, 320, 4, 4}};
  for (const auto& c : cases) {
    auto net = std::make_unique<QuadrantNet>();
    auto* raw = net.get();
    SegmentationModel model(std::move(net));
    const auto map = model.class_map(patterned_page(1000, 320), c.stride, c.halo);
    EXPECT_EQ(tiles_run(*raw), static_cast<std::int64_t>(c.tiles)) << c.stride << " " << c.halo;
    // Whatever the tiles, a pixel's class is the one some tile that covers it gives it.
    const TileGrid g = tile_grid(1000, 320, kW, c.used_stride, c.used_halo);
    int foreign = 0;
    for (std::uint64_t r = 0; r < 1000; ++r) {
      for (std::uint64_t col : {0u, 159u, 160u, 319u}) {
        bool found = false;
        for (auto [o, unused] : g.unique_origins)
          found = found || (o <= r && r < o + kW && map.at(r, col) == QuadrantNet::quadrant(r - o, col));
        foreign += !found;
      }
    }
    EXPECT_EQ(foreign, 0) << c.stride << " " << c.halo;
  }
}

TEST(Segment, TakesStrideAndHaloFromTheRunOptions) {
  LaneSlots slots(8, 8, 8);
  SegmentationModel model(std::make_unique<QuadrantNet>());
  config::Step5SegmentationOptions o;
  o.seg_halo = 0;
  o.seg_stride = 200;
  const auto page = patterned_page(1000, 700);
  EXPECT_EQ(model.segment(page, o).stems_rests, model.segment(page, 200, 0).stems_rests);
  EXPECT_NE(model.segment(page, o).stems_rests, model.segment(page, 320, 4).stems_rests);

  config::RunOptions run;
  run.step5_segmentation.seg_intra = 2;
  SegmentationModel from_options(
      SegmentationModel::make_session(test::models_dir() + "/segnet_standin.onnx", run, std::nullopt));
  EXPECT_EQ(from_options.output_name, "scores");
}

TEST(Segment, BatchesSpreadTheTilesOverTheLanes) {
  struct Case {
    int units, batch_slot;
    std::vector<std::int64_t> batches;
  };
  // 12 tiles: a page of 900 x 1000 has three tile rows of four.
  const std::vector<Case> cases = {
      {4, 8, {3, 3, 3, 3}}, {1, 8, {8, 4}}, {8, 1, std::vector<std::int64_t>(12, 1)}, {8, 8, {2, 2, 2, 2, 2, 2}}};
  for (const auto& c : cases) {
    LaneSlots slots(8, c.units, c.batch_slot);
    auto net = std::make_unique<QuadrantNet>();
    auto* raw = net.get();
    SegmentationModel model(std::move(net));
    model.segment(patterned_page(900, 1000), 320, 4);
    std::sort(raw->batches.begin(), raw->batches.end(), std::greater<>());
    EXPECT_EQ(raw->batches, c.batches) << c.units << " lanes, batch slot " << c.batch_slot;
  }
}

// Answers its reducing run with whatever the test puts in `answer`.
class FixedNet : public QuadrantNet {
 public:
  using QuadrantNet::run;
  std::vector<Tensor> run(const std::vector<Tensor>&, const std::vector<std::string>&, ml::Reduction) override {
    return {answer};
  }
  Tensor answer;
};

TEST(Segment, RefusesWhatItCannotStitch) {
  LaneSlots slots(8, 8, 8);
  auto expect_error = [](auto&& call, const std::string& text) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << text;
    } catch (const std::exception& e) {
      EXPECT_EQ(e.what(), text);
    }
  };
  SegmentationModel model(std::make_unique<QuadrantNet>());
  expect_error([&] { model.segment(blank_page(319, 400), 320, 4); }, "segmentation: page smaller than the window");
  expect_error([&] { model.segment(blank_page(400, 319), 320, 4); }, "segmentation: page smaller than the window");

  auto fixed = std::make_unique<FixedNet>();
  auto* f = fixed.get();
  SegmentationModel fixed_model(std::move(fixed));
  f->answer = ml::u8_tensor("m", {1, kW * kW}, std::vector<std::uint8_t>(kW * kW));
  expect_error([&] { fixed_model.segment(blank_page(320, 320), 320, 4); }, "segmentation class map must be [N, H, W]");
  f->answer = ml::u8_tensor("m", {1, 100, 100}, std::vector<std::uint8_t>(100 * 100));
  expect_error([&] { fixed_model.segment(blank_page(320, 320), 320, 4); },
               "segmentation class map must hold one 320 x 320 map per tile of the batch");

  auto failing = std::make_unique<QuadrantNet>();
  failing->fail_on_batch = 2;
  SegmentationModel failing_model(std::move(failing));
  expect_error([&] { failing_model.segment(patterned_page(1000, 1000), 320, 4); }, "net failed");

  auto nameless = std::make_unique<test::FakeSession>(std::vector<std::string>{}, std::vector<std::string>{"y"},
                                                      [](const auto&, const auto&) { return std::vector<Tensor>{}; });
  EXPECT_THROW(SegmentationModel{std::move(nameless)}, std::out_of_range);
}

TEST(Layers, EachClassFromOneToFiveSetsItsOwnMask) {
  Array2<std::uint8_t> map(2, 4);
  map.data = {0, 1, 2, 3, 4, 5, 6, 200};
  const SegmentationLayers l = extract_layers(map);
  EXPECT_EQ(l.stems_rests.data, (kyv::PixelVector<std::uint8_t>{0, 255, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(l.noteheads.data, (kyv::PixelVector<std::uint8_t>{0, 0, 255, 0, 0, 0, 0, 0}));
  EXPECT_EQ(l.clefs_keys.data, (kyv::PixelVector<std::uint8_t>{0, 0, 0, 255, 0, 0, 0, 0}));
  EXPECT_EQ(l.staff.data, (kyv::PixelVector<std::uint8_t>{0, 0, 0, 0, 255, 0, 0, 0}));
  EXPECT_EQ(l.connectors.data, (kyv::PixelVector<std::uint8_t>{0, 0, 0, 0, 0, 255, 0, 0}));
}

TEST(Layers, MergingTileMapsPastesEachCoreAndChecksItFits) {
  TiledClassMaps t;
  t.rows = 2;
  t.cols = 3;
  t.pitch = 2;
  t.maps = {Array2<std::uint8_t>(2, 2, 1), Array2<std::uint8_t>(2, 2, 4)};
  t.origins = {{0, 0}, {0, 1}};
  t.row_cores = {{0, 2}, {0, 2}};
  t.col_cores = {{0, 1}, {0, 2}};
  EXPECT_EQ(merge_tile_maps(t).data, (kyv::PixelVector<std::uint8_t>{1, 4, 4, 1, 4, 4}));
  EXPECT_EQ(layers_of_tiles(t).staff.data, (kyv::PixelVector<std::uint8_t>{0, 255, 255, 0, 255, 255}));

  t.col_cores[1] = {0, 3};  // past the tile's map and the page
  EXPECT_THROW(merge_tile_maps(t), std::invalid_argument);
  t.col_cores[1] = {0, 2};
  t.maps[1].data.resize(3);
  EXPECT_THROW(merge_tile_maps(t), std::invalid_argument);
}

// A page drawn in the stand-in's palette: its true class map is known.
struct DrawnPage {
  Array3<std::uint8_t> page;
  Array2<std::uint8_t> truth;
  void fill(std::size_t r0, std::size_t r1, std::size_t c0, std::size_t c1, std::uint8_t cls) {
    static const std::uint8_t palette[6][3] = {{255, 255, 255}, {0, 0, 0},   {255, 0, 0},
                                               {0, 255, 0},     {0, 0, 255}, {255, 255, 0}};
    for (std::size_t r = r0; r < r1; ++r)
      for (std::size_t c = c0; c < c1; ++c) {
        for (int k = 0; k < 3; ++k) page.at(r, c, k) = palette[cls][k];
        truth.at(r, c) = cls;
      }
  }
};

DrawnPage drawn_page(std::size_t rows, std::size_t cols) {
  DrawnPage d{blank_page(rows, cols), Array2<std::uint8_t>(rows, cols, 0)};
  // Staff lines across the whole page, stems, heads, clefs and connectors,
  // several of them over the seams of the default grid (316, 628, 812).
  for (std::size_t y = 40; y + 2 < rows; y += 37) d.fill(y, y + 2, 10, cols - 10, 4);
  for (std::size_t x = 20; x + 3 < cols; x += 53) d.fill(50, rows - 50, x, x + 3, 1);
  for (std::size_t x = 30; x + 12 < cols; x += 97) d.fill(300, 332, x, x + 12, 2);
  d.fill(600, 660, 610, 650, 3);
  d.fill(100, rows - 100, 810, 816, 5);
  return d;
}

Array2<std::uint8_t> with_frame(Array2<std::uint8_t> truth) {
  // The stand-in, like a real net, answers class 5 within two pixels of its
  // window's border; at the page's edge no neighbouring tile covers that.
  for (std::size_t r = 0; r < truth.rows; ++r)
    for (std::size_t c = 0; c < truth.cols; ++c)
      if (r < 2 || c < 2 || r + 2 >= truth.rows || c + 2 >= truth.cols) truth.at(r, c) = 5;
  return truth;
}

TEST(StandIn, BlankAndRepeatedTilesRunOnce) {
  LaneSlots slots(8, 8, 8);
  auto net = std::make_unique<QuadrantNet>();
  auto* raw = net.get();
  SegmentationModel model(std::move(net));
  const std::vector<Band> thousand = {{0, 316, 0}, {316, 628, 312}, {628, 812, 624}, {812, 1000, 680}};
  // 16 tiles of plain paper: one run, every core still filled from its own window position.
  expect_stitched(model.class_map(blank_page(1000, 1000), 320, 4), thousand, thousand);
  EXPECT_EQ(tiles_run(*raw), 1);

  // One dark pixel at (500, 500) lies in the tile at (312, 312) only: two distinct tiles.
  raw->batches.clear();
  Array3<std::uint8_t> page = blank_page(1000, 1000);
  for (std::size_t k = 0; k < 3; ++k) page.at(500, 500, k) = 0;
  expect_stitched(model.class_map(page, 320, 4), thousand, thousand);
  EXPECT_EQ(tiles_run(*raw), 2);

  // Through the stand-in: the paper map with the net's frame at the page's edge.
  SegmentationModel standin(test::models_dir() + "/segnet_standin.onnx");
  EXPECT_EQ(standin.class_map(blank_page(1000, 1000), 320, 4), with_frame(Array2<std::uint8_t>(1000, 1000, 0)));
}

TEST(StandIn, SegmentsADrawnPageIntoItsMasks) {
  const DrawnPage d = drawn_page(1000, 1000);
  const Array2<std::uint8_t> want = with_frame(d.truth);
  SegmentationModel model(test::models_dir() + "/segnet_standin.onnx");
  EXPECT_EQ(model.input_name, "image");
  EXPECT_EQ(model.output_name, "scores");
  // The same map on one lane or eight, in batches of one or of eight.
  for (auto [units, batch] : std::vector<std::pair<int, int>>{{1, 8}, {8, 8}, {8, 1}, {3, 5}}) {
    LaneSlots slots(8, units, batch);
    EXPECT_EQ(model.class_map(d.page, 320, 4), want) << units << " lanes, batch " << batch;
  }
  LaneSlots slots(8, 8, 8);
  const SegmentationLayers l = model.segment(d.page, 320, 4);
  const std::pair<const Array2<std::uint8_t>*, std::uint8_t> masks[] = {
      {&l.stems_rests, 1}, {&l.noteheads, 2}, {&l.clefs_keys, 3}, {&l.staff, 4}, {&l.connectors, 5}};
  for (const auto& [mask, cls] : masks) {
    int wrong = 0;
    for (std::size_t i = 0; i < want.data.size(); ++i) wrong += mask->data[i] != (want.data[i] == cls ? 255 : 0);
    EXPECT_EQ(wrong, 0) << "class " << int(cls);
  }
}

TEST(StandIn, APageSeenAgainIsAnsweredFromTheCache) {
  LaneSlots slots(8, 4, 8);
  test::TempDir dir;
  const infer_cache::Options cache{infer_cache::Mode::on, dir.str(), 0, 0};
  const std::string path = test::models_dir() + "/segnet_standin.onnx";
  const DrawnPage d = drawn_page(1000, 1000);
  const auto before = infer_cache::label_stats()["segnet_standin"];

  SegmentationModel model(SegmentationModel::make_session(path, 1, false, cache));
  const auto first = model.class_map(d.page, 320, 4);
  // A later Processor of the same models.
  SegmentationModel again(SegmentationModel::make_session(path, 1, false, cache));
  const auto second = again.class_map(d.page, 320, 4);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first, with_frame(d.truth));
  const auto after = infer_cache::label_stats()["segnet_standin"];
  EXPECT_EQ(after.misses - before.misses, 4u);  // 16 tiles in 4 batches, one entry each
  EXPECT_EQ(after.hits - before.hits, 4u);

  // A damaged entry costs its batch a run, not a wrong page.
  std::vector<fs::path> entries;
  for (const auto& sub : fs::directory_iterator(dir.path()))
    for (const auto& f : fs::directory_iterator(sub.path())) entries.push_back(f.path());
  ASSERT_EQ(entries.size(), 4u);
  fs::resize_file(entries[0], fs::file_size(entries[0]) - 1);
  EXPECT_EQ(again.class_map(d.page, 320, 4), first);
  EXPECT_EQ(infer_cache::label_stats()["segnet_standin"].misses - after.misses, 1u);
}

}  // namespace
}  // namespace kyv::ml
