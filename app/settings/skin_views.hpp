#pragma once
// The state and arithmetic of the views that draw skins: notes of a song, the
// singing bird, decorations with their gestures, and the scenery's backdrop
// and strip. The GTK widgets draw what these say and pass gestures on; the
// models take the time from an injected clock and run their sleeping tasks
// as main-actor timers, which they cancel when they go away.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/main_actor.hpp"
#include "settings/skin.hpp"
#include "settings/skin_animation.hpp"

namespace chorvale::settings {

// The notes of one song flying out of a beak. The song belongs to the model
// that made this value, which is made every frame.
struct SongView {
  const SkinSong* song = nullptr;
  SkinPoint beak;
  SkinSize slot;
  double start = 0;

  struct Note {
    const std::string* glyph = nullptr;
    double fontSize = 0;  // points
    SkinPose pose;
    SkinPoint centre;  // where the note's centre rests before its pose's offset
  };
  // Progress of note i: (time - start - delay) / flight, within [0, 1].
  double noteProgress(std::size_t i, double time) const;
  Note note(std::size_t i, double time) const;
};

// A singer that repeats the home scene's song: every round lasts the song's
// length and a rest of 0.2 s.
class SingingBird {
 public:
  // The first decoration of the skin's home scene that has a song.
  static const SkinDecor* singingDecor(const Skin& skin);
  // The same in the worn skin of the shared store.
  static const SkinDecor* singingDecor();

  // Starts the first round at once; `changed` runs after every new round.
  SingingBird(double width, const Skin& skin, std::shared_ptr<platform::Executor> mainActor, SkinClock clock,
              std::function<void()> changed = {});
  ~SingingBird();
  SingingBird(const SingingBird&) = delete;
  SingingBird& operator=(const SingingBird&) = delete;

  const SkinDecor* decor() const { return decor_ ? &*decor_ : nullptr; }
  double width() const { return width_; }
  std::int64_t round() const { return round_; }
  double roundStart() const { return roundStart_; }
  // width x (reference height / reference width); zero when nothing sings.
  SkinSize slot() const;
  // The song's notes of the current round.
  std::optional<SongView> songView() const;

 private:
  void schedule();

  double width_;
  std::optional<SkinDecor> decor_;
  std::shared_ptr<platform::Executor> mainActor_;
  SkinClock clock_;
  std::function<void()> changed_;
  std::int64_t round_ = 0;
  double roundStart_ = 0;
  std::shared_ptr<platform::Timer> timer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One decoration placed in an area: its state, gestures and what it draws.
class DecorView {
 public:
  DecorView(SkinDecor decor, SkinSize size, std::shared_ptr<platform::Executor> mainActor, SkinClock clock,
            std::function<void()> changed = {});
  ~DecorView();
  DecorView(const DecorView&) = delete;
  DecorView& operator=(const DecorView&) = delete;

  const SkinDecor& decor() const { return decor_; }
  void setSize(SkinSize size) { size_ = size; }
  SkinRect rect() const { return decor_.frame(size_); }
  bool reduceMotion = false;

  std::int64_t generation() const { return generation_; }
  std::int64_t song() const { return song_; }
  bool notes() const { return notes_; }
  // Seconds the last change of alternatives fades over: 0.35, or 0 when it
  // was immediate.
  double fade() const { return fade_; }
  double changedAt() const { return changedAt_; }

  // Whether touches stop here (alternatives or a song) or pass beneath.
  bool takesTouches() const;
  // Points are in the decoration's own coordinates.
  bool isHit(SkinPoint at) const;
  void tapped(SkinPoint at);
  // A drag from `start` that moved by `travel`.
  void swipeEnded(SkinPoint start, SkinPoint travel);
  void nextAlternative();

  // The animation that replaces a moving layer's own: the song's while singing.
  const SkinAnimation* songAnimation() const;
  // Moving layers restart when a song begins or the alternatives change.
  MovingLayer movingLayer(const SkinLayer& layer) const;
  // The flying notes, while there are any.
  std::optional<SongView> songView() const;
  // Whether anything still moves at `time`: flying notes, a fade, or a
  // moving layer short of its end.
  bool isAnimating(double time) const;

 private:
  void restartNotesTimer();

  SkinDecor decor_;
  SkinSize size_;
  std::shared_ptr<platform::Executor> mainActor_;
  SkinClock clock_;
  std::function<void()> changed_;
  std::int64_t generation_ = 0;
  std::int64_t song_ = 0;
  bool notes_ = false;
  double fade_ = 0;
  double shownAt_ = 0;
  double changedAt_ = 0;
  double songStart_ = 0;
  std::shared_ptr<platform::Timer> notesTimer_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The title decoration of a scene at its own size.
class TitleDecorView {
 public:
  explicit TitleDecorView(SkinScene scene) : scene_(std::move(scene)) {}
  const SkinDecor* decor() const { return scene_.titleDecor(); }
  // width x width / aspect; zero without a title decoration.
  SkinSize size() const;
  bool reduceMotion = false;
  std::int64_t generation() const { return generation_; }
  double fade() const { return fade_; }
  void nextAlternative();

 private:
  SkinScene scene_;
  std::int64_t generation_ = 0;
  double fade_ = 0;
};

inline constexpr double kSkinFadeSeconds = 0.35;

// The tall-page fit: the page rectangle, and the side beside it when there is one.
struct TallPageLayout {
  double c = 0;  // width over height of the page without its bands
  SkinRect page;
  std::optional<SkinRect> side;
  bool drawsSide = false;  // a side wider than half a point
};
TallPageLayout tallPageLayout(const SkinBackdrop& backdrop, SkinSize area);

struct PixelRect {
  std::int64_t x = 0, y = 0, width = 0, height = 0;
  bool operator==(const PixelRect&) const = default;
};
// The pixels of the slice in a picture of width x height; none when empty.
std::optional<PixelRect> sliceRect(std::int64_t width, std::int64_t height, double band, double slice);
// "<name>|<band>|<slice>", the numbers in their shortest round-trip form.
std::string sliceKey(const SkinBackdrop& backdrop);

// The strip's height in an area: scaled with the shorter side over 390,
// never below `height` nor above `maxHeight`.
double stripHeight(const SkinStrip& strip, SkinSize area);
// Points between repeats: a tile at half its pixels, a strip at its height.
double tileRepeat(std::int64_t pixelWidth);
double stripRepeat(std::int64_t pixelWidth, std::int64_t pixelHeight, double height);

// What a scenery draws, bottom to top.
struct SceneryLayer {
  enum class Kind { background, backdrop, strip, decor } kind;
  std::size_t decor = 0;  // index into the scene's decor
  bool operator==(const SceneryLayer&) const = default;
};
std::vector<SceneryLayer> sceneryLayers(const SkinScene& scene);

}  // namespace chorvale::settings
