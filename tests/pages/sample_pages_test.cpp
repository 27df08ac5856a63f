// The staves of the bundled sample pages, as samples/README.md lists them,
// found by the engine from the page image, and the systems Step 9 groups them
// into.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "staff/connectors/connector_reading.hpp"
#include "staff/systems/step9.hpp"
#include "survey/page_staves.hpp"

namespace {

using kyv::staff::ConnectorKind;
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
  // The systems as printed: indexes into staves, top to bottom.
  std::vector<std::vector<std::size_t>> systems;
  // The connector each staff reads, in the order of the systems' staves (a
  // fused pair's for both of its staves).
  std::vector<ConnectorKind> connectors;
  // The stand-in graph marks a connector only where a long vertical run
  // stands clear of the staves: a brace beside the staves' start is left
  // out, and only the system line between the staves is a candidate box, in
  // whose window the brace's middle covers neither staff. Where this is set
  // the stand-in's connectors are read in a box over each system's rows at
  // its left edge, as the trained net's mask gives.
  bool box_over_left_edge = false;
};

constexpr double kRowTolerance = 3.0;

// The pages as Steps 6 to 9 read them with the stand-in graph, or with the
// trained net.
std::vector<SamplePage> sample_pages(bool stand_in) {
  std::vector<SamplePage> pages = {
      {"satb-hymn.png",
       20.8,
       {{StaffKind::five_line, 250, 333},
        {StaffKind::five_line, 460, 544},
        {StaffKind::five_line, 646, 731},
        {StaffKind::five_line, 833, 918},
        {StaffKind::five_line, 1082, 1167},
        {StaffKind::five_line, 1302, 1386},
        {StaffKind::five_line, 1488, 1573},
        {StaffKind::five_line, 1675, 1760}},
       // Two systems of four, each under a choir bracket; the system line
       // beside the staves' start is no staff's connector.
       {{0, 1, 2, 3}, {4, 5, 6, 7}},
       std::vector<ConnectorKind>(8, ConnectorKind::bracket)},
      // An A4 page: page preparation shrinks it to 0.65, lines 13.5 px apart.
      {"piano-vocal.png",
       20.8,
       {{StaffKind::five_line, 289, 373},
        {StaffKind::five_line, 523, 607},
        {StaffKind::five_line, 772, 856},
        {StaffKind::five_line, 982, 1067},
        {StaffKind::five_line, 1231, 1316},
        {StaffKind::five_line, 1453, 1537}},
       // Three systems of one braced pair (the tune in the upper staff), each
       // pair fused into one staff by the pair ladder. The stand-in's
       // connector mask keeps only the middle of the first brace, which
       // reaches neither staff's lines, so that pair is joined as a close
       // group at the page's system size; the trained net marks every brace
       // whole, and the reading finds it in the box the mask gives.
       {{0, 1}, {2, 3}, {4, 5}},
       std::vector<ConnectorKind>(6, ConnectorKind::brace),
       true},
      // A percussion line printed below the page's last five-line staff is not
      // looked for, so the second system's tambourine line is absent.
      {"percussion.png",
       20.8,
       {{StaffKind::five_line, 249, 334}, {StaffKind::one_line, 478.5, 478.5}, {StaffKind::five_line, 685, 770}},
       // The line at the first system's start joins voice and tambourine; a
       // plain line is no brace or bracket.
       {{0, 1}, {2}},
       std::vector<ConnectorKind>(3, ConnectorKind::none)},
  };
  if (!stand_in) {
    // The trained net gives the system line's columns to the connector
    // class, so its staff mask starts the first tambourine line 4 px right
    // of where the stand-in's does. Step 7 aligns a one-line candidate with
    // the five-line staff below it, here the second system's, which has no
    // instrument name and starts about 170 px further left: beyond the
    // 8 units allowed, so the line is lost (the stand-in passes by 1 px).
    SamplePage& drums = pages[2];
    drums.staves.erase(drums.staves.begin() + 1);
    drums.systems = {{0}, {1}};
    drums.connectors.pop_back();
  }
  return pages;
}

// The stand-in graph the other tests run on, and the trained net that the
// development models directory holds by default.
struct Model {
  const char* name;
  const char* file;
  bool stand_in;
};

const Model kModels[] = {{"standin", KYV_SEGNET_FILE, true}, {"trained", KYV_SEGNET_TRAINED_FILE, false}};

struct Case {
  SamplePage page;
  Model model;
};

std::vector<Case> cases() {
  std::vector<Case> out;
  for (const Model& m : kModels)
    for (const SamplePage& p : sample_pages(m.stand_in)) out.push_back({p, m});
  return out;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.page.file << " (" << c.model.name << ")"; }

class SamplePageStaves : public testing::TestWithParam<Case> {};

