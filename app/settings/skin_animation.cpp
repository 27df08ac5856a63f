/*
 * Works out what an animated layer looks like at a given time. MovingLayer turns clock time into
 * progress, SkinAnimation samples its tracks at that progress into a pose, and poseTransform turns
 * the pose into an affine map. planLayer decides beforehand whether a layer moves, is held at a
 * fixed progress or is not drawn. Apart from the clock reader, results depend on the arguments and
 * the skin data alone.
 */
#include "settings/skin_animation.hpp"

#include <chrono>
#include <cmath>
#include <numbers>

namespace chorvale::settings {

namespace {

// 1 January 2001 in Unix seconds.
constexpr double kReferenceDate = 978307200;

double trackValue(const SkinTrack& track, double p) {
  const auto& keys = track.keys;
  if (keys.empty()) return 0;
  // The negated comparison also sends a NaN progress to the first key.
  if (!(p > keys.front().t)) return keys.front().v;
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    const auto& from = keys[i];
    const auto& to = keys[i + 1];
    // Earlier segments have failed by now, so p lies past from.t. Linear keys (0.5, 10) and (1,
    // 20) at p = 0.75 give f = 0.5 and the value 15. Two keys at the same t make a jump, with the
    // first one's value still used at t itself.
    if (p <= to.t) {
      const double span = to.t - from.t;
      double f = span > 0 ? (p - from.t) / span : 1;
      f = from.eased(f);
      return from.v + (to.v - from.v) * f;
    }
  }
  return keys.back().v;
}

}  // namespace

double skinSystemTime() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count() - kReferenceDate;
}

double SkinKey::eased(double f) const {
  if (!(f > 0)) return 0;
  if (f >= 1) return 1;
  if (!ease || ease->size() != 4) return f;
  const double x1 = (*ease)[0], y1 = (*ease)[1], x2 = (*ease)[2], y2 = (*ease)[3];
  double lo = 0, hi = 1;
  // Bisection for the curve parameter whose x equals f; it relies on x rising with m, as it does
  // for x1 and x2 in [0, 1]. The y taken there may leave [0, 1], which lets an ease overshoot.
  for (int i = 0; i < 40; ++i) {
    const double m = (lo + hi) / 2;
    const double x = 3 * m * (1 - m) * (1 - m) * x1 + 3 * m * m * (1 - m) * x2 + m * m * m;
    if (x < f)
      lo = m;
    else
      hi = m;
  }
  const double m = (lo + hi) / 2;
  return 3 * m * (1 - m) * (1 - m) * y1 + 3 * m * m * (1 - m) * y2 + m * m * m;
}

SkinPose SkinAnimation::pose(double p) const {
  SkinPose pose;
  // Properties without a track keep the pose's defaults; of two tracks for one property, the later
  // wins.
  for (const auto& track : tracks) {
    const double v = trackValue(track, p);
    switch (track.property) {
      case TrackProperty::x:
        pose.x = v;
        break;
      case TrackProperty::y:
        pose.y = v;
        break;
      case TrackProperty::rotate:
        pose.rotate = v;
        break;
      case TrackProperty::scale:
        pose.scale = v;
        break;
      case TrackProperty::opacity:
        pose.opacity = v;
        break;
    }
  }
  return pose;
}

SkinAffine poseTransform(const SkinPose& pose, SkinPoint origin, double width, double height, double slot) {
  const double ox = origin.x * width, oy = origin.y * height;
  const double r = pose.rotate * std::numbers::pi / 180;
  const double cs = std::cos(r) * pose.scale, sn = std::sin(r) * pose.scale;
  // translate(offset + origin) * rotate * scale * translate(-origin)
  SkinAffine t;
  t.a = cs;
  t.b = sn;
  t.c = -sn;
  t.d = cs;
  // The first terms keep the origin fixed: at width 100, origin 0.5 and scale 2, tx is 50 - 100 =
  // -50, so the centre stays at 50.
  t.tx = ox - (cs * ox - sn * oy) + pose.x * slot;
  t.ty = oy - (sn * ox + cs * oy) + pose.y * slot;
  return t;
}

double MovingLayer::progress(double time) const {
  if (!animation || !(animation->duration > 0)) return 1;
  const double elapsed = time - start;
  const double e = (elapsed > 0 ? elapsed : 0) / animation->duration;
  if (!std::isfinite(e)) return animation->repeats ? 0 : 1;
  // With duration 4, 10 seconds after the start e is 2.5: a repeating animation is at 0.5, a
  // one-shot at 1.
  if (animation->repeats) return e - std::floor(e);
  return std::min(e, 1.0);
}

std::optional<double> MovingLayer::doneAfter() const {
  if (!animation || !(animation->duration > 0)) return 0.0;
  if (animation->repeats) return std::nullopt;
  return animation->duration;
}

std::int64_t skinFrameIndex(const SkinFrames& frames, double time) {
  const std::int64_t count = frames.count < 1 ? 1 : frames.count;
  if (!(frames.fps > 0) || !std::isfinite(time)) return 0;
  const double n = std::floor(time * frames.fps);
  // Floored division keeps times before the reference date in range: n = -1 with count 4 gives
  // frame 3.
  const double wrapped = n - std::floor(n / static_cast<double>(count)) * static_cast<double>(count);
  const auto index = static_cast<std::int64_t>(wrapped);
  return index < 0 ? 0 : (index >= count ? count - 1 : index);
}

LayerPlan planLayer(const SkinLayer& layer, const SkinAnimation* song, bool reduceMotion) {
  LayerPlan plan;
  plan.stillFrames = reduceMotion && layer.frames.has_value();
  if (!layer.animation) return plan;
  plan.animation = song ? song : &*layer.animation;
  if (!reduceMotion) {
    plan.kind = LayerPlan::Kind::moving;
    return plan;
  }
  // Read from the animation in effect, so a song's own setting applies while it replaces the
  // layer's.
  switch (plan.animation->reducedMotion) {
    case ReducedMotion::end:
      plan.kind = LayerPlan::Kind::posed;
      plan.progress = 1;
      break;
    case ReducedMotion::start:
      plan.kind = LayerPlan::Kind::posed;
      plan.progress = 0;
      break;
    case ReducedMotion::hide:
      plan.kind = LayerPlan::Kind::nothing;
      break;
  }
  return plan;
}

}  // namespace chorvale::settings
