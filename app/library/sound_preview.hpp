#pragma once
// Short previews of the player's sounds for the Settings tab: up to three
// notes of the piano or of one choir voice, from the mp3 files the build lays
// into the resource folder "PlayerWeb". One preview sounds at a time; a new
// one cuts the old off, and each fades out a little after its last note.
// Main actor only.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio.hpp"
#include "platform/main_actor.hpp"

namespace chorvale::settings {

class SoundPreview {
 public:
  struct Environment {
    std::shared_ptr<platform::Audio> audio;  // none: nothing ever sounds
    std::shared_ptr<platform::Executor> mainActor;
    std::optional<std::filesystem::path> resourceFolder;  // the bundle's; none: no notes
  };

  explicit SoundPreview(Environment environment);
  SoundPreview(const SoundPreview&) = delete;
  SoundPreview& operator=(const SoundPreview&) = delete;

  // The process's preview, made on first use from what configureShared gave
  // (with nothing given it finds no notes and plays nothing).
  static SoundPreview& shared();
  static void configureShared(Environment environment);

  // Stops what sounds, then plays `files` `gap` seconds apart on the audio
  // clock, starting 0.05 s from now; a file that does not open is skipped.
  void play(const std::vector<std::filesystem::path>& files, double gap);
  std::vector<std::filesystem::path> pianoURLs() const;
  // Three notes around the middle of the voice's range, low to high.
  std::vector<std::filesystem::path> choirURLs(std::string_view prefix) const;
  std::optional<std::filesystem::path> resourceMP3(std::string_view folder, std::string_view name) const;

  // The players of the last preview, in note order.
  const std::vector<std::shared_ptr<platform::SoundPlayer>>& players() const { return players_; }

  static constexpr double kVolume = 0.9;
  static constexpr double kLead = 0.05;
  static constexpr double kFadeAfterLast = 1.4;
  static constexpr double kFadeSeconds = 0.5;

 private:
  Environment environment_;
  std::vector<std::shared_ptr<platform::SoundPlayer>> players_;
  std::shared_ptr<platform::Timer> fade_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// The number in a choir file's name between the voice prefix and "a.mp3":
// an optional sign and decimal digits that fit in 64 bits, nothing else.
std::optional<std::int64_t> choirNoteNumber(std::string_view name, std::string_view prefix);

}  // namespace chorvale::settings
