// The thresholds document's values, and what its table reader refuses.

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "musicxml/base/thresholds.hpp"

namespace kyv::musicxml {
namespace thresholds_test {
namespace {

using nlohmann::json;
using ::testing::HasSubstr;

TEST(MusicxmlThresholds, HoldTheDocumentsValues) {
  // The values are matched by position, so reordering the struct's fields breaks this line even
  // when the document is unchanged.
  EXPECT_EQ(divisi_thresholds(), (DivisiThresholds{24, 30, 60, 5, 100, 25, 50, 100, 7, 4, 70}));
  EXPECT_EQ(choir_thresholds().three_min_onsets, 24u);
  EXPECT_EQ(merge_thresholds(), (MergeThresholds{12, 2, 100, 2, 2}));
  EXPECT_EQ(bar_signs_thresholds().repeat_columns, 2u);
  // Signedness needs a check of the type itself, since a comparison of small positive values
  // passes either way.
  static_assert(std::is_signed_v<decltype(DivisiThresholds::wide_steps)>);
  EXPECT_EQ(read_all_thresholds(), (std::vector<std::string>{"divisi", "choir", "merge", "bar_signs"}));
  // Reads one character past size(): the text must end in a terminator that its length does not
  // count.
  EXPECT_EQ(kMusicxmlThresholdsJson.data()[kMusicxmlThresholdsJson.size()], '\0');
}

// Parses anew on each call, so a test can alter its copy without touching the next one.
json document() { return json::parse(thresholds_json()); }

// Takes a plain function pointer, so the lambdas passed in must not capture anything.
std::string failure_of(void (*read)(const json&), const json& doc) {
  try {
    read(doc);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

TEST(MusicxmlThresholds, RefuseATableThatDiffersFromItsReader) {
  json extra = document();
  // The extra entry has a value and descriptive fields like a real one, so it is the count, six
  // against five, that gets refused.
  extra["merge"]["constants"]["spare"] = {{"value", 1}, {"unit", "count"}, {"what", "x"}, {"adr", "0001"}};
  EXPECT_EQ(failure_of([](const json& d) { (void)read_merge_table(d); }, extra),
            "config/domain/musicxml-thresholds.json: merge carries 6 numbers and its reader reads 5");
  // The other tables of the same document still read.
  EXPECT_EQ(read_choir_table(extra).three_min_onsets, 24u);

  json missing = document();
  // Four entries remain, yet the message names the missing key and not the count.
  missing["merge"]["constants"].erase("least_block");
  EXPECT_EQ(failure_of([](const json& d) { (void)read_merge_table(d); }, missing),
            "config/domain/musicxml-thresholds.json has no merge.constants.least_block");

  json no_value = document();
  // The entry itself stays, so the count is still five; an entry without its value is reported
  // just like an absent one.
  no_value["merge"]["constants"]["least_block"].erase("value");
  EXPECT_EQ(failure_of([](const json& d) { (void)read_merge_table(d); }, no_value),
            "config/domain/musicxml-thresholds.json has no merge.constants.least_block");

  json no_table = document();
  // With the whole table gone, the message names the constants object, not a single number.
  no_table.erase("bar_signs");
  EXPECT_EQ(failure_of([](const json& d) { (void)read_bar_signs_table(d); }, no_table),
            "config/domain/musicxml-thresholds.json has no bar_signs.constants object");
}

TEST(MusicxmlThresholds, SignedReadsCutFractionsAndRefuseBooleans) {
  json doc = document();
  // The fraction is cut, not rounded: 12.9 reads as 12, where rounding would give 13.
  doc["merge"]["constants"]["clef_mismatch_cost"]["value"] = 12.9;
  EXPECT_EQ(read_merge_table(doc).clef_mismatch_cost, 12);
  doc["merge"]["constants"]["clef_mismatch_cost"]["value"] = true;
  // Only part of the text is matched because the JSON library puts its own error prefix in front
  // of it.
  EXPECT_THAT(failure_of([](const json& d) { (void)read_merge_table(d); }, doc),
              HasSubstr("type must be number, but is boolean"));
}

}  // namespace
}  // namespace thresholds_test
}  // namespace kyv::musicxml
