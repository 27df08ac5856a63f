/*
 * Finds the mp3 notes for a short preview in the resource folder and schedules them on the audio
 * device's clock. pianoURLs and choirURLs each give a list of paths from low to high; play opens
 * such a list, keeps the players and posts one fade for the whole group. The shared preview copies
 * its settings from a static when it is first asked for, so configureShared reaches it only when
 * called before that.
 */
#include "library/sound_preview.hpp"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

namespace chorvale::settings {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kChoirEnding = "a.mp3";

SoundPreview::Environment& sharedEnvironment() {
  static SoundPreview::Environment environment;
  return environment;
}

}  // namespace

SoundPreview::SoundPreview(Environment environment) : environment_(std::move(environment)) {}

SoundPreview& SoundPreview::shared() {
  static SoundPreview preview(sharedEnvironment());
  return preview;
}

void SoundPreview::configureShared(Environment environment) { sharedEnvironment() = std::move(environment); }

std::optional<std::int64_t> choirNoteNumber(std::string_view name, std::string_view prefix) {
  // The length test keeps prefix and ending from overlapping: with prefix "Sa", the name "Sa.mp3"
  // passes both text tests but has 6 characters where 7 are needed.
  if (name.size() < prefix.size() + kChoirEnding.size() || !name.starts_with(prefix) || !name.ends_with(kChoirEnding))
    return std::nullopt;
  std::string_view rest = name.substr(prefix.size(), name.size() - prefix.size() - kChoirEnding.size());
  if (rest.empty()) return std::nullopt;
  // from_chars takes a minus but no plus; a plus is a sign all the same.
  const bool plus = rest.front() == '+';
  if (plus) rest.remove_prefix(1);
  if (rest.empty() || (plus && rest.front() == '-')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  // from_chars stops at the first character that is no digit, so the end must be reached as well:
  // "S60a.mp3" with prefix "S" gives 60, "S60xa.mp3" gives nothing, and neither does a number too
  // large for 64 bits.
  if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
  return value;
}

// Takes the name without its ending. The error_code form of exists makes an unreadable path count
// as a missing file instead of throwing.
std::optional<fs::path> SoundPreview::resourceMP3(std::string_view folder, std::string_view name) const {
  if (!environment_.resourceFolder) return std::nullopt;
  fs::path file = *environment_.resourceFolder / "PlayerWeb" / std::string(folder) / (std::string(name) + ".mp3");
  std::error_code error;
  if (!fs::exists(file, error) || error) return std::nullopt;
  return file;
}

// A missing note is left out, so the list may be shorter than three or empty, and play spaces
// whatever remains evenly.
std::vector<fs::path> SoundPreview::pianoURLs() const {
  std::vector<fs::path> files;
  for (int note : {48, 60, 72})
    if (auto file = resourceMP3("piano", std::to_string(note) + "v8")) files.push_back(std::move(*file));
  return files;
}

std::vector<fs::path> SoundPreview::choirURLs(std::string_view prefix) const {
  if (!environment_.resourceFolder) return {};
  const fs::path folder = *environment_.resourceFolder / "PlayerWeb" / "choir";
  std::vector<std::pair<std::int64_t, std::string>> notes;
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return {};
  for (fs::directory_iterator end; entries != end; entries.increment(error)) {
    if (error) return {};
    std::string name = entries->path().filename().string();
    if (auto number = choirNoteNumber(name, prefix)) notes.emplace_back(*number, std::move(name));
  }
  // One number twice: the names decide, so the choice does not follow the
  // folder's listing order.
  std::sort(notes.begin(), notes.end());
  const std::size_t n = notes.size();
  if (n == 0) return {};
  // Five notes give m = 2 and the indexes 1, 2 and 3; two notes give m = 1 and both of them; a
  // single note gives m = 0 and stands alone.
  const std::size_t m = n / 2;
  std::vector<fs::path> files;
  if (m >= 1) files.push_back(folder / notes[m - 1].second);
  files.push_back(folder / notes[m].second);
  if (m + 1 < n) files.push_back(folder / notes[m + 1].second);
  return files;
}

void SoundPreview::play(const std::vector<fs::path>& files, double gap) {
  for (auto& player : players_) player->stop();
  std::vector<std::shared_ptr<platform::SoundPlayer>> fresh;
  if (environment_.audio)
    for (const auto& file : files)
      if (auto player = environment_.audio->openSound(file)) fresh.push_back(std::move(player));
  // Stored even when nothing opened, so players() never shows the stopped preview.
  players_ = fresh;
  if (fresh.empty()) return;
  auto& session = environment_.audio->session();
  session.setCategory(platform::AudioCategory::playback, platform::AudioMode::standard, 0);
  session.setActive(true);
  // The clock is read once for the group, so the time spent starting one player does not shift the
  // next. With a gap of 0.42 the notes start 0.05, 0.47 and 0.89 s after t0.
  const double t0 = fresh.front()->deviceCurrentTime();
  for (std::size_t i = 0; i < fresh.size(); ++i) {
    fresh[i]->setVolume(kVolume);
    fresh[i]->playAt(t0 + kLead + static_cast<double>(i) * gap);
  }
  if (!environment_.mainActor) return;
  // Three notes 0.42 apart wait 0.84 + 1.4 = 2.24 s, counted from now.
  const double wait = static_cast<double>(fresh.size() - 1) * gap + kFadeAfterLast;
  std::weak_ptr<int> alive = alive_;
  fade_ = environment_.mainActor->postAfter(platform::Seconds(wait), [this, alive, fresh] {
    // Must come before any use of players_: the timer may fire after this object is gone. The
    // captured copy of the list keeps the players themselves alive until then.
    if (alive.expired()) return;
    // A later preview has replaced this one: its players are not ours to fade.
    if (players_.empty() || players_.front() != fresh.front()) return;
    for (auto& player : fresh) player->setVolume(0, kFadeSeconds);
  });
}

}  // namespace chorvale::settings
