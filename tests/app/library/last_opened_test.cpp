// The last-opened record: how long ago it reads, how it is stored and what
// stored values it refuses.

#include <gtest/gtest.h>

#include "library/last_opened.hpp"
#include "platform/fake/fakes.hpp"

namespace chorvale::library {
namespace {

// The stored clock counts seconds from 2001-01-01 00:00 UTC: the 8400 days from there to 2024,
// times 86400, make 725760000.
constexpr double kNow = 725760000;  // 2024-01-01 00:00:00 UTC

TEST(LastOpened, RelativeText) {
  struct Case {
    double secondsAgo;
    const char* text;
  };
  // The rows sit in pairs on each side of a limit, and ages are rounded down: 179 seconds are
  // still 2 minutes. "yesterday" goes by elapsed time, 24 up to 48 hours, and not by the calendar:
  // 30 hours before this midnight is 18:00 on 30 December, two dates back, and still reads
  // "yesterday".
  std::vector<Case> cases = {
      {0, "just now"},
      {119, "just now"},
      {120, "2 minutes ago"},
      {179, "2 minutes ago"},
      {59 * 60 + 59, "59 minutes ago"},
      {60 * 60, "an hour ago"},
      {119 * 60, "an hour ago"},
      {120 * 60, "2 hours ago"},
      {1439 * 60, "23 hours ago"},
      {1440 * 60, "yesterday"},
      {30 * 3600, "yesterday"},
      {2879 * 60, "yesterday"},
      {2880 * 60, "2 days ago"},
      {10079 * 60, "6 days ago"},
      // 10080 minutes before 2024-01-01 00:00 UTC: 25 December 2023.
      {10080 * 60, "on 25 December"},
      {-3600, "just now"},  // the clock was set back
      // Minutes beyond 64 bits, either way.
      {1e300, "long ago"},
      {-1e300, "long ago"},
      // A date the clock cannot reach: the year 1000 or so.
      {3.1e10, "long ago"},
  };
  for (const auto& c : cases) EXPECT_EQ(relativeOpenedText(kNow - c.secondsAgo, kNow, "UTC"), c.text) << c.secondsAgo;
  // The day in the time zone given: 3 March 2024, 23:30 UTC is 4 March in Tokyo.
  double march3 = kNow + (31 + 29 + 2) * 86400.0 + 23.5 * 3600;
  // 1 January plus 62 days is 3 March, since January and February 2024 have 60. Tokyo is nine
  // hours ahead, so 23:30 UTC is 08:30 there on the next day. Reading it 30 days later takes the
  // text past the week in which days are counted.
  EXPECT_EQ(relativeOpenedText(march3, march3 + 30 * 86400, "UTC"), "on 3 March");
  EXPECT_EQ(relativeOpenedText(march3, march3 + 30 * 86400, "Asia/Tokyo"), "on 4 March");
}

TEST(LastOpened, ReadsOnlyWholeRecords) {
  struct Case {
    const char* name;
    std::optional<platform::Value> stored;
    std::optional<LastOpened> read;
  };
  auto bytes = [](std::string text) { return platform::Value(platform::Bytes(text.begin(), text.end())); };
  LastOpened ave{"Ave.musicxml", "Ave", 725760000.5};
  // The "not data" row holds a complete record, refused because it is stored as a string and not
  // as bytes. 1e300 is odd but fits a double and is kept; 1e400 does not fit, so the whole record
  // is refused.
  std::vector<Case> cases = {
      {"nothing stored", std::nullopt, std::nullopt},
      {"not data", platform::Value(std::string(R"({"key":"a","title":"b","at":1})")), std::nullopt},
      {"not JSON", bytes("last time: Ave"), std::nullopt},
      {"not an object", bytes("[1, 2]"), std::nullopt},
      {"no title", bytes(R"({"key":"Ave.musicxml","at":725760000.5})"), std::nullopt},
      {"no key", bytes(R"({"title":"Ave","at":725760000.5})"), std::nullopt},
      {"no time", bytes(R"({"key":"Ave.musicxml","title":"Ave"})"), std::nullopt},
      {"members in another order", bytes(R"({"title":"Ave","at":725760000.5,"key":"Ave.musicxml"})"), ave},
      {"a whole-number time", bytes(R"({"at":725760000,"key":"Ave.musicxml","title":"Ave"})"),
       LastOpened{"Ave.musicxml", "Ave", 725760000}},
      {"time as text", bytes(R"({"at":"725760000","key":"Ave.musicxml","title":"Ave"})"), std::nullopt},
      {"a huge time", bytes(R"({"at":1e300,"key":"Ave.musicxml","title":"Ave"})"),
       LastOpened{"Ave.musicxml", "Ave", 1e300}},
      {"a time beyond a double", bytes(R"({"at":1e400,"key":"Ave.musicxml","title":"Ave"})"), std::nullopt},
  };
  for (const auto& c : cases) {
    platform::fake::FakeSettingsStore settings;
    // Each row has a fresh store, so "nothing stored" really finds the key absent.
    if (c.stored) settings.set(LastOpened::kSettingsKey, *c.stored);
    EXPECT_EQ(LastOpened::load(settings), c.read) << c.name;
  }
}

TEST(LastOpened, StoresCompactJsonAndKeepsTheLastWrite) {
  platform::fake::FakeSettingsStore settings;
  // The inner parentheses keep the commas between the braces from splitting the macro's argument.
  ASSERT_TRUE((LastOpened{"Mass/01.musicxml", "Kyrie", 725760000.25}.save(settings)));
  ASSERT_TRUE((LastOpened{"Ave.musicxml", "Ave", 725760100}.save(settings)));
  auto data = settings.data(LastOpened::kSettingsKey);
  ASSERT_TRUE(data);
  // The exact text is pinned: members in alphabetical order, no spaces, and a whole-number time
  // written with ".0".
  EXPECT_EQ(std::string(data->begin(), data->end()), R"({"at":725760100.0,"key":"Ave.musicxml","title":"Ave"})");
  EXPECT_EQ(LastOpened::load(settings), (LastOpened{"Ave.musicxml", "Ave", 725760100}));
  // 2024-01-01 00:00:00 UTC is 725760000 on the stored clock.
  auto newYear = catalogue::Date(std::chrono::sys_days(std::chrono::year(2024) / 1 / 1));
  EXPECT_DOUBLE_EQ(LastOpened::referenceSeconds(newYear), 725760000);
}

}  // namespace
}  // namespace chorvale::library
