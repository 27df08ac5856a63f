/*
 * Converts the last-opened record to and from JSON in the settings, and turns the age of an
 * opening into a phrase. Times are seconds from the 2001 reference throughout, and become clock
 * times only when a date has to be written out.
 */
#include "library/last_opened.hpp"

#include <cmath>
#include <cstdint>

#include <nlohmann/json.hpp>

#include "platform/json.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::library {

namespace {

// The clock counts nanoseconds in 64 bits: about 292 years either side of
// 1970. Dates beyond a safe margin inside that are not turned into times.
constexpr double kClockReach = 9.0e9;  // seconds

}  // namespace

// A Unix time of 978307260 gives 60, one minute into 2001; earlier times come out negative.
double LastOpened::referenceSeconds(catalogue::Date time) {
  auto unix = std::chrono::duration<double>(time.time_since_epoch()).count();
  return unix - kReferenceToUnix;
}

LastOpened LastOpened::opening(const catalogue::ScoreItem& item, catalogue::Date now) {
  return {item.fileName, item.title, referenceSeconds(now)};
}

std::optional<LastOpened> LastOpened::load(const platform::SettingsStore& settings) {
  auto bytes = settings.data(kSettingsKey);
  if (!bytes) return std::nullopt;
  // With exceptions turned off, broken text yields a discarded value, which the next line tests
  // for.
  auto json = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return std::nullopt;
  auto key = json.find("key"), title = json.find("title"), at = json.find("at");
  if (key == json.end() || title == json.end() || at == json.end()) return std::nullopt;
  if (!key->is_string() || !title->is_string() || !at->is_number()) return std::nullopt;
  double seconds = at->get<double>();
  if (!std::isfinite(seconds)) return std::nullopt;
  return LastOpened{key->get<std::string>(), title->get<std::string>(), seconds};
}

bool LastOpened::save(platform::SettingsStore& settings) const {
  nlohmann::json json{{"key", key}, {"title", title}, {"at", at}};
  auto text = platform::writeJson(json, platform::kCompactJson);
  return settings.set(kSettingsKey, platform::Bytes(text.begin(), text.end()));
}

// Works in whole minutes, cut toward zero: 119 is "an hour ago", 150 is "2 hours ago", 1440 is
// "yesterday", 2880 is "2 days ago", and from 10080, seven days, the date is written.
std::string relativeOpenedText(double at, double now, std::string_view timeZone) {
  double minutes = std::trunc((now - at) / 60);
  // 2^63: the first value a signed 64-bit integer cannot hold.
  constexpr double kLimit = 9223372036854775808.0;
  // Converting a double outside the integer's range is undefined, so this must come before the
  // cast. The lower bound itself fits, hence `<` there and `>=` above.
  if (!std::isfinite(minutes) || minutes >= kLimit || minutes < -kLimit) return "long ago";
  auto m = static_cast<std::int64_t>(minutes);
  // An opening that lies in the future, as after the clock was set back, gives negative minutes
  // and lands here too.
  if (m < 2) return "just now";
  if (m <= 59) return std::to_string(m) + " minutes ago";
  if (m <= 119) return "an hour ago";
  if (m <= 1439) return std::to_string(m / 60) + " hours ago";
  if (m <= 2879) return "yesterday";
  if (m <= 10079) return std::to_string(m / 1440) + " days ago";
  double unix = at + LastOpened::kReferenceToUnix;
  // 9.0e9 seconds is about 285 years, inside the clock's reach; beyond that the cast to clock
  // ticks could overflow.
  if (!(std::abs(unix) < kClockReach)) return "long ago";
  auto time =
      catalogue::Date(std::chrono::duration_cast<catalogue::Date::duration>(std::chrono::duration<double>(unix)));
  return "on " + dayMonthText(time, timeZone);
}

std::string dayMonthText(catalogue::Date time, std::string_view timeZone) {
  return platform::text::formatDateFromTemplate(time, "en_GB", "d MMMM", timeZone);
}

}  // namespace chorvale::library
