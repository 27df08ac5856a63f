// The canvases of the sample pages' staves, found as the page run finds them:
// no staff is lost on its way into the canvas.
#include <gtest/gtest.h>

#include <string>

#include "survey/page_staves.hpp"
#include "step10/crops/crop_preparation.hpp"

namespace kyv::step10 {
namespace sample_canvases_test {
namespace {

struct SamplePage {
  const char* file;
  std::size_t five_line_staves;
  std::size_t one_line_staves;
};

void PrintTo(const SamplePage& page, std::ostream* os) { *os << page.file; }

class SampleCanvases : public ::testing::TestWithParam<SamplePage> {};

// Runs of rows that are dark over most of the staff image's width.
std::size_t staff_lines(const Array2<std::uint8_t>& grey, std::size_t x0, std::size_t x1) {
  std::size_t lines = 0;
  bool in_line = false;
  for (std::size_t y = 0; y < grey.rows; ++y) {
    std::size_t dark = 0;
    for (std::size_t x = x0; x < x1; ++x) dark += grey.at(y, x) < 128;
    const bool line = dark * 10 > (x1 - x0) * 7;
    lines += line && !in_line;
    in_line = line;
  }
  return lines;
}

std::vector<staff::MultiStaff> one_staff_each(const std::vector<staff::Staff>& staves, bool one_line) {
  std::vector<staff::MultiStaff> systems;
  for (const staff::Staff& s : staves)
    if ((s.kind == staff::StaffKind::one_line) == one_line)
      systems.emplace_back(std::vector<staff::Staff>{s}, std::vector<geometry::RotatedBoundingBox>{});
  return systems;
}

// Every staff shows five lines in the top half: one-line staves, prepared
// apart as the page run prepares them, their printed line and the four drawn
// around it.
TEST_P(SampleCanvases, EveryStaffShowsItsLinesInTheTopHalf) {
  const SamplePage& sample = GetParam();
  const survey::PageStaves found =
      survey::find_page_staves(std::string(KYV_SOURCE_DIR) + "/samples/" + sample.file, KYV_SEGNET_FILE);
  for (const bool one_line : {false, true}) {
    const auto systems = one_staff_each(found.staffs, one_line);
    ASSERT_EQ(systems.size(), one_line ? sample.one_line_staves : sample.five_line_staves);
    if (systems.empty()) continue;
    const auto canvases = prepare_staffs_for_decoder(found.prepared.resized, systems, {}, {}, {});
    ASSERT_EQ(canvases.size(), systems.size());
    for (std::size_t i = 0; i < canvases.size(); ++i) {
      SCOPED_TRACE((one_line ? "one-line staff " : "staff ") + std::to_string(i + 1));
      const Array2<std::uint8_t> grey = bgr_to_gray(canvases[i]);
      for (std::size_t y = 128; y < grey.rows; ++y)
        for (std::size_t x = 0; x < grey.cols; ++x) ASSERT_EQ(grey.at(y, x), 255) << y << "," << x;
      // Between the clef and the end of the staff, where nothing but the lines runs across.
      EXPECT_EQ(staff_lines(grey, 150, 1000), 5u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, SampleCanvases,
                         ::testing::Values(SamplePage{"satb-hymn.png", 8, 0}, SamplePage{"piano-vocal.png", 6, 0},
                                           SamplePage{"percussion.png", 2, 1}),
                         [](const ::testing::TestParamInfo<SamplePage>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace sample_canvases_test
}  // namespace kyv::step10
