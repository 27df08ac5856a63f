#pragma once
// The one piece last opened for singing, kept in the settings under
// "last-opened" as compact JSON {"at", "key", "title"}, and how long ago it
// was opened in a short English phrase. Each new opening replaces it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/score_item.hpp"
#include "platform/settings_store.hpp"

namespace chorvale::library {

struct LastOpened {
  std::string key;    // the piece's file name in "Catalog"
  std::string title;  // its title when it was opened
  // When it was opened: seconds since 2001-01-01 00:00:00 UTC (the stored
  // form), always finite.
  double at = 0;

  static constexpr std::string_view kSettingsKey = "last-opened";
  // Unix time is the stored time plus this.
  static constexpr double kReferenceToUnix = 978307200;

  static double referenceSeconds(catalogue::Date time);
  static LastOpened opening(const catalogue::ScoreItem& item, catalogue::Date now);

  // Nothing when the value is missing, is not data, is not a JSON object of
  // the three members, or holds a time that is not a finite number. A bad
  // value is left where it is.
  static std::optional<LastOpened> load(const platform::SettingsStore& settings);
  // Replaces the stored record; false when the settings could not be saved.
  bool save(platform::SettingsStore& settings) const;

  bool operator==(const LastOpened&) const = default;
};

// "just now", "5 minutes ago", "an hour ago", "3 hours ago", "yesterday",
// "2 days ago", or "on 3 March" from a week on; both times in seconds since
// 2001. A difference of minutes beyond 64 bits (only a damaged record gives
// one), or a date too far off to write, reads "long ago". `timeZone` is an
// Olson name, empty for the process's own.
std::string relativeOpenedText(double at, double now, std::string_view timeZone = {});

// The day of the month and the month's English name, "3 March", in the
// time zone.
std::string dayMonthText(catalogue::Date time, std::string_view timeZone = {});

}  // namespace chorvale::library
