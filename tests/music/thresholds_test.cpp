/*
 * Checks the numeric tables that the music code reads from an embedded JSON document, and the
 * errors raised when a table does not match its reader. The first test goes through the accessors,
 * which hand out the same object on repeated calls, and compares them with literal values. The
 * second edits copies of the parsed document and gives them straight to the table readers, so the
 * shared document stays as it was.
 */
#include "music/thresholds.hpp"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kyv::music {
namespace {

using ::testing::ElementsAre;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// Every table of the embedded document is loaded whole, with its count check,
// and no table stands in the document without a loader.
TEST(MusicThresholds, EmbeddedDocumentLoadsWhole) {
  const std::vector<std::string> loaded = load_all_thresholds();
  EXPECT_THAT(loaded, ElementsAre("voices", "cleanup", "voice_align", "senza"));
  std::set<std::string> tables;
  for (const auto& [key, value] : thresholds_document().items())
    if (key != "$comment") tables.insert(key);
  EXPECT_EQ(tables, std::set<std::string>(loaded.begin(), loaded.end()));

  const VoicesThresholds& v = voices_thresholds();
  EXPECT_EQ(&v, &voices_thresholds());
  EXPECT_EQ(v, (VoicesThresholds{-60, -50, 50, 100, 40, 10, 30, 15, 10, 5, 2}));
  EXPECT_EQ(cleanup_thresholds(), 5u);
  EXPECT_EQ(voice_align_thresholds(), (VoiceAlignThresholds{3, 4}));
  EXPECT_EQ(senza_thresholds(), 4u);
  EXPECT_EQ(&thresholds_document(), &thresholds_document());
  EXPECT_EQ(nlohmann::json::parse(kMusicThresholdsJson), thresholds_document());
}

TEST(MusicThresholds, BadTablesFailWithTheReadersTexts) {
  nlohmann::json extra = thresholds_document();
  // The reader takes a fixed number of constants, so one surplus entry makes 12 against 11 and is
  // refused instead of being passed over.
  extra["voices"]["constants"]["twelfth"] = {{"value", 1}, {"unit", "cost"}, {"what", "w"}};
  EXPECT_THAT([&] { read_voices_table(extra); },
              ThrowsMessage<std::logic_error>(
                  StrEq("config/domain/music-thresholds.json: voices carries 12 numbers and its reader reads 11")));

  nlohmann::json missing = thresholds_document();
  missing["cleanup"]["constants"].erase("lower_clef_window_chords");
  EXPECT_THAT([&] { read_cleanup_table(missing); },
              ThrowsMessage<std::logic_error>(
                  StrEq("config/domain/music-thresholds.json has no cleanup.constants.lower_clef_window_chords")));

  nlohmann::json no_table = thresholds_document();
  no_table.erase("voices");
  EXPECT_THAT(
      [&] { read_voices_table(no_table); },
      ThrowsMessage<std::logic_error>(StrEq("config/domain/music-thresholds.json has no voices.constants object")));

  nlohmann::json text_value = thresholds_document();
  // The key is present and the count is right, so the failure comes from the JSON library turning
  // a string into a number: a type_error, not the readers' logic_error.
  text_value["cleanup"]["constants"]["lower_clef_window_chords"]["value"] = "5";
  EXPECT_THROW(read_cleanup_table(text_value), nlohmann::json::type_error);
}

}  // namespace
}  // namespace kyv::music
