/*
 * Keeps the choice of piano and voice sound as JSON in the settings and turns it into query items
 * for the page address.
 */
#include "player/piano_sound.hpp"

#include <nlohmann/json.hpp>

#include "platform/json.hpp"

namespace chorvale::player {

PianoSound PianoSound::load(const platform::SettingsStore& settings) {
  auto data = settings.data(kPianoSoundKey);
  if (!data) return {};
  auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
  if (!json.is_object()) return {};
  // An absent optional flag leaves the member's default in place, but a value of the wrong kind
  // fails even then. One failure drops the whole record: {"recorded":false,"light":false,"ah":1}
  // gives the defaults, with recorded true.
  auto flag = [&](const char* key, bool required, bool& out) {
    auto it = json.find(key);
    if (it == json.end()) return !required;
    if (!it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
  };
  PianoSound sound;
  if (!flag("recorded", true, sound.recorded) || !flag("light", true, sound.light) ||
      !flag("vocal", false, sound.vocal) || !flag("ah", false, sound.ah)) {
    return {};
  }
  return sound;
}

void PianoSound::save(platform::SettingsStore& settings) const {
  nlohmann::json json{{"recorded", recorded}, {"light", light}, {"vocal", vocal}, {"ah", ah}};
  auto text = platform::writeJson(json, platform::kCompactJson);
  settings.set(kPianoSoundKey, platform::Bytes(text.begin(), text.end()));
}

std::vector<QueryPair> PianoSound::queryPairs() const {
  std::vector<QueryPair> pairs;
  // light counts only with the recorded piano, so recorded false with light true gives
  // sound=generated and no layers item.
  if (!recorded)
    pairs.emplace_back("sound", "generated");
  else if (light)
    pairs.emplace_back("layers", "2");
  if (vocal) {
    pairs.emplace_back("voices", "vocal");
    if (ah) pairs.emplace_back("vowels", "ah");
  }
  return pairs;
}

}  // namespace chorvale::player
