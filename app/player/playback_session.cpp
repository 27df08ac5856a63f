/*
 * Puts the audio session into playback once per process, guarded by a plain flag without a lock,
 * and reads the stored tempo and transposition. Clearing the flag only allows another claim; it
 * leaves the session as it is.
 */
#include "player/playback_session.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace chorvale::player {

namespace {

bool claimed = false;

// A whole JSON number inside the 64-bit range.
std::optional<std::int64_t> wholeNumber(const nlohmann::json& v) {
  if (v.is_number_integer()) {
    // A larger unsigned value would wrap to a negative one in the conversion below.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return v.get<std::int64_t>();
  }
  if (v.is_number_float()) {
    double d = v.get<double>();
    // The upper bound is exclusive because 2^63 is itself a double but does not fit the result.
    // 3.0 gives 3; 2.5 gives nothing.
    if (std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
      return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

}  // namespace

PlayerDefaults PlayerDefaults::load(const platform::SettingsStore& settings) {
  auto data = settings.data(kPlayerDefaultsKey);
  if (!data) return {};
  auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
  if (!json.is_object()) return {};
  auto tempo = json.find("tempo");
  auto transpose = json.find("transpose");
  // Both values must be usable, or both fall back to their defaults.
  if (tempo == json.end() || !tempo->is_number() || transpose == json.end()) return {};
  auto steps = wholeNumber(*transpose);
  if (!steps) return {};
  PlayerDefaults out;
  // Rounds to the nearest 5 percent: 0.87 becomes 87, then 17.4 steps, then 17, so 85 and a tempo
  // of 0.85. Limits apply after rounding.
  double p = std::round(tempo->get<double>() * 100 / 5) * 5;
  if (!(p >= 40))
    out.tempo = 0.4;
  else if (p >= 120)
    out.tempo = 1.2;
  else
    out.tempo = p / 100;
  out.transpose = std::clamp<std::int64_t>(*steps, -6, 6);
  return out;
}

void claimPlaybackSession(platform::AudioSession& session, const PlayerLogs& logs) {
  if (claimed) return;
  claimed = true;
  session.setCategory(platform::AudioCategory::playback, platform::AudioMode::standard, 0);
  session.setActive(true);
  logs.perf("audio session: playback claimed");
}

void clearPlaybackClaim() { claimed = false; }

bool playbackClaimed() { return claimed; }

}  // namespace chorvale::player
