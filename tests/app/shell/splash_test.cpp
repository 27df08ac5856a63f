/*
 * Decides which splash a launch shows and follows it through its fade and its song. SplashState
 * makes the choice once from the current skin, the built-in ones and the reduced-motion setting,
 * and splashFilm then picks a film to suit the window's shape. SplashTimeline takes the clock's
 * value as an argument on every call, so the tests move time by hand and never wait. Its passes
 * must be given in rising order, as a running clock would give them.
 */
#include <gtest/gtest.h>

#include "shell/splash.hpp"

namespace chorvale::shell {
namespace {

settings::SkinSplash splash(double length, double fadeOut, std::optional<double> sing = std::nullopt) {
  settings::SkinSplash s;
  s.tall = {"tall_a", "tall_b"};
  s.wide = {"wide_a", "wide_b"};
  s.bird = std::vector<settings::SkinPicture>{{"bird_a", 10, 10}, {"bird_b", 10, 10}};
  s.length = length;
  s.fadeOut = fadeOut;
  s.sing = sing;
  // The sound comes only with a time to sing, so a splash made without one is silent and has no
  // mute button.
  if (sing) s.sound = "song";
  return s;
}

// Starts from a true built-in skin and replaces only the id and the splash; nullopt takes away any
// splash the built-in had.
settings::Skin skin(std::string id, std::optional<settings::SkinSplash> s) {
  auto k = settings::Skin::builtIn()[0];
  k.id = std::move(id);
  k.splash = std::move(s);
  return k;
}

TEST(SplashState, Decisions) {
  auto own = skin("own", splash(4, 1));
  auto plain = skin("plain", std::nullopt);
  auto other = skin("other", splash(6, 2));
  // Picks index 1, so that a bird chosen through it can be told from the default 0. The row that
  // borrows a built-in's splash still expects 0, though that splash has two birds as well.
  auto pickSecond = [](const std::vector<settings::SkinPicture>&) { return std::int64_t{1}; };
  struct Row {
    const char* name;
    const settings::Skin* current;
    std::vector<settings::Skin> builtIns;
    bool reduceMotion;
    std::optional<double> length;  // of the splash shown
    int bird;
  };
  for (const auto& r : std::vector<Row>{{"its own", &own, {plain, other}, false, 4, 1},
                                        {"reduced motion", &own, {other}, true, std::nullopt, 0},
                                        {"no skin", nullptr, {other}, false, std::nullopt, 0},
                                        {"a built-in's", &plain, {plain, other}, false, 6, 0},
                                        {"none anywhere", &plain, {plain}, false, std::nullopt, 0}}) {
    SCOPED_TRACE(r.name);
    SplashState state;
    state.play(r.current, r.builtIns, r.reduceMotion, pickSecond);
    // Playing counts as done even in the rows that show nothing, so a launch that had no splash
    // does not get one from a later call.
    EXPECT_TRUE(state.played());
    EXPECT_EQ(state.showing() ? std::optional(state.showing()->length) : std::nullopt, r.length);
    EXPECT_EQ(state.bird(), r.bird);
    state.play(&other, {other}, false, pickSecond);  // a second call decides nothing
    EXPECT_EQ(state.showing() ? std::optional(state.showing()->length) : std::nullopt, r.length);
  }
  auto s = splash(4, 1);
  // A window wider than it is tall takes the wide films, and a square one the tall. An index
  // beyond the list still gives a film: 7 with two films gives the second.
  EXPECT_EQ(splashFilm(s, 1, 800, 600), "wide_b");
  EXPECT_EQ(splashFilm(s, 0, 600, 600), "tall_a");
  EXPECT_EQ(splashFilm(s, 7, 600, 800), "tall_b");
  // With no wide film there is no film at all for a wide window; the tall ones do not step in.
  s.wide.clear();
  EXPECT_FALSE(splashFilm(s, 0, 800, 600));
}

TEST(SplashTimeline, SkipFadeAndEnd) {
  // The clock starts at 100 rather than 0, which shows that times are reckoned from the start
  // value given.
  SplashTimeline t(splash(4, 1), 100, false);
  EXPECT_FALSE(t.pass(100.5).startFade);
  t.skip(101);
  auto p = t.pass(101.03);
  EXPECT_TRUE(p.startFade);
  EXPECT_FALSE(p.ended);
  EXPECT_DOUBLE_EQ(t.opacity(101.03), 1);
  // The fade is measured from the pass that began it, at 101.03, so 0.5 of its length of 1 has
  // gone by and (1 - 0.5) squared leaves 0.25.
  EXPECT_NEAR(t.opacity(101.53), 0.25, 1e-9);  // half the fade, eased out
  // The end follows the skip itself, not the pass after it: 101 + 1 = 102, so 101.9 is too early
  // and 102.01 is late enough, though a full fade from 101.03 would last until 102.03.
  EXPECT_FALSE(t.pass(101.9).ended);
  EXPECT_TRUE(t.pass(102.01).ended);
  t.skip(102.5);  // past the fade's start: nothing
  EXPECT_TRUE(t.pass(102.5).ended);

  // A pass that finds the clock past the end still starts the fade first.
  SplashTimeline late(splash(4, 1), 0, false);
  auto q = late.pass(9);
  EXPECT_TRUE(q.startFade);
  EXPECT_TRUE(q.ended);
}

TEST(SplashTimeline, TheSong) {
  struct Row {
    const char* name;
    double sing;
    bool muted;
    std::vector<double> passes;
    int sung;
  };
  for (const auto& r : std::vector<Row>{{"at its time", 1, false, {0.5, 1.0, 1.5, 2}, 1},
                                        {"at the fade", 4, false, {3.99, 4.0, 4.5}, 0},
                                        {"after the fade", 4.5, false, {4.6}, 0},
                                        {"muted", 1, true, {1, 2}, 0}}) {
    SCOPED_TRACE(r.name);
    SplashTimeline t(splash(4, 1, r.sing), 0, r.muted);
    int sung = 0;
    // Each pass that asks for the song adds one, so a song asked for twice would show as 2 and not
    // pass as a plain yes.
    for (double at : r.passes) sung += t.pass(at).sing;
    EXPECT_EQ(sung, r.sung);
  }
  SplashTimeline t(splash(4, 1, 1), 0, false);
  EXPECT_TRUE(t.hasMuteButton());
  EXPECT_EQ(t.muteSymbol(), "speaker.wave.2.fill");
  EXPECT_TRUE(t.pass(1.2).sing);
  // The result says whether a song now sounding has to be stopped: true when muting after the song
  // began, false when the sound is switched on again.
  EXPECT_TRUE(t.toggleMute()) << "muting while it sings stops the song";
  EXPECT_EQ(t.muteSymbol(), "speaker.slash.fill");
  EXPECT_EQ(t.muteLabel(), "Sound on");
  EXPECT_FALSE(t.toggleMute());
  EXPECT_FALSE(t.pass(1.5).sing) << "a song once sung is not sung again";
  EXPECT_FALSE(SplashTimeline(splash(4, 1), 0, false).hasMuteButton());
}

}  // namespace
}  // namespace chorvale::shell
