#pragma once
// The skin model: a visual theme as plain immutable values (palette, shape,
// the scene of every kind of screen, the player's ground and the launch
// splash). Skins exist only as data built into the application; nothing of
// them is stored but the id of the worn one.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chorvale::platform {
struct Image;
}

namespace chorvale::settings {

struct SkinPoint {
  double x = 0;
  double y = 0;
  bool operator==(const SkinPoint&) const = default;
};

struct SkinSize {
  double width = 0;
  double height = 0;
  bool operator==(const SkinSize&) const = default;
};

struct SkinRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const SkinRect&) const = default;
};

struct SkinDecor;

// sRGB components and opacity, each in [0, 1].
struct SkinColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double opacity = 1;

  // Six hexadecimal digits, two each for red, green and blue.
  static SkinColor hex(std::uint32_t rgb);
  SkinColor withOpacity(double value) const { return {red, green, blue, value}; }
  bool operator==(const SkinColor&) const = default;
};

// CSS "rgba(r,g,b,a)": channels 0 to 255, and `opacity` clamped to [0, 1]
// with `decimals` places.
std::string cssRgba(const SkinColor& c, double opacity, int decimals = 2);
// "#rrggbb" in lower case, for markup that takes no opacity.
std::string cssHex(const SkinColor& c);

struct SkinColors {
  SkinColor accent, accentDeep, accentSoft, onAccent, ink, inkSoft, inkMuted, inkTab, gray, faint, line, track,
      background, paper, paperWarm, surface, card, pale, sand, shadow, red, orange, green, sky, purple, pink, pinkSoft;
  bool operator==(const SkinColors&) const = default;
};

enum class ButtonShape { capsule, rounded };

struct SkinShape {
  double cardRadius = 0;
  double cornerRadius = 0;
  ButtonShape button = ButtonShape::capsule;
  bool operator==(const SkinShape&) const = default;
};

enum class SceneRole { home, library, collection, camera, settings, piece, player };
inline constexpr SceneRole kAllSceneRoles[] = {SceneRole::home,   SceneRole::library,  SceneRole::collection,
                                               SceneRole::camera, SceneRole::settings, SceneRole::piece,
                                               SceneRole::player};
std::string_view sceneRoleText(SceneRole role);
// Nothing for a text that is not one of the seven role names.
std::optional<SceneRole> sceneRoleFromText(std::string_view text);

enum class GroundMode { picture, paper };
std::string_view groundModeText(GroundMode mode);
std::optional<GroundMode> groundModeFromText(std::string_view text);

// A picture resource by name; width and height are its authored pixel size,
// used for proportions before the picture is loaded.
struct SkinPicture {
  std::string name;
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool operator==(const SkinPicture&) const = default;

  // The decoded picture of the resource "<name>.webp", kept once it has
  // loaded; nothing when it is missing or does not decode (tried again next
  // time). Main thread only; the resources come from installSkinResources.
  static std::shared_ptr<const platform::Image> image(std::string_view name);
  // Whether the picture has ink (an alpha above 40 of 255) within the 13 x 13
  // pixels around the unit point (x, y) from its top-left corner.
  static bool isOpaque(std::string_view name, SkinPoint at);
};

enum class BackdropFit { cover, tallPage, tile };

struct SkinStrip {
  SkinPicture picture;
  double height = 0;
  double maxHeight = 0;
  bool operator==(const SkinStrip&) const = default;
};

struct SkinBackdrop {
  SkinPicture picture;
  BackdropFit fit = BackdropFit::cover;
  double band = 0;
  double slice = 0;
  std::optional<SkinStrip> strip;
  bool operator==(const SkinBackdrop&) const = default;

  // The pixels beside a tall page: the first `slice` of the picture's width
  // (at least one column) without the top and bottom bands. Made once per
  // picture, band and slice; nothing when the picture does not load.
  std::shared_ptr<const platform::Image> sliceImage() const;
};

enum class TrackProperty { x, y, rotate, scale, opacity };
enum class ReducedMotion { end, start, hide };

struct SkinKey {
  double t = 0;
  double v = 0;
  // Four numbers x1, y1, x2, y2: a Bézier segment to the next key; anything
  // else: linear.
  std::optional<std::vector<double>> ease;
  bool operator==(const SkinKey&) const = default;

  // The segment fraction f through this key's Bézier ease (f itself when the
  // ease is not four numbers); 0 at or below 0 and 1 at or above 1.
  double eased(double f) const;
};