TEST_P(SamplePageStaves, AreFoundInOrderAndGroupedIntoTheirSystems) {
  const SamplePage& sample = GetParam().page;
  const std::string path = std::string(KYV_SOURCE_DIR) + "/samples/" + sample.file;
  kyv::survey::SegmentedPage segmented = kyv::survey::segment_page(path, GetParam().model.file);
  const kyv::Array2<std::uint8_t> connectors = segmented.layers.connectors;
  const kyv::Array2<std::uint8_t> staff_lines = segmented.layers.staff;
  const kyv::survey::PageStaves found = kyv::survey::staves_of(std::move(segmented));
  const auto& page = found.prepared;

  ASSERT_EQ(found.staffs.size(), sample.staves.size());
  for (std::size_t i = 0; i < sample.staves.size(); ++i) {
    SCOPED_TRACE("staff " + std::to_string(i + 1));
    const auto& got = found.staffs[i];
    const ExpectedStaff& want = sample.staves[i];
    ASSERT_EQ(got.kind, want.kind);
    if (want.kind == StaffKind::one_line) {
      EXPECT_NEAR(kyv::survey::source_row(page, got.printed_line_y()), want.top, kRowTolerance);
      continue;
    }
    EXPECT_NEAR(kyv::survey::source_row(page, got.min_y), want.top, kRowTolerance);
    EXPECT_NEAR(kyv::survey::source_row(page, got.max_y), want.bottom, kRowTolerance);
    EXPECT_NEAR(got.unit / page.scale_y, sample.gap, 0.1 * sample.gap);
  }

  // Step 9 on Step 7's staves, with the page (Step 8's notes are not needed
  // to group them).
  const kyv::staff::SystemsFound systems = kyv::staff::group_staffs_into_systems(
      found.staffs, connectors, staff_lines, {}, &page.resized, kyv::staff::StaffSwitches{}, {});
  // A staff of a system holds the page staves within its rows: a pair the
  // pair ladder fused into one staff holds both.
  auto holds = [&](const kyv::staff::Staff& s, std::size_t i) {
    return found.staffs[i].min_x == s.min_x && found.staffs[i].min_y >= s.min_y && found.staffs[i].max_y <= s.max_y;
  };
  std::vector<std::vector<std::size_t>> grouped;
  for (const kyv::staff::MultiStaff& system : systems.systems) {
    std::vector<std::size_t> members;
    for (const kyv::staff::Staff& s : system.staves)
      for (std::size_t i = 0; i < found.staffs.size(); ++i)
        if (holds(s, i)) members.push_back(i);
    grouped.push_back(members);
  }
  EXPECT_EQ(grouped, sample.systems);

  // The pair record holds the five-line staves of every system.
  std::vector<std::size_t> five_line;
  for (const auto& system : sample.systems) {
    std::size_t n = 0;
    for (std::size_t i : system) n += sample.staves[i].kind == StaffKind::five_line ? 1 : 0;
    five_line.push_back(n);
  }
  std::vector<std::size_t> facts;
  for (const auto& system : systems.pair_reading.systems) facts.push_back(system.size());
  EXPECT_EQ(facts, five_line);

  std::vector<kyv::staff::MultiStaff> read = systems.systems;
  if (sample.box_over_left_edge && GetParam().model.stand_in) {
    for (kyv::staff::MultiStaff& system : read) {
      float left = system.staves.front().min_x;
      for (const kyv::staff::Staff& s : system.staves) left = std::min(left, s.min_x);
      const float u = system.staves.front().unit;
      const float top = system.staves.front().min_y, bottom = system.staves.back().max_y;
      system.connectors = {kyv::geometry::RotatedBoundingBox::create(kyv::Point{left - 0.5f * u, (top + bottom) / 2.0f},
                                                                     {u, bottom - top + 2.0f * u}, 0.0f)};
      for (kyv::staff::Staff& s : system.staves) s.connector_kind = ConnectorKind::none;
    }
    kyv::staff::read_connectors(page.resized, read, kyv::staff::StaffSwitches{}, nullptr);
  }
  std::vector<ConnectorKind> kinds;
  for (const kyv::staff::MultiStaff& system : read)
    for (const kyv::staff::Staff& s : system.staves)
      for (std::size_t i = 0; i < found.staffs.size(); ++i)
        if (holds(s, i)) kinds.push_back(s.connector_kind);
  EXPECT_EQ(kinds, sample.connectors);
}

INSTANTIATE_TEST_SUITE_P(Samples, SamplePageStaves, testing::ValuesIn(cases()),
                         [](const testing::TestParamInfo<Case>& info) {
                           std::string name = info.param.page.file;
                           name = name.substr(0, name.find('.')) + "_" + info.param.model.name;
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
    kyv::survey::find_page_staves(path, KYV_SEGNET_FILE);
    FAIL() << "a blank page gave staves";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "No staffs detected in image");
  }
}

}  // namespace
