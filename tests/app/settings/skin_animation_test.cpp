/*
 * Checks the arithmetic behind moving skins with plain numbers, so no window or running clock is
 * needed. A clock time becomes progress, progress samples the tracks into a pose, and the pose
 * becomes an affine transform. Beside that path, a plan decides whether a layer moves, holds one
 * pose, shows its artwork or draws nothing, and strips take their frame directly from the clock.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "settings/skin_animation.hpp"

namespace chorvale::settings {
namespace {

SkinKey key(double t, double v, std::optional<std::vector<double>> ease = std::nullopt) { return {t, v, ease}; }

TEST(SkinAnimation, PosesSampleTheTracks) {
  const std::vector<double> e1{0.16, 0.84, 0.32, 1};
  SkinAnimation a;
  // The x track begins at 0.2, which shows what holds before a first key. Rotate appears twice
  // with different values, so the result tells which track was used. The ease lists have three and
  // five numbers; a curve needs four.
  a.tracks = {{TrackProperty::x, {key(0.2, 1), key(0.6, 3), key(1, 0)}},
              {TrackProperty::scale, {}},
              {TrackProperty::rotate, {key(0, 10)}},
              {TrackProperty::rotate, {key(0, 0), key(1, 90)}},
              {TrackProperty::y, {key(0, 0, std::vector<double>{0.5, 0.5, 0.5}), key(1, 1)}},
              {TrackProperty::opacity, {key(0, 0, std::vector<double>{0.1, 0.2, 0.3, 0.4, 0.5}), key(1, 1)}}};
  struct Case {
    double p;
    double x, y, rotate, opacity;
  };
  // At 0.4 the x track is halfway from 0.2 to 0.6, so x = 1 + 0.5 * (3 - 1) = 2, while the later
  // rotate track gives 0.4 * 90 = 36.
  const Case cases[] = {
      {0, 1, 0, 0, 0},                             // before the first x key
      {0.2, 1, 0.2, 18, 0.2},                      // at the first key's t
      {0.4, 2, 0.4, 36, 0.4},                      // halfway along a linear segment; three and five numbers stay linear
      {0.6, 3, 0.6, 54, 0.6},                      // at a key's t: that key's v
      {1, 0, 1, 90, 1},       {1.5, 0, 1, 90, 1},  // after the last key
  };
  for (const auto& c : cases) {
    const auto pose = a.pose(c.p);
    EXPECT_NEAR(pose.x, c.x, 1e-12) << c.p;
    EXPECT_NEAR(pose.y, c.y, 1e-12) << c.p;
    EXPECT_NEAR(pose.rotate, c.rotate, 1e-12) << c.p << ": the later rotate track wins";
    EXPECT_NEAR(pose.opacity, c.opacity, 1e-12) << c.p;
    EXPECT_EQ(pose.scale, 0) << "a track without keys gives 0";
  }
  // With no tracks at all, scale and opacity rest at 1. That differs from a scale track that
  // exists but has no keys, which gives 0 above.
  EXPECT_EQ(SkinAnimation{}.pose(0.5), (SkinPose{0, 0, 0, 1, 1})) << "rest values";

  // The identity ease.
  const SkinKey identity = key(0, 0, std::vector<double>{0, 0, 1, 1});
  for (double f : {0.1, 0.25, 0.5, 0.9}) EXPECT_NEAR(identity.eased(f), f, 1e-9);
  EXPECT_EQ(identity.eased(-1), 0);
  EXPECT_EQ(identity.eased(2), 1);

  // E1 at 0.5 against Newton's method on the curve.
  const double x1 = e1[0], y1 = e1[1], x2 = e1[2], y2 = e1[3];
  // One coordinate of a cubic Bézier curve from (0, 0) to (1, 1). The start point's term is zero
  // and drops out; the last term, s cubed, belongs to the end point.
  auto bx = [&](double s) { return 3 * s * (1 - s) * (1 - s) * x1 + 3 * s * s * (1 - s) * x2 + s * s * s; };
  auto dbx = [&](double s) { return 3 * (1 - s) * (1 - s) * x1 + 6 * s * (1 - s) * (x2 - x1) + 3 * s * s * (1 - x2); };
  double s = 0.5;
  // Solves bx(s) = 0.5 for the curve parameter, since an ease is given x and must return y. Here s
  // settles near 0.69, where y is about 0.94.
  for (int i = 0; i < 50; ++i) s -= (bx(s) - 0.5) / dbx(s);
  const double expected = 3 * s * (1 - s) * (1 - s) * y1 + 3 * s * s * (1 - s) * y2 + s * s * s;
  EXPECT_NEAR(key(0, 0, e1).eased(0.5), expected, 1e-9);
  EXPECT_GT(expected, 0.9) << "E1 rises fast";
}

TEST(SkinAnimation, ProgressRunsFromStart) {
  SkinAnimation a;
  MovingLayer layer;
  // The layer points at the animation, so the later changes to duration and repeats take effect
  // without setting up the layer again.
  layer.animation = &a;
  a.duration = 2;
  layer.start = 100;
  a.repeats = true;
  // Five units after the start is 2.5 durations; a repeating animation keeps the fraction 0.5, and
  // the one-shot below stops at 1.
  EXPECT_NEAR(layer.progress(105), 0.5, 1e-12);
  EXPECT_EQ(layer.progress(90), 0) << "a clock set back";
  EXPECT_FALSE(layer.doneAfter());
  a.repeats = false;
  EXPECT_EQ(layer.progress(105), 1);
  EXPECT_EQ(layer.progress(101), 0.5);
  EXPECT_EQ(layer.progress(90), 0);
  EXPECT_EQ(layer.doneAfter(), 2.0);
  // A duration of zero is at its end at once, and a one-shot is done at once.
  a.duration = 0;
  EXPECT_EQ(layer.progress(100), 1);
  EXPECT_EQ(layer.doneAfter(), 0.0);
  // A negative duration counts as already at its end, even when repeating, where there is no
  // length to take a fraction of.
  a.duration = -1;
  a.repeats = true;
  EXPECT_EQ(layer.progress(100), 1);
  EXPECT_FALSE(std::isnan(layer.progress(std::nan(""))));
}

TEST(SkinAnimation, ThePoseScalesRotatesThenMoves) {
  // The corner is (-50, -50) from the centre. Scaling by 2 gives (-100, -100), turning by 90 gives
  // (100, -100), and going back to the centre gives (150, -50). The move of 0.1 * 100 then makes
  // it (160, -50). The centre is the fixed point of scale and turn, so it only moves by 10.
  const auto t = poseTransform({0.1, 0, 90, 2, 1}, {0.5, 0.5}, 100, 100, 100);
  const auto corner = t.apply({0, 0});
  EXPECT_NEAR(corner.x, 160, 1e-9);
  EXPECT_NEAR(corner.y, -50, 1e-9);
  const auto centre = t.apply({50, 50});
  EXPECT_NEAR(centre.x, 60, 1e-9);
  EXPECT_NEAR(centre.y, 50, 1e-9);
  EXPECT_EQ(poseTransform({}, {0.3, 0.8}, 40, 20, 40), SkinAffine{});
}

TEST(SkinAnimation, LayersChooseWhatToDraw) {
  // The layers below copy these animations, whereas a song is passed by address. The plan must
  // therefore point into the layer for its own animation and at this very object for the song.
  SkinAnimation own, song;
  own.reducedMotion = ReducedMotion::end;
  song.reducedMotion = ReducedMotion::start;
  SkinAnimation hidden;
  hidden.reducedMotion = ReducedMotion::hide;
  const SkinLayer still{{"p", 1, 1}, std::nullopt, std::nullopt, {}};
  const SkinLayer moving{{"p", 1, 1}, own, std::nullopt, {}};
  const SkinLayer notes{{"p", 1, 1}, hidden, std::nullopt, {}};
  const SkinLayer strip{{"p", 4, 1}, std::nullopt, SkinFrames{4, 8}, {}};
  using K = LayerPlan::Kind;
  struct Case {
    const char* name;
    const SkinLayer& layer;
    const SkinAnimation* song;
    bool reduce;
    K kind;
    const SkinAnimation* animation;
    double progress;
    bool stillFrames;
  };
  // A song replaces only an animation that the layer already has; a still layer ignores it. Once
  // it replaces one, its own reduced-motion rule applies, so progress is 0 from song and not 1
  // from own.
  const Case cases[] = {
      {"no animation, song given", still, &song, false, K::artwork, nullptr, 0, false},
      {"own animation", moving, nullptr, false, K::moving, &*moving.animation, 0, false},
      {"a song replaces it", moving, &song, false, K::moving, &song, 0, false},
      {"reduced: end", moving, nullptr, true, K::posed, &*moving.animation, 1, false},
      {"reduced: start", moving, &song, true, K::posed, &song, 0, false},
      {"reduced: hide", notes, nullptr, true, K::nothing, &*notes.animation, 0, false},
      {"strip", strip, nullptr, false, K::artwork, nullptr, 0, false},
      {"strip reduced", strip, nullptr, true, K::artwork, nullptr, 0, true},
  };
  for (const auto& c : cases) {
    const auto plan = planLayer(c.layer, c.song, c.reduce);
    EXPECT_EQ(plan.kind, c.kind) << c.name;
    EXPECT_EQ(plan.animation, c.animation) << c.name;
    EXPECT_EQ(plan.progress, c.progress) << c.name;
    EXPECT_EQ(plan.stillFrames, c.stillFrames) << c.name;
  }
}

TEST(SkinAnimation, StripsTurnWithTheClock) {
  const SkinFrames frames{4, 8};
  // Four frames at eight a second turn once in 0.5, so adding any multiple of 0.5 must not change
  // the frame. 0.37 * 8 = 2.96 is frame 2 and 0.375 * 8 = 3 is frame 3. The largest time counts
  // over six billion frames, more than 32 bits hold.
  for (double whole : {0.0, 0.5, 1000.0, 788'000'000.5}) {
    EXPECT_EQ(skinFrameIndex(frames, whole + 0.375), 3) << whole;
    EXPECT_EQ(skinFrameIndex(frames, whole + 0.49), 3) << whole;
    EXPECT_EQ(skinFrameIndex(frames, whole + 0.37), 2) << whole;
    EXPECT_EQ(skinFrameIndex(frames, whole + 0.5), 0) << whole;
  }
  // -0.1 * 8 = -0.8 rounds down to -1, which wraps to frame 3; rounding toward zero would give
  // frame 0.
  EXPECT_EQ(skinFrameIndex(frames, -0.1), 3) << "before the reference date it still counts down in order";
  EXPECT_EQ(skinFrameIndex({0, 8}, 0.7), 0) << "a count below 1 is 1";
  EXPECT_EQ(skinFrameIndex({4, 0}, 0.7), 0);
  EXPECT_EQ(skinFrameIndex({4, -3}, 0.7), 0);
}

}  // namespace
}  // namespace chorvale::settings
