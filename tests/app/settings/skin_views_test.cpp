/*
 * Checks the arithmetic and the state behind a skin's scenery without opening a window: where
 * decorations lie, how songs and their notes run, how tall pages, slices and strips are measured,
 * and in which order layers are listed. The view tests run timers on a fake main actor that a test
 * advances by hand, while the views read the time from the fixture's `now`; the two are separate,
 * so a test that needs both must move both. Which alternative of a picture is shown is remembered
 * outside the views, so tests clear that memory or compare the index before and after a change.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "settings/skin_fixture.hpp"
#include "settings/skin_views.hpp"

namespace chorvale::settings {
namespace {

using platform::Image;
using platform::fake::FakeMainActor;

// The tolerance is for frames built from products such as 0.47 * 118, which a double may not hold
// exactly. `what` names the case, since a failure is reported at these lines and not at the
// caller's.
void expectRect(const SkinRect& r, const SkinRect& expected, const char* what) {
  EXPECT_NEAR(r.x, expected.x, 1e-9) << what;
  EXPECT_NEAR(r.y, expected.y, 1e-9) << what;
  EXPECT_NEAR(r.width, expected.width, 1e-9) << what;
  EXPECT_NEAR(r.height, expected.height, 1e-9) << what;
}

SkinLayer still(const std::string& name, std::int64_t w = 100, std::int64_t h = 100) {
  return {{name, w, h}, std::nullopt, std::nullopt, {}};
}

TEST(SkinDecorFrames, ScaleWithTheShorterSideWithinTheirBounds) {
  // The width grows with the shorter side up to its bound: 118 at 390, and at 1024 it would be
  // about 310, so 170 holds. Both offsets are shares of the width, added rightwards and downwards
  // whatever the anchor. On the phone x is 390 - 118 - 0.3 * 118 = 236.6 and y is 0.47 * 118 =
  // 55.46.
  SkinDecor sun{SkinAnchor::topTrailing, 118, 170, {-0.3, 0.47}, 1, {still("sun", 889, 889)}, std::nullopt};
  expectRect(sun.frame({390, 844}), {236.6, 55.46, 118, 118}, "phone");
  expectRect(sun.frame({1024, 1366}), {803, 79.9, 170, 170}, "tablet");
  SkinDecor wide = sun;
  // With the two bounds crossed, 300 over 200, the upper one wins at both sizes.
  wide.width = 300;
  wide.maxWidth = 200;
  EXPECT_EQ(wide.frame({390, 844}).width, 200);
  EXPECT_EQ(wide.frame({2000, 2000}).width, 200);
  SkinDecor bare{SkinAnchor::topLeading, 50, 80, {0, 0}, 1, {}, std::nullopt};
  EXPECT_EQ(bare.aspect(), 1);
  expectRect(bare.frame({390, 844}), {0, 0, 50, 50}, "square without layers");
  SkinDecor strip = bare;
  strip.layers = {{{"s", 400, 100}, std::nullopt, SkinFrames{4, 8}, {}}};
  EXPECT_EQ(strip.aspect(), 1) << "one frame of four";

  // Each anchor once, on a 200 x 100 picture of width 100 in 390 x 844.
  struct Case {
    SkinAnchor anchor;
    SkinRect expected;
  };
  // The picture is drawn 100 x 50, so the offsets are 10 across and 0.05 * 100 = 5 down; taking
  // the second from the height would give 2.5. For bottomTrailing that makes x = 390 - 100 + 10
  // and y = 844 - 50 + 5. A title anchor gets the same frame as bottomTrailing here.
  const Case cases[] = {
      {SkinAnchor::topLeading, {10, 5, 100, 50}},      {SkinAnchor::topTrailing, {300, 5, 100, 50}},
      {SkinAnchor::bottomLeading, {10, 799, 100, 50}}, {SkinAnchor::bottomTrailing, {300, 799, 100, 50}},
      {SkinAnchor::title, {300, 799, 100, 50}},
  };
  for (const auto& c : cases) {
    SkinDecor d{c.anchor, 100, 200, {0.1, 0.05}, 1, {still("p", 200, 100)}, std::nullopt};
    expectRect(d.frame({390, 844}), c.expected, "anchor");
  }
  // Nothing negative or undefined reaches a widget.
  SkinDecor odd{SkinAnchor::topLeading, -5, 80, {0, 0}, 1, {still("p", 0, 0)}, std::nullopt};
  // Comparisons with NaN are false, so a plain min or max can let it through; the frame has to
  // come out as 0 for it, for the negative sizes and for the picture of 0 x 0.
  const auto r = odd.frame({std::nan(""), -3});
  EXPECT_EQ(r.width, 0);
  EXPECT_EQ(r.height, 0);
}

// Beaks pair with alternatives by index: the beak at i belongs to the picture at i of the first
// layer. Without beaks the notes start at the centre, (0.5, 0.5), and a single beak serves
// whatever picture is shown.
TEST(SkinSongs, BeaksFollowTheAlternativeShown) {
  // Choices outlive a test, so they are cleared here and again at the end.
  forgetSkinChoices();
  std::vector<SkinPicture> birds;
  std::vector<SkinPoint> beaks;
  for (int i = 0; i < 11; ++i) {
    birds.push_back({"skin_beak_bird" + (i ? "_" + std::to_string(i) : std::string()), 10, 10});
    beaks.push_back({i / 100.0, 0.5});
  }
  SkinDecor decor{SkinAnchor::bottomTrailing, 100, 100, {}, 1, {{birds[0], std::nullopt, std::nullopt, birds}}, {}};
  SkinSong song;
  EXPECT_EQ(song.beak(decor), (SkinPoint{0.5, 0.5})) << "no beaks";
  song.beaks = {{0.2, 0.3}};
  EXPECT_EQ(song.beak(decor), (SkinPoint{0.2, 0.3})) << "one beak";
  song.beaks = beaks;
  // Bring the birds to their fourth alternative.
  const auto now = skinChoiceIndex(birds);
  // The last argument is a random number below 1 that picks one of the ten other pictures, counted
  // from the one after the current. From 0 the step is (3 - 0 - 1 + 11) % 11 = 2, passed as 0.25,
  // and 0 + 1 + 2 = 3. The added half keeps rounding from reaching a neighbour. From 3 itself the
  // value would be 1.05, out of range, hence the condition.
  if (now != 3) advanceSkinChoice(birds, {}, (static_cast<double>((3 - now - 1 + 11) % 11) + 0.5) / 10);
  ASSERT_EQ(skinChoiceIndex(birds), 3);
  EXPECT_EQ(song.beak(decor), beaks[3]);
  decor.layers[0].choices.clear();
  EXPECT_EQ(song.beak(decor), beaks[0]) << "without alternatives";
  forgetSkinChoices();
}

TEST(SkinSongs, NotesFlyAfterTheirDelay) {
  SkinNote n{"\u266A", 0.1, 0.5, {}};
  n.animation.duration = 1.7;
  n.animation.tracks = {{TrackProperty::y, {{0, 0, {}}, {1, -1, {}}}}};
  const SkinSong song{{}, {}, {n}, std::nullopt};
  // The view holds a pointer to the song, so the song must outlive it. The note waits 0.5 s and
  // flies 1.7 s: at 1.35 it is at 0.85 / 1.7 = 0.5, and it ends at 2.2, which is also the song's
  // length. The font size is 0.1 of the width 200, and the centre is the beak (0.25, 0.5) scaled
  // to 200 x 100.
  SongView view{&song, {0.25, 0.5}, {200, 100}, 0};
  EXPECT_EQ(view.noteProgress(0, 0), 0);
  EXPECT_EQ(view.noteProgress(0, 0.5), 0);
  EXPECT_NEAR(view.noteProgress(0, 1.35), 0.5, 1e-12);
  EXPECT_EQ(view.noteProgress(0, 2.2), 1);
  EXPECT_EQ(view.noteProgress(0, 20), 1);
  EXPECT_EQ(view.noteProgress(0, -5), 0) << "a clock set back";
  const auto placed = view.note(0, 1.35);
  EXPECT_NEAR(placed.pose.y, -0.5, 1e-12);
  EXPECT_EQ(placed.fontSize, 20);
  EXPECT_EQ(placed.centre, (SkinPoint{50, 50}));
  EXPECT_EQ(SkinSong{}.length(), 0);
  EXPECT_NEAR(view.song->length(), 2.2, 1e-12);
}

// Resources with one half-transparent picture: the left half is ink, the
// right half is clear.
class DecorViewTest : public SkinResourcesFixture {
 protected:
  void SetUp() override {
    SkinResourcesFixture::SetUp();
    // Zero bytes are clear pixels; the loop below sets the alpha byte, at offset 3, in the left 50
    // columns. The six names share this picture, so a tap at x = 20 hits ink and one at x = 80
    // misses it whichever alternative is showing.
    Image half{100, 100, std::vector<std::uint8_t>(100 * 100 * 4, 0)};
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 50; ++x) half.rgba[static_cast<std::size_t>((y * 100 + x) * 4 + 3)] = 255;
    for (const char* name : {"half", "half_b", "half_c", "other", "other_b", "other_c"}) addPicture(name, half);
    addSound("chirp");
  }
  // The note outlasts the animation: 1.6 s of delay and 1.8 s of flight end at 3.4 s, against 2.2
  // s. Tests that wait for the end of a song rely on this.
  SkinSong song() const {
    SkinSong s;
    s.animation.duration = 2.2;
    SkinNote n{"\u266A", 0.1, 1.6, {}};
    n.animation.duration = 1.8;
    s.notes = {n};
    s.sound = "chirp";
    return s;
  }
  // A 100-point decoration in a 390 x 844 area.
  SkinDecor decor(bool alternatives, bool singing, bool moving) const {
    const std::vector<SkinPicture> a{{"half", 100, 100}, {"half_b", 100, 100}, {"half_c", 100, 100}};
    const std::vector<SkinPicture> b{{"other", 100, 100}, {"other_b", 100, 100}};
    SkinDecor d{SkinAnchor::topLeading, 100, 100, {0, 0}, 1, {}, std::nullopt};
    SkinAnimation arrive;
    arrive.duration = 1.05;
    d.layers.push_back({a[0], std::nullopt, std::nullopt, alternatives ? a : std::vector<SkinPicture>{}});
    d.layers.push_back({b[0], moving ? std::optional(arrive) : std::nullopt, std::nullopt,
                        alternatives ? b : std::vector<SkinPicture>{}});
    if (singing) d.song = song();
    return d;
  }

  std::shared_ptr<FakeMainActor> actor = std::make_shared<FakeMainActor>();
  double now = 1000;
  // Reads `now` at each call through `this`, so a test moves the views' time by assigning to
  // `now`; advancing the actor does not change it.
  SkinClock clock = [this] { return now; };
};

// A tap on ink sings when there is a song and otherwise changes the picture; a swipe changes it,
// but needs a song, alternatives, a start on ink and a mostly level path of sufficient length. A
// travel of 40 across and 20 down counts, while 40 and 30, or 35 and 0, do not. Reduced motion
// drops the tap but keeps the swipe.
TEST_F(DecorViewTest, GesturesAsATable) {
  struct Gesture {
    enum { tap, drag } kind;
    SkinPoint at, travel;
  };
  struct Case {
    const char* name;
    bool alternatives, singing, moving, reduce;
    std::vector<Gesture> gestures;
    bool takesTouches;
    std::int64_t generation, song;
    bool notes;
    std::size_t sounds;
    double fade;
  };
  const Gesture tapInk{Gesture::tap, {20, 50}, {}};
  const Gesture tapClear{Gesture::tap, {80, 50}, {}};
  auto drag = [](double x, double dx, double dy) { return Gesture{Gesture::drag, {x, 50}, {dx, dy}}; };
  // Each tap on a singing decoration starts the song again with its own sound, hence 2 and 2 for
  // two quick taps. A change in mid-song ends it: the song count returns to 0 and the notes go,
  // though the one sound was started. The fade of 0.35 is for decorations in which no layer moves.
  const Case cases[] = {
      {"tap on the clear part", true, false, false, false, {tapClear}, true, 0, 0, false, 0, 0},
      {"neither alternatives nor song", false, false, false, false, {tapInk}, false, 0, 0, false, 0, 0},
      {"tap changes a still decoration with a fade", true, false, false, false, {tapInk}, true, 1, 0, false, 0, 0.35},
      {"a moving layer changes at once", true, false, true, false, {tapInk}, true, 1, 0, false, 0, 0},
      {"reduce motion: tap ignored", true, true, true, true, {tapInk}, true, 0, 0, false, 0, 0},
      {"reduce motion: swipe still changes", true, true, true, true, {drag(20, 40, 20)}, true, 1, 0, false, 0, 0},
      {"40 right, 30 down", true, true, true, false, {drag(20, 40, 30)}, true, 0, 0, false, 0, 0},
      {"40 left, 20 up", true, true, true, false, {drag(20, -40, -20)}, true, 1, 0, false, 0, 0},
      {"40 and 20 off the picture", true, true, true, false, {drag(80, 40, 20)}, true, 0, 0, false, 0, 0},
      {"35 and 0", true, true, true, false, {drag(20, 35, 0)}, true, 0, 0, false, 0, 0},
      {"a swipe needs a song", true, false, false, false, {drag(20, 40, 0)}, true, 0, 0, false, 0, 0},
      {"two quick taps", true, true, true, false, {tapInk, tapInk}, true, 0, 2, true, 2, 0},
      {"a change while notes fly", true, true, true, false, {tapInk, drag(20, 40, 0)}, true, 1, 0, false, 1, 0},
      {"a song without alternatives", false, true, true, false, {tapInk, drag(20, 40, 0)}, true, 0, 1, true, 1, 0},
  };
  for (const auto& c : cases) {
    // Both lines undo the case before: its remembered choices, and its players, which are counted
    // below.
    forgetSkinChoices();
    audio->players.clear();
    DecorView view(decor(c.alternatives, c.singing, c.moving), {390, 844}, actor, clock);
    view.reduceMotion = c.reduce;
    const auto before = view.decor().firstChoices() ? skinChoiceIndex(*view.decor().firstChoices()) : 0;
    for (const auto& g : c.gestures) {
      if (g.kind == Gesture::tap)
        view.tapped(g.at);
      else
        view.swipeEnded(g.at, g.travel);
    }
    EXPECT_EQ(view.takesTouches(), c.takesTouches) << c.name;
    EXPECT_EQ(view.generation(), c.generation) << c.name;
    EXPECT_EQ(view.song(), c.song) << c.name;
    EXPECT_EQ(view.notes(), c.notes) << c.name;
    EXPECT_EQ(audio->players.size(), c.sounds) << c.name;
    // A change must land on another picture than the one shown, and both layers must reach the
    // same index although their lists hold three and two pictures.
    if (c.generation > 0) {
      EXPECT_EQ(view.fade(), c.fade) << c.name;
      const auto after = skinChoiceIndex(*view.decor().firstChoices());
      EXPECT_NE(after, before) << c.name;
      EXPECT_EQ(skinChoiceIndex(view.decor().layers[1].choices), after) << c.name << ": the layers move together";
    }
  }
}

TEST_F(DecorViewTest, NotesStopAfterTheSongAndTimersDieWithTheView) {
  int changes = 0;
  {
    // The callback counts changes: one when the song starts and one when its notes end, so 2 after
    // the first round and 3 after the tap that is cut off.
    DecorView view(decor(true, true, true), {390, 844}, actor, clock, [&] { ++changes; });
    view.tapped({20, 50});
    ASSERT_TRUE(view.songView());
    EXPECT_NE(view.songAnimation(), nullptr);
    // While the song plays, its 2.2 s animation replaces the layer's own of 1.05 s.
    EXPECT_EQ(view.movingLayer(view.decor().layers[1]).animation->duration, 2.2) << "the song's animation";
    // The steps stop at 3.3 and 3.5, either side of the last note's end at 3.4. `now` stays at
    // 1000, so it is the actor's timer that ends the song and not the clock.
    actor->advance(platform::Seconds(3.3));
    EXPECT_TRUE(view.notes());
    actor->advance(platform::Seconds(0.2));
    EXPECT_FALSE(view.notes());
    EXPECT_FALSE(view.songView());
    EXPECT_EQ(changes, 2);
    view.tapped({20, 50});
  }
  // The view went away mid-song: its timer must not reach it.
  actor->advance(platform::Seconds(10));
  EXPECT_EQ(changes, 3);
}

TEST_F(DecorViewTest, TitleDecorationsHaveTheirOwnSizeAndChangeOnAnyTap) {
  SkinScene scene;
  SkinDecor title{SkinAnchor::title, 96, 96, {0.5, 0.5}, 1, {}, std::nullopt};
  const std::vector<SkinPicture> animals{{"half", 600, 480}, {"half_b", 600, 480}};
  title.layers = {{animals[0], std::nullopt, std::nullopt, animals}};
  // The title decoration comes second, so the view has to find it by its anchor and not by its
  // place. Its height follows the picture: 96 * 480 / 600 = 76.8.
  scene.decor = {decor(false, false, false), title};
  TitleDecorView view(scene);
  ASSERT_NE(view.decor(), nullptr);
  EXPECT_EQ(view.size(), (SkinSize{96, 76.8}));
  const auto before = skinChoiceIndex(animals);
  view.nextAlternative();
  EXPECT_EQ(view.generation(), 1);
  EXPECT_EQ(view.fade(), 0.35);
  EXPECT_NE(skinChoiceIndex(animals), before);
  view.reduceMotion = true;
  view.nextAlternative();
  EXPECT_EQ(view.fade(), 0);
  // A scene without a title decoration gives size zero, and asking for the next alternative must
  // do nothing.
  TitleDecorView none(SkinScene{});
  EXPECT_EQ(none.size(), (SkinSize{}));
  none.nextAlternative();
  EXPECT_EQ(none.generation(), 0);
}

TEST_F(DecorViewTest, TheSingingBirdRepeatsItsRoundsAndSkipsSilentSkins) {
  Skin skin;
  skin.id = "test";
  SkinScene home;
  // The silent decoration comes first, so the bird has to look past it for one with a song.
  home.decor = {decor(false, false, false), decor(false, true, true)};
  home.decor[1].song->notes[0].delay = 1.6;
  skin.scenes[SceneRole::home] = home;
  int changes = 0;
  {
    SingingBird bird(200, skin, actor, clock, [&] { ++changes; });
    ASSERT_NE(bird.decor(), nullptr);
    EXPECT_EQ(bird.slot(), (SkinSize{200, 200}));
    double elapsed = 0;
    for (int round = 1; round <= 3; ++round) {
      // Stops 0.05 s before each round and then steps 0.1 s across it. For the second round that
      // is 7.2 - 0.05 - 3.65 = 3.5, which reaches 7.15. The rounds come every 3.6 s, a little
      // longer than the song's 3.4.
      actor->advance(platform::Seconds(3.6 * round - 0.05 - elapsed));
      EXPECT_EQ(bird.round(), round - 1);
      // Set before the step, because the new round takes its start from the clock when the timer
      // fires.
      now = 1000 + 3.6 * round;
      actor->advance(platform::Seconds(0.1));
      elapsed = 3.6 * round + 0.05;
      EXPECT_EQ(bird.round(), round);
      EXPECT_EQ(bird.songView()->start, now);
    }
  }
  actor->advance(platform::Seconds(20));
  EXPECT_EQ(changes, 3) << "no round after the bird went away";

  skin.scenes[SceneRole::home].decor.pop_back();
  SingingBird silent(200, skin, actor, clock);
  EXPECT_EQ(silent.decor(), nullptr);
  EXPECT_EQ(silent.slot(), (SkinSize{}));
  EXPECT_FALSE(silent.songView());
  // Covers both birds: the first took its timer with it, and the silent one never set one.
  EXPECT_EQ(actor->pendingTimers(), 0u);
}

TEST(SkinScenery, TallPagesAndTheirSlices) {
  SkinBackdrop page{{"page", 1000, 2000}, BackdropFit::tallPage, 0, 0, std::nullopt};
  auto layout = tallPageLayout(page, {390, 844});
  EXPECT_EQ(layout.page, (SkinRect{0, 0, 390, 844}));
  EXPECT_FALSE(layout.side);
  layout = tallPageLayout(page, {1366, 1024});
  // A page half as wide as high is 512 wide at height 1024, set against the right edge, and the
  // side fills the 854 left over. At 390 x 844 the page would be 422 wide, more than the area, so
  // no side remains.
  EXPECT_EQ(layout.page, (SkinRect{854, 0, 512, 1024}));
  ASSERT_TRUE(layout.side);
  EXPECT_EQ(layout.side->width + 1, 855) << "drawn a point wider, under the page";
  EXPECT_TRUE(layout.drawsSide);
  page.band = 0.1;
  // `c` is the page's width over its height once the band is cut off at top and bottom: 0.5 / (1 -
  // 2 * 0.1) = 0.625.
  EXPECT_NEAR(tallPageLayout(page, {390, 844}).c, 0.625, 1e-12);
  page.band = 0;
  layout = tallPageLayout(page, {512.5, 1024});
  EXPECT_TRUE(layout.side);
  EXPECT_FALSE(layout.drawsSide) << "half a point";
  // Plain results for what the skins never give.
  for (auto odd : {SkinBackdrop{{"p", 0, 10}, BackdropFit::tallPage, 0, 0, {}},
                   SkinBackdrop{{"p", 10, 0}, BackdropFit::tallPage, 0, 0, {}},
                   SkinBackdrop{{"p", 10, 10}, BackdropFit::tallPage, 0.5, 0, {}},
                   SkinBackdrop{{"p", 10, 10}, BackdropFit::tallPage, 0.7, 0, {}}}) {
    const auto l = tallPageLayout(odd, {800, 600});
    EXPECT_EQ(l.page, (SkinRect{0, 0, 800, 600}));
    EXPECT_FALSE(l.side);
  }
  EXPECT_EQ(tallPageLayout(page, {0, 0}).page, (SkinRect{}));

  // A band of 0.1 takes 200 rows off each end of 2000. A slice of 0 still gives one column of
  // pixels, while bands of 0.5 leave no rows and so no slice.
  EXPECT_EQ(sliceRect(1000, 2000, 0.1, 0), (PixelRect{0, 200, 1, 1600}));
  EXPECT_EQ(sliceRect(1000, 2000, 0, 0.25), (PixelRect{0, 0, 250, 2000}));
  EXPECT_EQ(sliceRect(1000, 2000, 0.5, 0), std::nullopt);
  EXPECT_EQ(sliceRect(0, 2000, 0, 0), std::nullopt);
  page.band = 0.1;
  EXPECT_EQ(sliceKey(page), "page|0.1|0");
}

TEST_F(DecorViewTest, SlicesAreCutOncePerKey) {
  Image tall{10, 20, std::vector<std::uint8_t>(10 * 20 * 4, 0)};
  // Writes each row's number into the red byte of its first pixel, so the slice shows which rows
  // it kept: a band of 0.1 drops 2 of 20 at each end, leaving rows 2 to 17.
  for (int y = 0; y < 20; ++y) tall.rgba[static_cast<std::size_t>((y * 10) * 4)] = static_cast<std::uint8_t>(y);
  addPicture("tall", tall);
  SkinBackdrop page{{"tall", 10, 20}, BackdropFit::tallPage, 0.1, 0, std::nullopt};
  auto slice = page.sliceImage();
  ASSERT_TRUE(slice);
  EXPECT_EQ(slice->width, 1);
  EXPECT_EQ(slice->height, 16);
  EXPECT_EQ(slice->rgba[0], 2) << "starts below the band";
  EXPECT_EQ(slice->rgba[15 * 4], 17) << "ends above the lower band";
  // The same image comes back, not an equal copy. The slice width is part of the key, so changing
  // it cuts a new one.
  EXPECT_EQ(page.sliceImage(), slice);
  page.slice = 0.5;
  EXPECT_NE(page.sliceImage(), slice);
  EXPECT_EQ(page.sliceImage()->width, 5);
}

TEST(SkinScenery, StripsTilesAndLayers) {
  const SkinStrip hills{{"hills", 4344, 266}, 175, 240};
  EXPECT_EQ(stripHeight(hills, {390, 844}), 175);
  // The strip keeps its proportions: 4344 / 266 * 175 is about 2857.9. At a shorter side of 1024
  // the height would pass 240 and stops there.
  EXPECT_NEAR(stripRepeat(4344, 266, 175), 2857.9, 0.05);
  EXPECT_EQ(stripHeight(hills, {1024, 1366}), 240);
  EXPECT_EQ(stripHeight({{"hills", 4344, 266}, 175, 0}, {390, 844}), 0);
  EXPECT_EQ(stripRepeat(4344, 0, 175), 0);
  EXPECT_EQ(tileRepeat(1254), 627);

  SkinScene scene;
  scene.backdrop.strip = hills;
  auto anchored = [](SkinAnchor a) {
    SkinDecor d;
    d.anchor = a;
    return d;
  };
  scene.decor = {anchored(SkinAnchor::topLeading), anchored(SkinAnchor::title), anchored(SkinAnchor::bottomTrailing)};
  using K = SceneryLayer::Kind;
  // The number beside each decor layer is its place in scene.decor, so 2 stays 2 although the
  // title at 1 is left out.
  EXPECT_EQ(
      sceneryLayers(scene),
      (std::vector<SceneryLayer>{{K::background, 0}, {K::backdrop, 0}, {K::strip, 0}, {K::decor, 0}, {K::decor, 2}}));
  scene.backdrop.strip.reset();
  scene.decor.clear();
  EXPECT_EQ(sceneryLayers(scene), (std::vector<SceneryLayer>{{K::background, 0}, {K::backdrop, 0}}));
}

}  // namespace
}  // namespace chorvale::settings
