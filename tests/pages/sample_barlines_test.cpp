// The bar lines printed through the hymn's systems, as Step 9 writes them
// onto its staves, against the bar lines measured on the source image; and
// the hymn's pair record, "09_pairs.json", against the one kept beside this
// test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "config/run_options.hpp"
#include "imageio/imageio.hpp"
#include "pipeline/processor.hpp"
#include "pipeline/step10_input.hpp"

namespace {

struct Rows {
  int top, bottom;  // source rows of the top and bottom line (samples/README.md)
};

constexpr double kGap = 20.8;

// The columns of the source image inked from the top line to the bottom line
// of every staff of the system, each run of such columns as its middle: the
// bar lines the engraver drew through every staff. A stem never crosses all
// four staves at one column.
std::vector<double> drawn_bar_lines(const kyv::Array3<std::uint8_t>& image, const std::vector<Rows>& staves) {
  auto ink = [&](std::size_t r, std::size_t c) {
    const std::uint8_t* p = &image.data[(r * image.cols + c) * image.channels];
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2] < 128.0;
  };
  std::vector<double> xs;
  for (std::size_t c = 0; c < image.cols;) {
    auto through = [&](std::size_t col) {
      return std::all_of(staves.begin(), staves.end(), [&](const Rows& s) {
        for (int r = s.top + 2; r <= s.bottom - 2; ++r)
          if (!ink(static_cast<std::size_t>(r), col)) return false;
        return true;
      });
    };
    if (!through(c)) {
      ++c;
      continue;
    }
    std::size_t end = c;
    while (end < image.cols && through(end)) ++end;
    xs.push_back((static_cast<double>(c) + static_cast<double>(end - 1)) / 2.0);
    c = end;
  }
  return xs;
}

TEST(SampleBarLines, EveryPrintedBarLineOfTheHymnIsFoundAndNoStemIsTakenForOne) {
  kyv::config::RunOptions options;
  options.inference_seam.cache = "";
  kyv::pipeline::Processor processor(KYV_SEGNET_DIR, options);
  kyv::pipeline::PageRun run;
  run.options = options;
  const std::filesystem::path dumps = std::filesystem::path(testing::TempDir()) / "kyv-sample-barlines-dumps";
  std::filesystem::remove_all(dumps);
  run.debug_output_dir = dumps;
  const auto image = kyv::imageio::load_rgb(std::string(KYV_SOURCE_DIR) + "/samples/satb-hymn.png");
  const auto input = processor.prepare_page(image, run);

  // Two systems of four choir staves, each staff reading the bracket: every
  // slot is unbound by the bracket. (The development segmentation shows no
  // tenor's 8, so no octave fact is set.)
  auto text_of = [](const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(text_of(dumps / "09_pairs.json"),
            text_of(std::filesystem::path(KYV_SOURCE_DIR) / "tests/pages/golden/satb-hymn.09_pairs.json"));
  std::filesystem::remove_all(dumps);
  const auto& systems = input->staff_page.systems;
  ASSERT_EQ(systems.size(), 2u);
  const std::vector<std::vector<Rows>> printed_staves{{{250, 333}, {460, 544}, {646, 731}, {833, 918}},
                                                      {{1082, 1167}, {1302, 1386}, {1488, 1573}, {1675, 1760}}};
  const double crop_x = static_cast<double>(input->crop_x), scale = input->scale_x;
  for (std::size_t s = 0; s < systems.size(); ++s) {
    SCOPED_TRACE("system " + std::to_string(s + 1));
    ASSERT_EQ(systems[s].staves.size(), 4u);
    // The reading asks only columns two units inside the staves' ends.
    float left = systems[s].staves[0].min_x, right = systems[s].staves[0].max_x;
    for (const auto& st : systems[s].staves) {
      left = std::min(left, st.min_x);
      right = std::max(right, st.max_x);
    }
    std::vector<double> want;
    for (double x : drawn_bar_lines(image, printed_staves[s])) {
      const double engine_x = (x - crop_x) * scale;
      if (engine_x >= left + 2.0 * kGap * scale && engine_x <= right - 2.0 * kGap * scale) want.push_back(x);
    }
    EXPECT_EQ(want.size(), 3u);  // four bars: three inner bar lines, the closing one at the end
    for (const auto& st : systems[s].staves) {
      ASSERT_TRUE(st.printed_barlines);
      ASSERT_EQ(st.printed_barlines->size(), want.size());
      for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(crop_x + (*st.printed_barlines)[i] / scale, want[i], 0.5 * kGap);
    }
  }
}

}  // namespace
