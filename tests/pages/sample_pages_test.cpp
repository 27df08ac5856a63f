// The staves of the bundled sample pages, as samples/README.md lists them,
// found by the engine from the page image.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "inspect/page_staves.hpp"

namespace {

using kyv::staff::StaffKind;

struct ExpectedStaff {
  StaffKind kind;
  double top;     // source row of the top line (the only line of a one-line staff)
  double bottom;  // source row of the bottom line
};

struct SamplePage {
  const char* file;
  double gap;  // staff line gap in source pixels
  std::vector<ExpectedStaff> staves;
};

constexpr double kRowTolerance = 3.0;

const std::vector<SamplePage>& sample_pages() {
  static const std::vector<SamplePage> pages = {
      {"satb-hymn.png", 20.8,
       {{StaffKind::five_line, 250, 333}, {StaffKind::five_line, 460, 544}, {StaffKind::five_line, 646, 731},
        {StaffKind::five_line, 833, 918}, {StaffKind::five_line, 1082, 1167}, {StaffKind::five_line, 1302, 1386},
        {StaffKind::five_line, 1488, 1573}, {StaffKind::five_line, 1675, 1760}}},
      // An A4 page: page preparation shrinks it to 0.65, lines 13.5 px apart.
      {"piano-vocal.png", 20.8,
       {{StaffKind::five_line, 289, 373}, {StaffKind::five_line, 523, 607}, {StaffKind::five_line, 772, 856},
        {StaffKind::five_line, 982, 1067}, {StaffKind::five_line, 1231, 1316}, {StaffKind::five_line, 1453, 1537}}},
      // A percussion line printed below the page's last five-line staff is not
      // looked for, so the second system's tambourine line is absent.
      {"percussion.png", 20.8,
       {{StaffKind::five_line, 249, 334}, {StaffKind::one_line, 478.5, 478.5}, {StaffKind::five_line, 685, 770}}},
  };
  return pages;
}

void PrintTo(const SamplePage& page, std::ostream* os) { *os << page.file; }

class SamplePageStaves : public testing::TestWithParam<SamplePage> {};

TEST_P(SamplePageStaves, AreFoundInOrderWithTheirRowsAndUnit) {
  const SamplePage& sample = GetParam();
  const std::string path = std::string(KYV_SOURCE_DIR) + "/samples/" + sample.file;
  const kyv::inspect::PageStaves found = kyv::inspect::find_page_staves(path, KYV_SEGNET_FILE);
  const auto& page = found.prepared;

  ASSERT_EQ(found.staffs.size(), sample.staves.size());
  for (std::size_t i = 0; i < sample.staves.size(); ++i) {
    SCOPED_TRACE("staff " + std::to_string(i + 1));
    const auto& got = found.staffs[i];
    const ExpectedStaff& want = sample.staves[i];
    ASSERT_EQ(got.kind, want.kind);
    if (want.kind == StaffKind::one_line) {
      EXPECT_NEAR(kyv::inspect::source_row(page, got.printed_line_y()), want.top, kRowTolerance);
      continue;
    }
    EXPECT_NEAR(kyv::inspect::source_row(page, got.min_y), want.top, kRowTolerance);
    EXPECT_NEAR(kyv::inspect::source_row(page, got.max_y), want.bottom, kRowTolerance);
    EXPECT_NEAR(got.unit / page.scale_y, sample.gap, 0.1 * sample.gap);
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePageStaves, testing::ValuesIn(sample_pages()),
                         [](const testing::TestParamInfo<SamplePage>& info) {
                           std::string name = info.param.file;
                           name = name.substr(0, name.find('.'));
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(SamplePages, APageWithoutStavesSaysSo) {
  // A blank page, written by the test.
  const std::string path = testing::TempDir() + "blank-page.pgm";
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "P5\n400 600\n255\n");
    std::vector<unsigned char> row(400, 255);
    for (int r = 0; r < 600; ++r) std::fwrite(row.data(), 1, row.size(), f);
    std::fclose(f);
  }
  try {
    kyv::inspect::find_page_staves(path, KYV_SEGNET_FILE);
    FAIL() << "a blank page gave staves";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No staffs detected in image");
  }
}

}  // namespace
