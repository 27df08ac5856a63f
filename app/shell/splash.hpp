#pragma once
// The launch splash: once per launch, the decision whether a skin's film
// plays and with which bird, and the timeline that sings, fades and ends
// it, on a clock the caller gives. Main actor only.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/callback_list.hpp"
#include "platform/main_actor.hpp"
#include "platform/settings_store.hpp"
#include "settings/skin.hpp"

namespace chorvale::shell {

inline constexpr const char* kSplashMutedKey = "splash.muted";
inline constexpr double kSplashPollSeconds = 0.03;

class SplashState {
 public:
  using Choice = std::function<std::int64_t(const std::vector<settings::SkinPicture>&)>;

  const std::optional<settings::SkinSplash>& showing() const { return showing_; }
  int bird() const { return bird_; }
  bool played() const { return played_; }

  // The decision; only the first call of a process decides. `choice` picks
  // the bird alternative (the skins' own choice when empty).
  void play(const settings::Skin* skin, const std::vector<settings::Skin>& builtIns, bool reduceMotion,
            Choice choice = {});
  void finish();
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

 private:
  std::optional<settings::SkinSplash> showing_;
  int bird_ = 0;
  bool played_ = false;
  platform::CallbackList<> changed_;
};

// The film for a window of this size: "wide" when it is wider than high,
// else "tall", at the bird's index held inside the list. Nothing for an
// empty list.
std::optional<std::string> splashFilm(const settings::SkinSplash& splash, int bird, double width, double height);

class SplashTimeline {
 public:
  struct Pass {
    bool sing = false;       // play the song now
    bool startFade = false;  // fade to nothing over fadeOut, easing out
    bool ended = false;      // the splash is over
  };

  SplashTimeline(settings::SkinSplash splash, double start, bool muted);

  // One pass at `now` (seconds on the caller's clock).
  Pass pass(double now);
  // A tap: the clock jumps to the start of the fade.
  void skip(double now);
  // Flips the mute; true when a playing song must stop at once.
  bool toggleMute();
  bool muted() const { return muted_; }
  double elapsed(double now) const { return now - start_ + skipped_; }
  // The splash's opacity at `now`, from 1 to 0 over the fade, easing out.
  double opacity(double now) const;

  // The mute button's symbol and what pressing it does, for the ear.
  std::string muteSymbol() const { return muted_ ? "speaker.slash.fill" : "speaker.wave.2.fill"; }
  std::string muteLabel() const { return muted_ ? "Sound on" : "Sound off"; }
  bool hasMuteButton() const { return splash_.sound.has_value(); }
  const settings::SkinSplash& splash() const { return splash_; }

 private:
  settings::SkinSplash splash_;
  double start_;
  double skipped_ = 0;
  bool muted_;
  bool sung_ = false;
  std::optional<double> fadeStart_;
};

}  // namespace chorvale::shell
