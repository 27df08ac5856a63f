// The second reading of short dotted part labels that name no part.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "pipeline/page_text/reading/label_reread.hpp"

namespace kyv::pipeline::page_text {
namespace {

// One staff: top 200, bottom 240, left edge 300, unit 10.
const std::vector<StaffGeom> kStaff = {{200, 240, 300, 1800, 10}};
const std::vector<std::string> kCharset = {"", "S", "A", "T", "B", ".", "1", "2", "l", "3"};

// One time step per map: the named classes get their probabilities, the
// blank the rest.
RecOutput output_of(const std::vector<std::map<std::string, float>>& steps) {
  RecOutput out;
  out.steps = steps.size();
  out.classes = kCharset.size();
  for (const auto& step : steps) {
    std::vector<float> row(kCharset.size(), 0.0f);
    float rest = 1.0f;
    for (const auto& [glyph, p] : step)
      for (std::size_t k = 1; k < kCharset.size(); ++k)
        if (kCharset[k] == glyph) {
          row[k] = p;
          rest -= p;
        }
    row[0] = rest;
    out.probabilities.insert(out.probabilities.end(), row.begin(), row.end());
  }
  return out;
}

TEST(LabelReread, FormsOfTheSingerRows) {
  EXPECT_EQ(label_forms(),
            (std::vector<std::string>{"S.", "S.1", "S.2", "A.", "A.1", "A.2", "T.", "T.1", "T.2", "B.", "B.1", "B.2"}));
}

TEST(LabelReread, WhichReadingsAreReread) {
  struct Case {
    const char* text;
    double conf;
    bool wanted;
  };
  // Beside the staff's left edge.
  const std::vector<Case> cases = {
      {"Sl.", 0.8, true},    {"T3.", 0.8, true}, {" Sl.\t", 0.8, true}, {"S.", 0.8, false},  // already names a part
      {"S.1.2", 0.8, false},                                                                 // five bytes
      {"5.", 0.8, false},                                                                    // no letter
      {"Sx", 0.8, false},                                                                    // no full stop
      {"Sl.", 0.7, false},                                                                   // too unsure
      {"Xyz.", 0.9, false},  // two edits from every form
  };
  for (const Case& c : cases)
    EXPECT_EQ(label_reread_wanted(c.text, true, kStaff, c.conf, 250, 290, 220), c.wanted) << c.text;
  // At the left edge but not beside: only the head-label test places it.
  EXPECT_FALSE(label_reread_wanted("Sl.", false, kStaff, 0.8, 250, 290, 220));
  EXPECT_TRUE(label_reread_wanted("Sl.", false, kStaff, 0.8, 305, 340, 185));
  // Far from the staff.
  EXPECT_FALSE(label_reread_wanted("Sl.", true, kStaff, 0.8, 250, 290, 600));
}

TEST(LabelReread, RecogniserChoosesAmongTheForms) {
  const auto reread = [&](const char* text, const std::optional<RecOutput>& output, bool enabled = true) {
    bool ran = false;
    const RecogniseAgain again = [&]() -> std::optional<RecOutput> {
      ran = true;
      return output;
    };
    const auto result = reread_label(enabled, text, true, kStaff, kCharset, again, 0.8, 250, 290, 220);
    return std::make_pair(result, ran);
  };
  const RecOutput s_dot = output_of({{{"S", 0.95f}}, {}, {{".", 0.95f}}, {}});
  const auto [sure, ran] = reread("Sl.", s_dot);
  EXPECT_TRUE(ran);
  ASSERT_TRUE(sure);
  EXPECT_EQ(sure->text, "S.");
  EXPECT_GT(sure->share, 0.9);
  EXPECT_LT(sure->ll, 0.0);

  const RecOutput t_dot = output_of({{{"T", 0.9f}}, {{".", 0.9f}}, {}});
  EXPECT_EQ(reread("T3.", t_dot).first.value().text, "T.");

  // S.1 and S.2 near half the sum each: the first reading stays.
  const RecOutput tie = output_of({{{"S", 0.95f}}, {{".", 0.95f}}, {{"1", 0.48f}, {"2", 0.48f}}});
  EXPECT_EQ(reread("Sl.", tie).first, std::nullopt);

  // Nothing to read again, no recogniser, or a reading that is not wanted.
  EXPECT_EQ(reread("Sl.", std::nullopt).first, std::nullopt);
  EXPECT_EQ(reread("Sl.", s_dot, false), std::make_pair(std::optional<LabelReread>{}, false));
  EXPECT_EQ(reread("S.", s_dot), std::make_pair(std::optional<LabelReread>{}, false));
}

}  // namespace
}  // namespace kyv::pipeline::page_text
