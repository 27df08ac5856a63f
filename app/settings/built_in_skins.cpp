// Paper, Chapel and Twilight as data: identities, palettes, shapes, grounds,
// the splash, the scenes of every role, the animation tables and the songs.

#include <array>
#include <string>

#include "settings/skin.hpp"
#include "settings/skin_resources.hpp"

namespace chorvale::settings {

namespace {

using Ease = std::vector<double>;

// Key curves, handed to key() as plain lists of four numbers. Being vectors at namespace scope,
// they are filled during dynamic initialization, so the skins must not be built from another
// file's static initializer, where the lists could still be empty.
const Ease kE1{0.16, 0.84, 0.32, 1};
const Ease kE2{0.33, 0, 0.2, 1};
const Ease kE3{0.22, 0.2, 0.2, 1};
const Ease kS1{0.4, 0, 0.4, 1};
const Ease kS2{0.4, 0, 0.6, 1};
const Ease kN1{0.3, 0.6, 0.5, 1};
const Ease kN2{0.25, 0.6, 0.5, 1};
const Ease kN3{0.2, 0.8, 0.4, 1};

// Without a curve the ease is nullopt, not an empty list. The closing key of every track below is
// made this way, as no stretch follows it.
SkinKey key(double t, double v) { return {t, v, std::nullopt}; }
SkinKey key(double t, double v, const Ease& ease) { return {t, v, ease}; }

// The values double as indexes into the array in animations(), so a new one needs its entry at the
// same position there.
enum class Table { paper, chapel, twilight };

// One skin's full set of movements. The three note paths are reused within a song: six notes are
// made from them in song().
struct Animations {
  SkinAnimation arrive, sing, noteLeft, noteHigh, noteWide;
};

// What the three note paths have in common. Key times are shares of the duration, not absolute:
// with a duration of 1.7, the opacity key at 0.14 falls at about 0.24. Opacity begins and ends at
// 0, so a note neither pops in nor is left standing when its path is done.
SkinAnimation note(double duration, std::vector<SkinKey> x, std::vector<SkinKey> y, std::vector<SkinKey> rotate,
                   std::vector<SkinKey> scale) {
  return {duration,
          false,
          ReducedMotion::hide,
          {{TrackProperty::x, std::move(x)},
           {TrackProperty::y, std::move(y)},
           {TrackProperty::rotate, std::move(rotate)},
           {TrackProperty::scale, std::move(scale)},
           {TrackProperty::opacity, {key(0, 0), key(0.14, 1), key(0.6, 0.9), key(1, 0)}}},
          {0.5, 0.5}};
}

Animations makeAnimations(Table table) {
  Animations a;
  // The x track runs past its goal, from 1.08 to 0.035 and on to -0.03, before it settles at 0.
  // Both tracks must close at 0, because the last pose is where the bird stays, also under
  // ReducedMotion::end.
  a.arrive = {1.05,
              false,
              ReducedMotion::end,
              {{TrackProperty::x, {key(0, 1.08, kE1), key(0.68, 0.035, kE2), key(0.86, -0.03, kE3), key(1, 0)}},
               {TrackProperty::y, {key(0, -0.05, kE1), key(0.68, -0.008, kE2), key(0.86, 0.014, kE3), key(1, 0)}}},
              {0.5, 0.5}};
  // The point differs with the picture that sings. The last branch takes whatever is neither paper
  // nor chapel, so a further table would get twilight's point without any compile error.
  const SkinPoint singOrigin = table == Table::paper    ? SkinPoint{0.3, 0.85}
                               : table == Table::chapel ? SkinPoint{0.33, 0.99}
                                                        : SkinPoint{0.6, 0.82};
  // Three nods of 6, 6 and 5 degrees, each with a slight swelling. The rotate and scale tracks use
  // the same key times, so a changed time has to be changed in both or the two drift apart. The
  // end is rotation 0 and scale 1, the resting pose.
  a.sing = {2.2,
            false,
            ReducedMotion::end,
            {{TrackProperty::rotate,
              {key(0, 0, kS1), key(0.12, 6, kS1), key(0.3, 2.5, kS1), key(0.45, 6, kS1), key(0.62, 2.5, kS1),
               key(0.78, 5, kS2), key(1, 0)}},
             {TrackProperty::scale,
              {key(0, 1, kS1), key(0.12, 1.025, kS1), key(0.3, 1, kS1), key(0.45, 1.025, kS1), key(0.62, 1, kS1),
               key(0.78, 1.02, kS2), key(1, 1)}}},
            singOrigin};
  // Chapel's note distances are paper's times 2.6, for example -0.3 becomes -0.78 and -0.62
  // becomes -1.612. Its singing decoration is only 80 wide against paper's 214, so shares of that
  // width must be larger to cover a similar distance. Twilight's is 200 wide and keeps paper's
  // numbers.
  const bool chapel = table == Table::chapel;
  // The vectors are spelled out because a conditional expression cannot choose between bare braced
  // lists.
  a.noteLeft = note(1.7,
                    chapel ? std::vector{key(0, 0, kN1), key(0.35, -0.312, kS2), key(0.65, -0.39, kS2), key(1, -0.78)}
                           : std::vector{key(0, 0, kN1), key(0.35, -0.12, kS2), key(0.65, -0.15, kS2), key(1, -0.3)},
                    {key(0, 0, kN2), key(1, chapel ? -1.612 : -0.62)}, {key(0, -14, kS2), key(0.5, 8, kS2), key(1, -6)},
                    {key(0, 0.45, kN3), key(0.25, 1), key(1, 1.12)});
  // This path goes farthest in y and least in x: -0.8 and -0.12, against -0.62 and -0.3 for
  // noteLeft.
  a.noteHigh = note(1.9,
                    chapel ? std::vector{key(0, 0, kN1), key(0.4, -0.104, kS2), key(0.7, -0.026, kS2), key(1, -0.312)}
                           : std::vector{key(0, 0, kN1), key(0.4, -0.04, kS2), key(0.7, -0.01, kS2), key(1, -0.12)},
                    {key(0, 0, kN2), key(1, chapel ? -2.08 : -0.8)}, {key(0, 10, kS2), key(0.5, -8, kS2), key(1, 5)},
                    {key(0, 0.45, kN3), key(0.25, 1), key(1, 1.08)});
  // The opposite balance: the largest x travel, -0.44, with the smallest y travel, -0.5.
  a.noteWide = note(1.8,
                    chapel ? std::vector{key(0, 0, kN1), key(0.3, -0.52, kS2), key(0.6, -0.624, kS2), key(1, -1.144)}
                           : std::vector{key(0, 0, kN1), key(0.3, -0.2, kS2), key(0.6, -0.24, kS2), key(1, -0.44)},
                    {key(0, 0, kN2), key(1, chapel ? -1.3 : -0.5)}, {key(0, -6, kS2), key(0.5, 12, kS2), key(1, 0)},
                    {key(0, 0.45, kN3), key(0.25, 1), key(1, 1.1)});
  return a;
}

// Each table is built once.
const Animations& animations(Table table) {
  // Initialization of a local static is thread-safe, and the references given out stay valid until
  // the program ends. The order of the entries must be that of Table, whose value is the index
  // below.
  static const std::array<Animations, 3> tables{makeAnimations(Table::paper), makeAnimations(Table::chapel),
                                                makeAnimations(Table::twilight)};
  return tables[static_cast<std::size_t>(table)];
}

// The order is shared: branch, bird and both splash lists are built from it, and paper's beak
// points follow it by position. Inserting or moving a suffix means doing the same in the beaks.
constexpr std::array<const char*, 11> kVariantSuffixes{"",         "_blue",  "_sage",  "_rose", "_cream", "_robin",
                                                       "_swallow", "_white", "_green", "_pink", "_sky"};

// All variants are entered with the same width and height, so a new picture must be drawn on the
// same canvas as its siblings.
std::vector<SkinPicture> variants(const std::string& base, std::int64_t width, std::int64_t height) {
  std::vector<SkinPicture> list;
  for (const char* suffix : kVariantSuffixes) list.push_back({base + suffix, width, height});
  return list;
}

std::vector<std::string> variantNames(const std::string& base) {
  std::vector<std::string> names;
  for (const char* suffix : kVariantSuffixes) names.push_back(base + suffix);
  return names;
}

// Joins the skin's sing movement, the beak points and six notes. There is one beak point for each
// alternative of the singing bird: eleven for paper, one each for chapel and twilight.
SkinSong song(Table table, const char* sound, std::vector<SkinPoint> beaks) {
  const auto& a = animations(table);
  const bool chapel = table == Table::chapel;
  // Sizes follow the same factor of 2.6 as the distances, rounded: 0.136 becomes 0.354 and 0.16
  // becomes 0.416. Both are written out, so a change to one needs a change to the other.
  auto n = [&](const char* glyph, double size, double chapelSize, double delay, const SkinAnimation& animation) {
    return SkinNote{glyph, chapel ? chapelSize : size, delay, animation};
  };
  // Delays rise from 0 to 1.6 while a note lasts 1.7 to 1.9, so several are in flight at once.
  // Counted in the same unit, the last ends at 1.6 + 1.8 = 3.4, well after the singing movement of
  // 2.2.
  return {a.sing,
          std::move(beaks),
          {n("\u266A", 0.136, 0.354, 0, a.noteLeft), n("\u266B", 0.16, 0.416, 0.3, a.noteHigh),
           n("\u266C", 0.144, 0.374, 0.6, a.noteWide), n("\u266A", 0.128, 0.333, 0.95, a.noteHigh),
           n("\u266B", 0.16, 0.416, 1.25, a.noteLeft), n("\u266A", 0.136, 0.354, 1.6, a.noteWide)},
          std::string(sound)};
}

// One layer; with alternatives, its picture is the default pick of the launch.
SkinLayer layer(SkinPicture picture, std::vector<SkinPicture> choices = {},
                std::optional<SkinAnimation> animation = std::nullopt, double launch = 0) {
  // With alternatives the picture passed in is replaced, so callers may give any of them, here the
  // front one. An empty list must skip this, as there is nothing to index. The pick is copied
  // before the list is moved away below.
  if (!choices.empty()) picture = choices[static_cast<std::size_t>(skinDefaultChoice(choices.size(), launch))];
  return {std::move(picture), std::move(animation), std::nullopt, std::move(choices)};
}

// The odd decimals in the offsets come out whole against the width: 0.2619 x 168 is 44 and
// -0.70093 x 214 is -150. Offsets are thus written as shares of the width, and a new width calls
// for new offsets if the distance is to stay.
SkinDecor decor(SkinAnchor anchor, double width, double maxWidth, SkinPoint offset, double opacity,
                std::vector<SkinLayer> layers, std::optional<SkinSong> song = std::nullopt) {
  return {anchor, width, maxWidth, offset, opacity, std::move(layers), std::move(song)};
}

// Serves both the scene backdrops and the ground of the quiet skins; the ground passes no strip.
SkinBackdrop tiled(SkinPicture picture, std::optional<SkinStrip> strip = std::nullopt) {
  return {std::move(picture), BackdropFit::tile, 0, 0, std::move(strip)};
}

// The scenes: every role has the skin's backdrop; only home has the strip.
std::map<SceneRole, SkinScene> scenes(const SkinPicture& backdrop, const SkinStrip& strip,
                                      std::map<SceneRole, std::vector<SkinDecor>> decor) {
  // The decorations come in by value because the loop below moves each list out of the map.
  std::map<SceneRole, SkinScene> out;
  // A role without an entry still gets a scene: operator[] adds an empty list for it, leaving the
  // backdrop alone.
  for (auto role : kAllSceneRoles)
    out[role] = {tiled(backdrop, role == SceneRole::home ? std::optional(strip) : std::nullopt),
                 std::move(decor[role])};
  return out;
}

constexpr SkinShape kShape{22, 18, ButtonShape::capsule};

// The palette in table order; card, pale and shadow follow from the others.
SkinColors palette(const std::array<std::uint32_t, 27>& hex) {
  auto c = [&](int i) { return SkinColor::hex(hex[static_cast<std::size_t>(i)]); };
  SkinColors p{c(0),  c(1),  c(2),  c(3),  c(4),  c(5),  c(6),  c(7),  c(8),  c(9),  c(10), c(11), c(12), c(13),
               c(14), c(15), c(16), c(17), c(18), c(19), c(20), c(21), c(22), c(23), c(24), c(25), c(26)};
  // These must come after the list is read, as they use paper and ink from it. Whatever the array
  // holds for card, pale and shadow is overwritten; pale is the same translucent white in every
  // skin.
  p.card = p.paper.withOpacity(0.86);
  p.pale = SkinColor::hex(0xffffff).withOpacity(0.72);
  p.shadow = p.ink;
  return p;
}

// The one skin with alternative pictures, hence the only one that needs the launch value. It also
// sets a splash, which quiet() does not, and leaves the ground at its default.
Skin paper(double launch) {
  using A = SkinAnchor;
  const auto& a = animations(Table::paper);
  const std::vector<SkinPicture> leafTopLeft{{"skin_paper_decor_leaf_top_left", 920, 920},
                                             {"skin_paper_decor_leaf_top_left_rose", 920, 920},
                                             {"skin_paper_decor_leaf_top_left_sage", 920, 920}};
  const std::vector<SkinPicture> leafTopRight{{"skin_paper_decor_leaf_top_right", 920, 920},
                                              {"skin_paper_decor_leaf_top_right_olive", 920, 920}};
  const auto branch = variants("skin_paper_decor_branch", 978, 563);
  const auto bird = variants("skin_paper_decor_bird", 978, 563);
  const std::vector<SkinPicture> animals{{"skin_paper_decor_animal_squirrel", 600, 480},
                                         {"skin_paper_decor_animal_fawn", 600, 480},
                                         {"skin_paper_decor_animal_hedgehog", 600, 480},
                                         {"skin_paper_decor_animal_fox", 600, 480},
                                         {"skin_paper_decor_animal_bunny", 600, 480}};
  // One point for each bird, in the order of kVariantSuffixes. The sixth, {0.235, 0.324}, belongs
  // to "_robin" and lies much farther in than the others, whose x stays at or below 0.056.
  const std::vector<SkinPoint> beaks{{0.009, 0.263}, {0.056, 0.227}, {0.019, 0.331}, {0.017, 0.324},
                                     {0, 0.359},     {0.235, 0.324}, {0.012, 0.322}, {0.019, 0.318},
                                     {0.008, 0.326}, {0.008, 0.331}, {0, 0.347}};

  // Same place and size wherever it is used; only the opacity varies, 0.9 in the library and 0.6
  // in the other scenes that have it.
  auto leafRight = [&](double opacity) {
    return decor(A::topTrailing, 168, 235, {0.2619, -0.27381}, opacity,
                 {layer(leafTopRight.front(), leafTopRight, std::nullopt, launch)});
  };
  // The full set of corner pictures for library and piece, which differ only in the opacity of the
  // right leaf. Offsets may exceed 1: -2.76 at a width of 49 is about -135, which takes that spot
  // far from its corner.
  auto spots = [&](double leafOpacity) {
    return std::vector{
        decor(A::topLeading, 98, 170, {0, 0}, 1, {layer({"skin_paper_decor_spot_top_left", 791, 695})}),
        decor(A::topTrailing, 46, 78, {0, 0.84}, 1, {layer({"skin_paper_decor_spot_top_right", 398, 635})}),
        decor(A::bottomTrailing, 49, 85, {0, -2.76}, 1, {layer({"skin_paper_decor_spot_right", 599, 771})}),
        decor(A::bottomLeading, 65, 117, {0, 0}, 1, {layer({"skin_paper_decor_spot_bottom_left", 764, 640})}),
        decor(A::bottomTrailing, 215, 455, {0, 0}, 1, {layer({"skin_paper_decor_spot_bottom", 2172, 214})}),
        leafRight(leafOpacity),
        decor(A::bottomLeading, 214, 300, {-0.3271, 0.08411}, 0.4,
              {layer({"skin_paper_decor_leaf_bottom", 1240, 760})})};
  };
  auto spotPlayer = [] {
    return decor(A::topLeading, 150, 240, {0, 0}, 1, {layer({"skin_paper_decor_spot_player", 776, 723})});
  };

  Skin skin;
  skin.id = "paper";
  skin.name = "Paper";
  skin.dress = "lesson/paper";
  skin.follows = {"*/paper", "*/paper-white"};
  skin.colors = palette({0x4e80b8, 0x3c6797, 0xe9f0f8, 0xffffff, 0x3a3630, 0x5c5347, 0x6e665b, 0x7a7268, 0x8a7f70,
                         0xa79c8c, 0xe8dfd0, 0xddd5c6, 0xf6f0e5, 0xfffdf9, 0xfdfaf3, 0xffffff, 0,        0,
                         0xefe6d7, 0,        0xb4593f, 0xc08a3e, 0x6e8f63, 0x6e97c4, 0x8a7fb0, 0xb4708f, 0xe7cbd6});
  skin.shape = kShape;
  // In the home scene branch and bird are two layers of one decoration, with equal canvas sizes,
  // so they line up. They pass the same number of alternatives and the same launch value, which
  // asks for the same variant of both. Only the bird has the arrival; the branch stays still.
  skin.scenes = scenes(
      {"skin_paper_home_paper", 1254, 1254}, {{"skin_paper_home_hills", 4344, 266}, 175, 240},
      {{SceneRole::home,
        {decor(A::topTrailing, 118, 170, {-0.3, 0.47}, 1, {layer({"skin_paper_decor_sun", 889, 889})}),
         decor(A::topLeading, 168, 235, {-0.20238, -0.14286}, 0.85,
               {layer(leafTopLeft.front(), leafTopLeft, std::nullopt, launch)}),
         decor(A::bottomTrailing, 214, 300, {0.1215, -0.70093}, 1,
               {layer(branch.front(), branch, std::nullopt, launch), layer(bird.front(), bird, a.arrive, launch)},
               song(Table::paper, "skin_paper_bird_song", beaks))}},
       {SceneRole::library, spots(0.9)},
       {SceneRole::collection, {leafRight(0.6)}},
       {SceneRole::camera, {leafRight(0.6)}},
       {SceneRole::settings,
        {spotPlayer(), leafRight(0.6),
         decor(A::title, 96, 96, {0, 0}, 1, {layer(animals.front(), animals, std::nullopt, launch)})}},
       {SceneRole::piece, spots(0.6)},
       {SceneRole::player, {spotPlayer(), leafRight(0.6)}}});
  // Tall, wide and branch lists all run in suffix order, so one index means the same variant in
  // each. The sound name repeats the one in the home song and must be changed together with it.
  skin.splash = SkinSplash{variantNames("skin_paper_splash_tall"),
                           variantNames("skin_paper_splash_wide"),
                           branch,
                           2,
                           0,
                           std::string("skin_paper_bird_song"),
                           0.4};
  return skin;
}

// Chapel and Twilight share the layout of their library, piece and plain
// scenes; they differ in pictures, sizes and the home scene.
struct QuietSkin {
  const char* id;
  const char* name;
  Table table;
  std::array<std::uint32_t, 27> palette;
  SkinStrip strip;
  std::vector<SkinDecor> home;
  std::vector<SkinDecor> corners;  // library and piece
  SkinDecor topLeft;               // collection, camera and piece's first
  SkinDecor settingsTopLeft;       // settings and player
  // When empty, the settings scene has only its top left picture, as in twilight.
  std::optional<SkinDecor> title;  // beside the settings title
};

// Turns the description into a skin: names from the id, one tile behind every scene, and the
// decorations dealt out to the roles.
Skin quiet(QuietSkin q) {
  Skin skin;
  skin.id = q.id;
  skin.name = q.name;
  skin.dress = std::string("lesson/") + q.id;
  skin.follows = {std::string("*/") + q.id};
  skin.colors = palette(q.palette);
  skin.shape = kShape;
  const SkinPicture tile{std::string("skin_") + q.id + "_paper_tile", 1254, 1254};
  std::vector<SkinDecor> settings{q.settingsTopLeft};
  if (q.title) settings.push_back(*q.title);
  skin.scenes = scenes(tile, q.strip,
                       {{SceneRole::home, q.home},
                        {SceneRole::library, q.corners},
                        {SceneRole::collection, {q.topLeft}},
                        {SceneRole::camera, {q.topLeft}},
                        {SceneRole::settings, settings},
                        {SceneRole::piece, q.corners},
                        {SceneRole::player, {q.settingsTopLeft}}});
  // The same tile as in the scenes, so ground and backdrop match.
  skin.ground = SkinGround{GroundMode::picture, tiled(tile)};
  return skin;
}

// The braces fill QuietSkin by position, so the order of its fields decides what each group means.
// The dove has no alternatives and therefore a single beak point.
Skin chapel() {
  using A = SkinAnchor;
  const auto& a = animations(Table::chapel);
  const SkinPicture topLeft{"skin_chapel_decor_spot_top_left", 706, 720};
  return quiet(
      {"chapel",
       "Chapel",
       Table::chapel,
       {0x6e8458, 0x556a43, 0xe9ede0, 0xffffff, 0x3e3428, 0x54493b, 0x6f6353, 0x7b6f5f, 0x8c806f,
        0xa89c8a, 0xe6dccb, 0xdad0be, 0xf4eee2, 0xfcf8f0, 0xfaf4e9, 0xffffff, 0,        0,
        0xeae0ce, 0,        0xb0614f, 0xc39a5a, 0x6e8458, 0x8fa6bf, 0x8e8199, 0xb98a7e, 0xead6cd},
       {{"skin_chapel_home_balustrade", 1400, 391}, 150, 225},
       {decor(A::topTrailing, 112, 168, {-0.22, 0.42}, 0.95, {layer({"skin_chapel_decor_window", 563, 760})}),
        decor(A::topLeading, 150, 220, {-0.12, -0.1}, 0.9, {layer({"skin_chapel_branch_top_left", 920, 920})}),
        decor(A::bottomTrailing, 80, 120, {-0.35, -0.19}, 1,
              {layer({"skin_chapel_decor_dove", 560, 536}, {}, a.arrive)},
              song(Table::chapel, "skin_chapel_bird_song", {{0.023, 0.19}}))},
       {decor(A::topLeading, 110, 190, {0, 0}, 0.9, {layer(topLeft)}),
        decor(A::topTrailing, 110, 190, {0, 0.3}, 0.9, {layer({"skin_chapel_decor_spot_top_right", 720, 698})}),
        decor(A::bottomLeading, 130, 220, {0, 0}, 0.9, {layer({"skin_chapel_decor_spot_bottom_left", 720, 606})}),
        decor(A::bottomTrailing, 140, 240, {0, 0}, 0.9, {layer({"skin_chapel_decor_spot_bottom_right", 720, 681})}),
        decor(A::bottomTrailing, 96, 150, {0.08, 0.04}, 0.95, {layer({"skin_chapel_decor_leaf_branch", 648, 720})})},
       decor(A::topLeading, 110, 190, {0, 0}, 0.9, {layer(topLeft)}),
       decor(A::topLeading, 150, 240, {0, 0}, 0.9, {layer(topLeft)}),
       decor(A::title, 62, 62, {0, 0}, 1, {layer({"skin_chapel_decor_animal_cat", 383, 560})})});
}

// Rock and bluebird share the canvas 978 x 645, so the bird lands in its place on the rock when
// its offset reaches 0. Settings and player use a picture of their own here, where chapel enlarges
// its top left one.
Skin twilight() {
  using A = SkinAnchor;
  const auto& a = animations(Table::twilight);
  const SkinPicture topLeft{"skin_twilight_decor_spot_top_left", 574, 720};
  const SkinPicture player{"skin_twilight_decor_spot_player", 696, 720};
  return quiet(
      {"twilight",
       "Twilight",
       Table::twilight,
       {0x5874ae, 0x435c92, 0xe6e9f4, 0xffffff, 0x3d2b47, 0x54445c, 0x6c5f72, 0x786c7d, 0x8b7f8e,
        0xa89daa, 0xe7dce0, 0xdcd2da, 0xe3cde2, 0xfcf7f4, 0xfaf4f2, 0xffffff, 0,        0,
        0xeae0e6, 0,        0xb55a5e, 0xc08a55, 0x6e8f6e, 0x7e95c8, 0x8c7fb5, 0xb4708f, 0xe8cfdc},
       {{"skin_twilight_home_lavender", 1400, 271}, 130, 200},
       {decor(A::topTrailing, 136, 200, {-0.2, 0.3}, 0.95, {layer({"skin_twilight_decor_arch", 611, 760})}),
        decor(A::topLeading, 150, 220, {-0.12, -0.1}, 0.9, {layer({"skin_twilight_branch_top_left", 900, 922})}),
        decor(A::bottomTrailing, 200, 280, {0.06, -0.12}, 1,
              {layer({"skin_twilight_rock", 978, 645}), layer({"skin_twilight_bluebird", 978, 645}, {}, a.arrive)},
              song(Table::twilight, "skin_twilight_bird_song", {{0.441, 0.419}}))},
       {decor(A::topLeading, 110, 190, {0, 0}, 0.9, {layer(topLeft)}),
        decor(A::topTrailing, 120, 200, {0, 0.3}, 0.9, {layer({"skin_twilight_decor_spot_top_right", 679, 720})}),
        decor(A::bottomLeading, 130, 220, {0, 0}, 0.9, {layer({"skin_twilight_decor_spot_bottom_left", 708, 720})}),
        decor(A::bottomTrailing, 120, 210, {0, 0}, 0.9, {layer({"skin_twilight_decor_spot_bottom_right", 580, 720})})},
       decor(A::topLeading, 110, 190, {0, 0}, 0.9, {layer(topLeft)}),
       decor(A::topLeading, 150, 240, {0, 0}, 0.9, {layer(player)}),
       std::nullopt});
}

}  // namespace

// Builds a fresh list on each call, always in the order paper, chapel, twilight. The fraction
// reaches paper alone, as the other two offer no choices.
std::vector<Skin> Skin::makeBuiltIn(double launchFraction) { return {paper(launchFraction), chapel(), twilight()}; }

const std::vector<Skin>& Skin::builtIn() {
  // The random value is drawn once, on the first call, so the picked pictures stay the same until
  // the program ends.
  static const std::vector<Skin> skins = makeBuiltIn(skinLaunchRandom());
  return skins;
}

}  // namespace chorvale::settings
