// One sample page through the development models: every step runs, the
// progress kinds come in order, and the page comes back as MusicXML.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support.hpp"

namespace {

using kyv::interface::testing::ScratchDir;
using kyv::interface::testing::Text;

std::vector<std::pair<int, std::pair<int, int>>> reports;

void record(int kind, int done, int total, void*) { reports.push_back({kind, {done, total}}); }

TEST(RealPage, RunsThroughEveryStepToMusicXml) {
  ScratchDir dir;
  const std::string symbols = dir / "symbols.txt";
  const std::string options = R"({"diagnostic_options":{"step10":{"dump_symbols":")" + symbols + R"("}}})";
  ASSERT_EQ(chorvale_kyv_set_run_options(options.c_str()), 0);
  chorvale_kyv_set_progress_callback(record, nullptr);
  Text error;
  int no_staffs = 7;
  Text xml(chorvale_kyv_recognize_image(KYV_SAMPLE_PAGE, KYV_DEV_MODELS, error.slot(), &no_staffs));
  chorvale_kyv_set_progress_callback(nullptr, nullptr);
  EXPECT_THAT(xml.str(), ::testing::HasSubstr("<score-partwise")) << error.str();
  EXPECT_EQ(no_staffs, 0);

  // 1, 2, 3 once each, then Step 10 from 0 of 0 to all staves done, then
  // the page done.
  ASSERT_GE(reports.size(), 6u);
  EXPECT_EQ(reports.back(), (std::pair{5, std::pair{1, 1}}));
  reports.pop_back();
  EXPECT_EQ(reports[0], (std::pair{1, std::pair{1, 1}}));
  EXPECT_EQ(reports[1], (std::pair{2, std::pair{1, 1}}));
  EXPECT_EQ(reports[2], (std::pair{3, std::pair{1, 1}}));
  EXPECT_EQ(reports[3], (std::pair{4, std::pair{0, 0}}));
  const auto& last = reports.back();
  EXPECT_EQ(last.first, 4);
  EXPECT_GT(last.second.second, 0);
  EXPECT_EQ(last.second.first, last.second.second);
  for (std::size_t i = 3; i < reports.size(); ++i) EXPECT_EQ(reports[i].first, 4);

  // The symbols file holds one line per decoded staff, each with symbols.
  std::ifstream in(symbols);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_THAT(text.str(), ::testing::HasSubstr("staff 0: "));
  EXPECT_THAT(text.str(), ::testing::HasSubstr("staff " + std::to_string(last.second.second - 1) + ": "));
}

}  // namespace
