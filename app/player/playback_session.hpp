#pragma once
// What the player needs before its page opens: the process's one claim of
// the sound for playback, and the tempo and transposition a piece's new
// state document starts with. Main actor only.

#include <cstdint>

#include "platform/audio.hpp"
#include "platform/settings_store.hpp"
#include "player/player_logs.hpp"

namespace chorvale::player {

struct PlayerDefaults {
  double tempo = 1.0;          // in steps of 0.05, from 0.4 to 1.2
  std::int64_t transpose = 0;  // -6 to 6

  bool operator==(const PlayerDefaults&) const = default;

  // From the JSON data {"tempo", "transpose"} under "player-defaults", which
  // the application only reads; tempo 1.0 and transpose 0 when nothing
  // readable is stored.
  static PlayerDefaults load(const platform::SettingsStore& settings);
};

inline constexpr const char* kPlayerDefaultsKey = "player-defaults";

// The first call of the process (or the first after clearPlaybackClaim)
// sets the session to playback, default mode, no options, activates it and
// writes "audio session: playback claimed" to "perf.log", whatever the two
// calls answered. Later calls do nothing.
void claimPlaybackSession(platform::AudioSession& session, const PlayerLogs& logs);
// The player screen leaves: the next claim is made again.
void clearPlaybackClaim();
bool playbackClaimed();

}  // namespace chorvale::player
