/*
 * SplashState picks the film once and tells its listeners when the film starts or ends;
 * SplashTimeline turns the caller's clock into song, fade and end. pass() has to be called
 * repeatedly, because it sets the fade start that opacity() reads.
 */
#include "shell/splash.hpp"

#include <algorithm>

#include "settings/skin_resources.hpp"

namespace chorvale::shell {

void SplashState::play(const settings::Skin* skin, const std::vector<settings::Skin>& builtIns, bool reduceMotion,
                       Choice choice) {
  if (played_) return;
  // Set before the checks, so a launch without a skin or with reduced motion also uses up the one
  // decision.
  played_ = true;
  if (!skin || reduceMotion) return;
  if (skin->splash) {
    const auto& birds = skin->splash->bird;
    bird_ =
        birds && !birds->empty() ? static_cast<int>(choice ? choice(*birds) : settings::skinChoiceIndex(*birds)) : 0;
    showing_ = skin->splash;
  } else {
    bird_ = 0;
    for (const auto& s : builtIns)
      if (s.splash) {
        showing_ = s.splash;
        break;
      }
  }
  changed_.call();
}

void SplashState::finish() {
  if (!showing_) return;
  showing_.reset();
  changed_.call();
}

std::optional<std::string> splashFilm(const settings::SkinSplash& splash, int bird, double width, double height) {
  const auto& list = height < width ? splash.wide : splash.tall;
  if (list.empty()) return std::nullopt;
  auto i = std::clamp<int>(bird, 0, static_cast<int>(list.size()) - 1);
  return list[static_cast<std::size_t>(i)];
}

SplashTimeline::SplashTimeline(settings::SkinSplash splash, double start, bool muted)
    : splash_(std::move(splash)), start_(start), muted_(muted) {}

SplashTimeline::Pass SplashTimeline::pass(double now) {
  Pass p;
  double t = elapsed(now);
  // Marked as sung even past the length, so a skip over the cue stays silent. While muted it stays
  // unmarked, and unmuting before the end still starts the song.
  if (!sung_ && !muted_ && splash_.sing && splash_.sound && t >= *splash_.sing) {
    p.sing = t < splash_.length;
    sung_ = true;
  }
  if (t >= splash_.length && !fadeStart_) {
    fadeStart_ = t;
    p.startFade = true;
  }
  p.ended = t >= splash_.length + splash_.fadeOut;
  return p;
}

void SplashTimeline::skip(double now) {
  double t = elapsed(now);
  if (splash_.length > t) skipped_ += splash_.length - t;
}

bool SplashTimeline::toggleMute() {
  muted_ = !muted_;
  return muted_;
}

double SplashTimeline::opacity(double now) const {
  if (!fadeStart_) return 1;
  if (splash_.fadeOut <= 0) return 0;
  // Halfway through the fade x is 0.5, eased is 0.75 and the opacity 0.25.
  double x = std::clamp((elapsed(now) - *fadeStart_) / splash_.fadeOut, 0.0, 1.0);
  double eased = 1 - (1 - x) * (1 - x);  // ease out
  return 1 - eased;
}

}  // namespace chorvale::shell