// An animation at one progress: offsets in slot widths, degrees clockwise,
// a factor, an opacity.
struct SkinPose {
  double x = 0;
  double y = 0;
  double rotate = 0;
  double scale = 1;
  double opacity = 1;
  bool operator==(const SkinPose&) const = default;
};

struct SkinTrack {
  TrackProperty property = TrackProperty::x;
  std::vector<SkinKey> keys;
  bool operator==(const SkinTrack&) const = default;
};

struct SkinAnimation {
  double duration = 0;
  bool repeats = false;
  ReducedMotion reducedMotion = ReducedMotion::end;
  std::vector<SkinTrack> tracks;
  SkinPoint origin{0.5, 0.5};
  bool operator==(const SkinAnimation&) const = default;

  // The tracks sampled at progress p; allocates nothing.
  SkinPose pose(double p) const;
};

struct SkinFrames {
  std::int64_t count = 1;
  double fps = 0;
  bool operator==(const SkinFrames&) const = default;
};

struct SkinLayer {
  SkinPicture picture;
  std::optional<SkinAnimation> animation;
  std::optional<SkinFrames> frames;
  std::vector<SkinPicture> choices;
  bool operator==(const SkinLayer&) const = default;
};

struct SkinNote {
  std::string glyph;
  double size = 0;
  double delay = 0;
  SkinAnimation animation;
  bool operator==(const SkinNote&) const = default;
};

struct SkinSong {
  SkinAnimation animation;
  std::vector<SkinPoint> beaks;
  std::vector<SkinNote> notes;
  std::optional<std::string> sound;
  bool operator==(const SkinSong&) const = default;

  // Until the last note has flown: the largest delay plus flight; 0 without notes.
  double length() const;
  // Where the notes leave the singer: the centre without beaks, the beak of
  // the alternative the decoration shows when there is one per alternative.
  SkinPoint beak(const SkinDecor& decor) const;
};

enum class SkinAnchor { topLeading, topTrailing, bottomLeading, bottomTrailing, title };

struct SkinDecor {
  SkinAnchor anchor = SkinAnchor::topLeading;
  double width = 0;
  double maxWidth = 0;
  SkinPoint offset;
  double opacity = 1;
  std::vector<SkinLayer> layers;
  std::optional<SkinSong> song;
  bool operator==(const SkinDecor&) const = default;

  // Width over height of the first layer's picture (one frame of a strip); 1
  // without layers or for a picture without a size.
  double aspect() const;
  // The decoration's rectangle in an area: scaled with the shorter side over
  // 390, never below `width` nor above `maxWidth`, placed by its anchor.
  SkinRect frame(SkinSize area) const;
  // The first non-empty `choices` among the layers; none when there is none.
  const std::vector<SkinPicture>* firstChoices() const;
  // Every non-empty `choices` list, in layer order.
  std::vector<std::vector<SkinPicture>> allChoices() const;
};

struct SkinScene {
  SkinBackdrop backdrop;
  std::vector<SkinDecor> decor;
  bool operator==(const SkinScene&) const = default;

  // The first decoration anchored to the title; none when there is none.
  const SkinDecor* titleDecor() const;
};

struct SkinGround {
  GroundMode mode = GroundMode::picture;
  SkinBackdrop paper;
  bool operator==(const SkinGround&) const = default;
};

struct SkinSplash {
  std::vector<std::string> tall;
  std::vector<std::string> wide;
  std::optional<std::vector<SkinPicture>> bird;
  double length = 0;
  std::optional<double> sing;
  std::optional<std::string> sound;
  double fadeOut = 0;
  bool operator==(const SkinSplash&) const = default;
};

// Dress patterns: parts split at "/", each "*" (any part) or a literal
// compared under canonical equivalence.
struct DressFollowing {
  std::vector<std::string> follows;
  bool isFollowing(std::string_view dress) const;
  bool operator==(const DressFollowing&) const = default;
};

struct Skin : DressFollowing {
  std::string id;
  std::string name;
  std::string dress;
  SkinColors colors;
  SkinShape shape;
  std::map<SceneRole, SkinScene> scenes;  // never empty
  std::optional<SkinGround> ground;
  std::optional<SkinSplash> splash;

  // The role's scene, else the library scene, else the scene of the first
  // role (in role order) that the skin has.
  const SkinScene& scene(SceneRole role) const;

  // Paper, Chapel and Twilight, built once per process with the launch's
  // random fraction.
  static const std::vector<Skin>& builtIn();
  // The same list built from a given fraction in [0, 1) that picks each
  // layer's default alternative.
  static std::vector<Skin> makeBuiltIn(double launchFraction);

  bool operator==(const Skin&) const = default;
};

}  // namespace chorvale::settings
