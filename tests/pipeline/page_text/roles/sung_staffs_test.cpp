// Which voice parts of a page are sung, from the lyric crops under their
// staves, the staff before them and fused staff pairs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pipeline/page_text/roles/sung_staffs.hpp"
#include "text_fixtures.hpp"

namespace kyv::pipeline::page_text {
namespace {

constexpr double kTop = 200.0, kGap = 150.0, kUnit = 12.0;

std::vector<StaffGeom> page_staves(std::size_t n) {
  std::vector<StaffGeom> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back({kTop + kGap * k, kTop + kGap * k + 4 * kUnit, 100, 1800, kUnit});
  return out;
}

// `counts[k]` lyric crops under page staff k.
PageTextResult crops(const std::vector<std::size_t>& counts, TextRole role = TextRole::lyric) {
  PageTextResult r;
  for (std::size_t k = 0; k < counts.size(); ++k)
    for (std::size_t i = 0; i < counts[k]; ++i) {
      StaffToken t = fixtures::crop_at(k, 200.0 + 100 * i, kTop + kGap * k + 70, "la");
      t.role = role;
      r.staffs.push_back(t);
    }
  return r;
}

// One system of n plain staves at the page staves' tops; track t on staff t.
std::vector<std::vector<DetectedStaff>> one_system(std::size_t n) {
  std::vector<DetectedStaff> system;
  for (std::size_t k = 0; k < n; ++k) system.push_back({kTop + kGap * k, false});
  return {system};
}

std::vector<std::vector<TrackItem>> track_per_staff(std::size_t n) {
  std::vector<std::vector<TrackItem>> out;
  for (std::size_t k = 0; k < n; ++k) out.push_back({{k, true}});
  return out;
}

constexpr SungVerdict kNone{}, kOwn{true, false, false}, kOwnAbove{true, true, false}, kAbove{false, true, false},
    kFused{false, false, true};

TEST(SungStaffs, VerdictsPerTrackCount) {
  struct Case {
    const char* what;
    std::vector<std::size_t> counts;
    std::vector<SungVerdict> expected;
  };
  const std::vector<Case> cases = {
      {"four tracks, six crops each", {6, 6, 6, 6}, {kOwn, kOwnAbove, kOwnAbove, kOwnAbove}},
      {"five tracks: the fifth is past the vocal count",
       {6, 6, 6, 6, 6},
       {kOwn, kOwnAbove, kOwnAbove, kOwnAbove, kNone}},
      {"three tracks: only the first is judged", {6, 6, 6}, {kOwn, kNone, kNone}},
      {"bass words printed under the tenor only", {0, 0, 3, 0}, {kNone, kNone, kOwn, kAbove}},
      {"two crops are too few", {2, 2, 2, 2}, {kNone, kNone, kNone, kNone}},
  };
  for (const Case& c : cases) {
    const std::size_t n = c.counts.size();
    EXPECT_EQ(sung_staffs({}, crops(c.counts), page_staves(n), one_system(n), track_per_staff(n)), c.expected)
        << c.what;
  }
}

TEST(SungStaffs, OnlyLyricCropsOfMatchedStavesCount) {
  // Dynamics are no words.
  EXPECT_EQ(sung_staffs({}, crops({6, 6, 6, 6}, TextRole::dynamic), page_staves(4), one_system(4), track_per_staff(4)),
            std::vector<SungVerdict>(4, kNone));
  // Every detected staff 20 px off the page staves (unit 12) matches none.
  auto shifted = one_system(4);
  for (DetectedStaff& s : shifted[0]) s.y += 20;
  EXPECT_EQ(sung_staffs({}, crops({6, 6, 6, 6}), page_staves(4), shifted, track_per_staff(4)),
            std::vector<SungVerdict>(4, kNone));
  // Without page staves nothing matches; absent items and staves past the list are skipped.
  EXPECT_EQ(sung_staffs({}, crops({6, 6, 6, 6}), {}, one_system(4), track_per_staff(4)),
            std::vector<SungVerdict>(4, kNone));
  const std::vector<std::vector<TrackItem>> odd = {{{0, false}, {9, true}}, {{1, true}}};
  EXPECT_EQ(sung_staffs({}, crops({6, 6}), page_staves(2), one_system(2), odd),
            (std::vector<SungVerdict>{kNone, kOwnAbove}));
}

TEST(SungStaffs, FusedPairCountsBothPageStaves) {
  // Detected: a fused staff for page staves 0 and 1, then page staves 2 and 3.
  const std::vector<std::vector<DetectedStaff>> systems = {
      {{kTop, true}, {kTop + 2 * kGap, false}, {kTop + 3 * kGap, false}}};
  // Track 0 stands on the pair and on a staff with many crops: only the pair decides.
  const std::vector<std::vector<TrackItem>> tracks = {{{0, true}, {1, true}}, {{2, true}}};
  EXPECT_EQ(sung_staffs({}, crops({2, 1, 9, 0}), page_staves(4), systems, tracks),
            (std::vector<SungVerdict>{kFused, kAbove}));
  EXPECT_EQ(sung_staffs({}, crops({2, 0, 9, 0}), page_staves(4), systems, tracks),
            (std::vector<SungVerdict>{kNone, kAbove}));
}

TEST(SungStaffs, DiagnosticLinePerJudgedTrack) {
  config::PageTextDiagnostics diagnostics;
  diagnostics.sung_debug = true;
  ::testing::internal::CaptureStderr();
  sung_staffs(diagnostics, crops({6, 0, 6, 6, 6}), page_staves(5), one_system(5), track_per_staff(5));
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "sung: part 0 crops 6 above 0 pair 0 baseline 4 -> own true above false fused false\n"
            "sung: part 1 crops 0 above 6 pair 0 baseline 4 -> own false above true fused false\n"
            "sung: part 2 crops 6 above 0 pair 0 baseline 4 -> own true above false fused false\n"
            "sung: part 3 crops 6 above 6 pair 0 baseline 4 -> own true above true fused false\n");
  ::testing::internal::CaptureStderr();
  sung_staffs({}, crops({6, 6, 6, 6}), page_staves(4), one_system(4), track_per_staff(4));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace kyv::pipeline::page_text
