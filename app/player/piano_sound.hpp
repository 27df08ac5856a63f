#pragma once
// What the player page's music sounds like: the recorded or the generated
// piano, two loudness layers or four, the voice parts on the piano or sung,
// and sung on "ah" or on each syllable's vowel. Kept in the settings as
// JSON data under "piano-sound"; a player that opens reads it afresh.

#include <vector>

#include "platform/settings_store.hpp"
#include "player/page_address.hpp"

namespace chorvale::player {

struct PianoSound {
  bool recorded = true;  // false: the page's generated piano
  bool light = false;    // with recorded: two loudness layers instead of four
  bool vocal = true;     // the voice parts sung by recorded singers
  bool ah = true;        // with vocal: every note on "ah"

  bool operator==(const PianoSound&) const = default;

  // The stored choice; the default when nothing readable is stored
  // ("recorded" and "light" required, "vocal" and "ah" true when absent).
  static PianoSound load(const platform::SettingsStore& settings);
  // Replaces the stored data.
  void save(platform::SettingsStore& settings) const;
  // The page address's items: ("sound", "generated") or ("layers", "2"),
  // then ("voices", "vocal") and, only with it, ("vowels", "ah").
  std::vector<QueryPair> queryPairs() const;
};

inline constexpr const char* kPianoSoundKey = "piano-sound";

}  // namespace chorvale::player
