#pragma once
// Playing the skins' animations: the state of a moving layer, frame strips
// turned by the clock, what a layer draws, and the affine form of a pose.
// Times are seconds since 1 January 2001 on an injected clock.

#include <cstdint>
#include <functional>
#include <optional>

#include "settings/skin.hpp"

namespace chorvale::settings {

// Seconds since 1 January 2001, 00:00 UTC.
using SkinClock = std::function<double()>;
// The system clock in those seconds.
double skinSystemTime();

// x' = a x + c y + tx, y' = b x + d y + ty.
struct SkinAffine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  SkinPoint apply(SkinPoint p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  bool operator==(const SkinAffine&) const = default;
};

// The pose laid on content of `width` x `height` points: scaled, then rotated
// about `origin` (fractions of the content), then moved by the offsets in
// units of `slot`. Opacity is the pose's own.
SkinAffine poseTransform(const SkinPose& pose, SkinPoint origin, double width, double height, double slot);

// One animation played over a layer's content from `start`; a one-shot rests
// on its end pose once `done`. The animation belongs to the skin data or the
// decoration's model and outlives this value, which is made every frame.
struct MovingLayer {
  const SkinAnimation* animation = nullptr;
  double slot = 0;
  double start = 0;
  bool done = false;

  // max(0, time - start) / duration: its fractional part when repeating, at
  // most 1 otherwise; 1 for a duration of zero or less.
  double progress(double time) const;
  SkinPose pose(double time) const { return animation ? animation->pose(done ? 1 : progress(time)) : SkinPose{}; }
  // Seconds from `start` until a one-shot is done; nothing for a repeating
  // animation (a duration of zero or less is done at once).
  std::optional<double> doneAfter() const;
};

// The frame a strip shows at `time`: floor(time x fps) modulo count; frame 0
// for an fps of zero or less; a count below 1 counts as 1.
std::int64_t skinFrameIndex(const SkinFrames& frames, double time);

// What a layer draws.
struct LayerPlan {
  enum class Kind {
    artwork,  // the picture, still (a frame strip plays unless stillFrames)
    posed,    // the artwork held at `progress` of `animation`
    moving,   // a MovingLayer of `animation`
    nothing,
  };
  Kind kind = Kind::artwork;
  const SkinAnimation* animation = nullptr;
  double progress = 0;
  bool stillFrames = false;  // a frame strip shows frame 0 only
};
// `song`, when given, replaces the layer's own animation while its
// decoration sings; a layer without an animation of its own ignores it.
LayerPlan planLayer(const SkinLayer& layer, const SkinAnimation* song, bool reduceMotion);

}  // namespace chorvale::settings
