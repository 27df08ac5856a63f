/*
 * Checks the built-in skins as plain data: palettes, pictures, songs, animations and scenes. Tests
 * read either the shared list from Skin::builtIn() or a fresh one from Skin::makeBuiltIn(), whose
 * launch fraction decides which picture variant a layer starts with. Three small helpers walk a
 * skin's scenes and hand back pointers into it, which the tests then compare with expected rules
 * and spot values. The last test goes beyond the data and opens the named picture and sound files.
 * Installed resources and remembered choices outlive a single call, so the tests that touch them
 * also reset them.
 */
#include <cmath>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "settings/skin.hpp"
#include "settings/skin_resources.hpp"
#include "settings/skin_views.hpp"

namespace chorvale::settings {
namespace {

// The pointers lead into the skin passed in, so the skin must outlive the returned vector and its
// scenes must not change meanwhile.
std::vector<const SkinLayer*> allLayers(const Skin& skin) {
  std::vector<const SkinLayer*> layers;
  for (const auto& [role, scene] : skin.scenes)
    for (const auto& d : scene.decor)
      for (const auto& l : d.layers) layers.push_back(&l);
  return layers;
}

// Animations sit in three places: optionally on a layer, once on a song, and once on each of the
// song's notes. All are gathered here so that a rule on tracks can be checked in one loop. The
// pointers lead into the skin.
std::vector<const SkinAnimation*> allAnimations(const Skin& skin) {
  std::vector<const SkinAnimation*> out;
  for (const auto& [role, scene] : skin.scenes)
    for (const auto& d : scene.decor) {
      for (const auto& l : d.layers)
        if (l.animation) out.push_back(&*l.animation);
      if (d.song) {
        out.push_back(&d.song->animation);
        for (const auto& n : d.song->notes) out.push_back(&n.animation);
      }
    }
  return out;
}

// Gives the first home decoration that has a song, or null when there is none. Looking at home
// alone is enough, because another test holds that the other scenes have no song.
const SkinDecor* singing(const Skin& skin) {
  for (const auto& d : skin.scene(SceneRole::home).decor)
    if (d.song) return &d;
  return nullptr;
}

TEST(BuiltInSkins, ThreeSkinsInOrderMadeOnce) {
  const auto& skins = Skin::builtIn();
  // The size is asserted before indexing, since a failed ASSERT leaves the test and the lines
  // below would read past the end.
  ASSERT_EQ(skins.size(), 3u);
  EXPECT_EQ(skins[0].id, "paper");
  EXPECT_EQ(skins[1].id, "chapel");
  EXPECT_EQ(skins[2].id, "twilight");
  // The same address from a second call shows that the list is kept and not rebuilt; equal
  // contents alone would not prove that.
  EXPECT_EQ(&Skin::builtIn(), &skins);
  EXPECT_EQ(Skin::builtIn(), skins);
  EXPECT_EQ(Skin::makeBuiltIn(0.25), Skin::makeBuiltIn(0.25)) << "the builder is pure";
}

TEST(BuiltInSkins, KeepTheModelsInvariants) {
  // The fractions are the bottom, the middle and the largest double below 1, so the variant choice
  // is tried at both ends of its range without reaching 1 itself.
  for (double launch : {0.0, 0.5, std::nextafter(1.0, 0.0)}) {
    // A new set for each fraction: ids must be unique within one list, but the same three come
    // back in the next list.
    std::set<std::string> ids;
    for (const auto& skin : Skin::makeBuiltIn(launch)) {
      EXPECT_TRUE(ids.insert(skin.id).second);
      EXPECT_EQ(skin.scenes.size(), 7u) << skin.id;
      EXPECT_EQ(skin.dress, "lesson/" + skin.id);
      EXPECT_TRUE(skin.isFollowing(skin.dress));
      for (const auto* layer : allLayers(skin)) {
        // The picture shown at launch must be one of the layer's alternatives. A layer without
        // choices has just its one picture, so there is nothing to look up.
        if (!layer->choices.empty()) {
          EXPECT_NE(std::find(layer->choices.begin(), layer->choices.end(), layer->picture), layer->choices.end())
              << layer->picture.name;
        }
        EXPECT_FALSE(layer->frames) << "no built-in layer has frames";
      }
      // Key times must rise strictly, so two keys at the same t fail too. Starting at index 1
      // compares neighbours and lets a track with no keys or one key pass.
      for (const auto* animation : allAnimations(skin))
        for (const auto& track : animation->tracks)
          for (std::size_t i = 1; i < track.keys.size(); ++i) EXPECT_LT(track.keys[i - 1].t, track.keys[i].t);
    }
  }
}

TEST(BuiltInSkins, PalettesFollowTheirRules) {
  for (const auto& skin : Skin::builtIn()) {
    const auto& c = skin.colors;
    EXPECT_EQ(c.card, c.paper.withOpacity(0.86)) << skin.id;
    EXPECT_EQ(c.pale, (SkinColor{1, 1, 1, 0.72})) << skin.id;
    EXPECT_EQ(c.shadow, c.ink) << skin.id;
    EXPECT_EQ(c.onAccent, SkinColor::hex(0xffffff));
    EXPECT_EQ(skin.shape, (SkinShape{22, 18, ButtonShape::capsule}));
  }
  const auto& skins = Skin::builtIn();
  // Spot values: first, middle and last colours of each skin.
  EXPECT_EQ(skins[0].colors.accent, (SkinColor{0x4e / 255.0, 0x80 / 255.0, 0xb8 / 255.0, 1}));
  EXPECT_EQ(skins[0].colors.background, SkinColor::hex(0xf6f0e5));
  EXPECT_EQ(skins[0].colors.pinkSoft, SkinColor::hex(0xe7cbd6));
  EXPECT_EQ(skins[1].colors.green, SkinColor::hex(0x6e8458));
  EXPECT_EQ(skins[1].colors.sand, SkinColor::hex(0xeae0ce));
  // Since a card is its skin's paper at 0.86 opacity, this value also pins the red, green and blue
  // of Chapel's paper.
  EXPECT_EQ(skins[1].colors.card, (SkinColor{0xfc / 255.0, 0xf8 / 255.0, 0xf0 / 255.0, 0.86}));
  EXPECT_EQ(skins[2].colors.background, SkinColor::hex(0xe3cde2));
  EXPECT_EQ(skins[2].colors.ink, SkinColor::hex(0x3d2b47));
  EXPECT_EQ(skins[2].colors.purple, SkinColor::hex(0x8c7fb5));
}

TEST(BuiltInSkins, IdentitiesGroundsAndSplash) {
  const auto skins = Skin::makeBuiltIn(0);
  EXPECT_EQ(skins[0].name, "Paper");
  EXPECT_EQ(skins[0].follows, (std::vector<std::string>{"*/paper", "*/paper-white"}));
  // Matches through the second pattern, with the star standing for "page".
  EXPECT_TRUE(skins[0].isFollowing("page/paper-white"));
  EXPECT_FALSE(skins[0].ground);
  for (int i : {1, 2}) {
    // Asserted, not just expected, because the next lines dereference the optional.
    ASSERT_TRUE(skins[i].ground);
    EXPECT_EQ(skins[i].ground->mode, GroundMode::picture);
    EXPECT_EQ(skins[i].ground->paper,
              (SkinBackdrop{{"skin_" + skins[i].id + "_paper_tile", 1254, 1254}, BackdropFit::tile, 0, 0, {}}));
    EXPECT_FALSE(skins[i].splash);
  }
  ASSERT_TRUE(skins[0].splash);
  const auto& splash = *skins[0].splash;
  // The exact sizes guard the indexing below, which goes up to 10.
  ASSERT_EQ(splash.tall.size(), 11u);
  ASSERT_EQ(splash.wide.size(), 11u);
  EXPECT_EQ(splash.tall[1], "skin_paper_splash_tall_blue");
  EXPECT_EQ(splash.wide[10], "skin_paper_splash_wide_sky");
  // Index 0 is the plain picture without a colour suffix; the names checked at 1 and 10 end in
  // "_blue" and "_sky".
  EXPECT_EQ(splash.wide[0], "skin_paper_splash_wide");
  ASSERT_TRUE(splash.bird);
  EXPECT_EQ(splash.bird->front(), (SkinPicture{"skin_paper_decor_branch", 978, 563}));
  EXPECT_EQ(splash.bird->at(6).name, "skin_paper_decor_branch_swallow");
  EXPECT_EQ(splash.length, 2);
  EXPECT_EQ(splash.sing, 0.0);
  EXPECT_EQ(splash.sound, "skin_paper_bird_song");
  EXPECT_EQ(splash.fadeOut, 0.4);
}

TEST(BuiltInSkins, SongsLastThreePointFourSecondsAndNotesFadeInAndOut) {
  for (const auto& skin : Skin::builtIn()) {
    const auto* d = singing(skin);
    ASSERT_NE(d, nullptr) << skin.id;
    const auto& song = *d->song;
    EXPECT_EQ(song.sound, "skin_" + skin.id + "_bird_song");
    ASSERT_EQ(song.notes.size(), 6u);
    // The song lasts until its latest note ends, so this is the maximum of delay plus duration,
    // not a sum over the notes. A note starting at 1 s and running 2.4 s would end at 3.4 s. The
    // song's own animation is shorter, at 2.2 s.
    double length = 0;
    for (const auto& n : song.notes) {
      length = std::max(length, n.delay + n.animation.duration);
      EXPECT_EQ(n.animation.reducedMotion, ReducedMotion::hide);
      // Opacity has to be the last track of a note. Its keys run from t 0 to t 1 with the value 0
      // at both ends, so a note neither pops in nor stays behind.
      const auto& opacity = n.animation.tracks.back();
      ASSERT_EQ(opacity.property, TrackProperty::opacity);
      EXPECT_EQ(opacity.keys.front().t, 0);
      EXPECT_EQ(opacity.keys.front().v, 0);
      EXPECT_EQ(opacity.keys.back().t, 1);
      EXPECT_EQ(opacity.keys.back().v, 0);
    }
    // Delay and duration are added as doubles, so the end is compared with a tiny tolerance
    // instead of exactly.
    EXPECT_NEAR(length, 3.4, 1e-12) << skin.id;
    EXPECT_EQ(song.notes[2].glyph, "\u266C");
    EXPECT_EQ(song.animation.duration, 2.2);
    // The bird flies in with "arrive" and stays at its end under reduced motion.
    const auto& bird = d->layers.back();
    ASSERT_TRUE(bird.animation);
    EXPECT_EQ(bird.animation->duration, 1.05);
    EXPECT_EQ(bird.animation->reducedMotion, ReducedMotion::end);
    EXPECT_EQ(bird.animation->tracks[0].keys[0].ease, (std::vector<double>{0.16, 0.84, 0.32, 1}));
  }
  EXPECT_EQ(singing(Skin::builtIn()[0])->song->animation.origin, (SkinPoint{0.3, 0.85}));
  EXPECT_EQ(singing(Skin::builtIn()[1])->song->animation.origin, (SkinPoint{0.33, 0.99}));
  EXPECT_EQ(singing(Skin::builtIn()[2])->song->animation.origin, (SkinPoint{0.6, 0.82}));
}

TEST(BuiltInSkins, ChapelsNotesAreTwoPointSixTimesTheOthers) {
  const auto& paper = *singing(Skin::builtIn()[0])->song;
  const auto& chapel = *singing(Skin::builtIn()[1])->song;
  const auto& twilight = *singing(Skin::builtIn()[2])->song;
  EXPECT_EQ(paper.notes, twilight.notes);
  for (std::size_t i = 0; i < 6; ++i) {
    // Chapel's table may hold rounded values, hence the tolerance of 0.001 around the factor 2.6.
    EXPECT_NEAR(chapel.notes[i].size, 2.6 * paper.notes[i].size, 0.001) << "note " << i;
    EXPECT_EQ(chapel.notes[i].delay, paper.notes[i].delay);
    const auto& a = paper.notes[i].animation.tracks;
    const auto& b = chapel.notes[i].animation.tracks;
    // Equal track and key counts are asserted first, because the loops index both skins by Paper's
    // counts.
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t t = 0; t < a.size(); ++t) {
      ASSERT_EQ(a[t].keys.size(), b[t].keys.size());
      // Just the distances grow with the note: a Paper key at x 10 needs one near 26 in Chapel.
      // Keys of other tracks, such as opacity, must be equal as they are.
      const bool moves = a[t].property == TrackProperty::x || a[t].property == TrackProperty::y;
      for (std::size_t k = 0; k < a[t].keys.size(); ++k) {
        if (moves)
          EXPECT_NEAR(b[t].keys[k].v, 2.6 * a[t].keys[k].v, 0.001) << "note " << i << " track " << t << " key " << k;
        else
          EXPECT_EQ(b[t].keys[k], a[t].keys[k]);
      }
    }
  }
}

TEST(BuiltInSkins, ScenesShareTheBackdropAndOnlyHomeHasStripAndSong) {
  for (const auto& skin : Skin::builtIn()) {
    const auto& home = skin.scene(SceneRole::home).backdrop;
    ASSERT_TRUE(home.strip) << skin.id;
    for (auto role : kAllSceneRoles) {
      const auto& scene = skin.scene(role);
      EXPECT_EQ(scene.backdrop.picture, home.picture);
      EXPECT_EQ(scene.backdrop.fit, BackdropFit::tile);
      EXPECT_EQ(scene.backdrop.band, 0);
      EXPECT_EQ(scene.backdrop.slice, 0);
      const auto titles = std::count_if(scene.decor.begin(), scene.decor.end(),
                                        [](const SkinDecor& d) { return d.anchor == SkinAnchor::title; });
      // One title decoration is expected in the settings scenes of Paper and Chapel, and none in
      // Twilight or in other roles.
      EXPECT_EQ(titles, role == SceneRole::settings && skin.id != "twilight" ? 1 : 0)
          << skin.id << " " << sceneRoleText(role);
      // Home has passed the shared checks above and leaves here, as it alone may have a strip and
      // a song.
      if (role == SceneRole::home) continue;
      EXPECT_FALSE(scene.backdrop.strip) << skin.id << " " << sceneRoleText(role);
      for (const auto& d : scene.decor) EXPECT_FALSE(d.song);
    }
  }
  const auto& paper = Skin::builtIn()[0];
  EXPECT_EQ(paper.scene(SceneRole::home).backdrop.strip, (SkinStrip{{"skin_paper_home_hills", 4344, 266}, 175, 240}));
  // Library and piece differ only in the top-right leaf's opacity.
  auto library = paper.scene(SceneRole::library);
  const auto& piece = paper.scene(SceneRole::piece);
  ASSERT_EQ(library.decor.size(), 7u);
  EXPECT_EQ(library.decor[5].opacity, 0.9);
  EXPECT_EQ(piece.decor[5].opacity, 0.6);
  // The library scene is a copy, so its opacity can be levelled with the piece scene's without
  // touching the shared list. Whole-scene equality then proves that nothing else differs.
  library.decor[5].opacity = 0.6;
  EXPECT_EQ(library, piece);
  const auto& title = paper.scene(SceneRole::settings).decor.back();
  EXPECT_EQ(title.anchor, SkinAnchor::title);
  EXPECT_EQ(title.width, 96);
  EXPECT_EQ(title.layers[0].choices.size(), 5u);
  // A few rows of the tables.
  const auto& chapel = Skin::builtIn()[1];
  const auto& dove = chapel.scene(SceneRole::home).decor[2];
  EXPECT_EQ(dove.anchor, SkinAnchor::bottomTrailing);
  EXPECT_EQ(dove.width, 80);
  EXPECT_EQ(dove.maxWidth, 120);
  EXPECT_EQ(dove.offset, (SkinPoint{-0.35, -0.19}));
  EXPECT_EQ(dove.layers[0].picture, (SkinPicture{"skin_chapel_decor_dove", 560, 536}));
  const auto& twilight = Skin::builtIn()[2];
  EXPECT_EQ(twilight.scene(SceneRole::player).decor.at(0).layers[0].picture,
            (SkinPicture{"skin_twilight_decor_spot_player", 696, 720}));
  EXPECT_EQ(twilight.scene(SceneRole::library).decor.size(), 4u);
  EXPECT_EQ(twilight.scene(SceneRole::home).backdrop.strip->maxHeight, 200);
}

TEST(BuiltInSkins, TheLaunchFractionPicksMatchingVariants) {
  const auto skins = Skin::makeBuiltIn(0.5);
  const auto& d = *singing(skins[0]);
  // Layer 0 is the branch and layer 1 the bird. Both must land on the same variant, here the
  // robin, or the bird would not fit its branch picture.
  ASSERT_EQ(d.layers.size(), 2u);
  EXPECT_EQ(d.layers[0].picture.name, "skin_paper_decor_branch_robin");
  EXPECT_EQ(d.layers[1].picture.name, "skin_paper_decor_bird_robin");
  EXPECT_EQ(skinDefaultChoice(skins[0].splash->bird->size(), 0.5), 5);
  // The index comes from the number of bird pictures but is used on the beaks, so the two lists
  // must have the same length and order.
  const auto& beak = skinChosen(d.song->beaks, skinDefaultChoice(d.layers[1].choices.size(), 0.5));
  EXPECT_EQ(beak, (SkinPoint{0.235, 0.324}));
  EXPECT_EQ(d.song->beaks.size(), 11u);
  // The last variant at the largest fraction, the first at 0.
  EXPECT_EQ(singing(Skin::makeBuiltIn(std::nextafter(1.0, 0.0))[0])->layers[1].picture.name,
            "skin_paper_decor_bird_sky");
  // The temporary list lives until the whole comparison is done, so the pointer from singing() is
  // still valid when the name is read.
  EXPECT_EQ(singing(Skin::makeBuiltIn(0)[0])->layers[0].picture.name, "skin_paper_decor_branch");
}

TEST(BuiltInSkins, PapersTitleSquirrelKeepsItsSize) {
  const auto skins = Skin::makeBuiltIn(0);
  const auto* title = skins[0].scene(SceneRole::settings).titleDecor();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->layers[0].picture.name, "skin_paper_decor_animal_squirrel");
  TitleDecorView view(skins[0].scene(SceneRole::settings));
  // The width is the decoration's 96, and 76.8 is 0.8 times that; the height stays fractional
  // here.
  EXPECT_EQ(view.size(), (SkinSize{96, 76.8}));
  // Remembered choices are dropped first, so that an earlier test cannot decide where this one
  // starts, and again at the end so that the squirrel's replacement does not leak into later
  // tests.
  forgetSkinChoices();
  const auto before = skinChoiceIndex(title->layers[0].choices);
  view.nextAlternative();
  EXPECT_NE(skinChoiceIndex(title->layers[0].choices), before);
  forgetSkinChoices();
  EXPECT_EQ(skins[2].scene(SceneRole::settings).titleDecor(), nullptr);
}

// The resource folder the build fills with the skins' art.
struct BuiltResources : platform::BuildInformation {
  std::optional<platform::Value> infoValue(std::string_view) const override { return std::nullopt; }
  // Both folders are the directory the build passes in as a macro, so files are looked up there
  // and not in an installed bundle.
  std::optional<std::filesystem::path> resourceFolder() const override { return CHORVALE_RESOURCE_DIR; }
  std::filesystem::path bundleFolder() const override { return CHORVALE_RESOURCE_DIR; }
};

TEST(BuiltInSkins, EveryPictureAndSongIsAResourceOfItsSize) {
  installSkinResources({std::make_shared<BuiltResources>(), std::make_shared<platform::VipsImageService>(), {}, {}});
  std::map<std::string, SkinPicture> pictures;
  // emplace keeps the first picture under a name, so a tile shared by seven scenes counts once.
  auto add = [&](const SkinPicture& p) { pictures.emplace(p.name, p); };
  std::set<std::string> sounds;
  for (const auto& skin : Skin::makeBuiltIn(0)) {
    for (const auto& [role, scene] : skin.scenes) {
      add(scene.backdrop.picture);
      if (scene.backdrop.strip) add(scene.backdrop.strip->picture);
      for (const auto& d : scene.decor) {
        for (const auto& l : d.layers) {
          add(l.picture);
          // Every alternative is added, so the fraction given to makeBuiltIn does not limit which
          // variants are checked.
          for (const auto& c : l.choices) add(c);
        }
        if (d.song && d.song->sound) sounds.insert(*d.song->sound);
      }
    }
    if (skin.splash) {
      for (const auto& p : *skin.splash->bird) add(p);
      sounds.insert(*skin.splash->sound);
    }
    if (skin.ground) add(skin.ground->paper.picture);
  }
  // Counts distinct names, so adding or dropping a picture in the skins means changing this
  // number.
  EXPECT_EQ(pictures.size(), 64u);
  for (const auto& [name, p] : pictures) {
    auto image = SkinPicture::image(name);
    ASSERT_TRUE(image) << name;
    EXPECT_EQ(image->width, p.width) << name;
    EXPECT_EQ(image->height, p.height) << name;
  }
  // Decorations are shapes on a clear ground; tiles are opaque.
  EXPECT_FALSE(SkinPicture::isOpaque("skin_paper_decor_sun", {0.01, 0.99}));
  EXPECT_TRUE(SkinPicture::isOpaque("skin_paper_decor_sun", {0.5, 0.5}));
  EXPECT_TRUE(SkinPicture::isOpaque("skin_paper_home_paper", {0.01, 0.99}));
  // Comparing decoded pixels catches a variant file that is merely a copy of the plain bird under
  // another name.
  EXPECT_NE(SkinPicture::image("skin_paper_decor_bird")->rgba, SkinPicture::image("skin_paper_decor_bird_blue")->rgba)
      << "each variant its own colour";
  // One song for each skin: Paper's splash names the same sound as its home bird, and the set
  // merges the two.
  EXPECT_EQ(sounds.size(), 3u);
  for (const auto& s : sounds) {
    auto file = skinResourceFile(kSkinSoundFolder, s, "wav");
    ASSERT_TRUE(file) << s;
    const auto bytes = platform::readWholeFile(*file);
    // A plain WAV header takes 44 bytes, so a longer file has some sound data and the fixed
    // offsets below are within range.
    ASSERT_TRUE(bytes && bytes->size() > 44) << s;
    EXPECT_EQ(bytes->substr(0, 4), "RIFF");
    // The format chunk must come first, which is what makes offsets 20 and 34 the low bytes of the
    // format code and of the bits per sample.
    EXPECT_EQ(bytes->substr(8, 8), "WAVEfmt ");
    EXPECT_EQ((*bytes)[20], 1) << "PCM";
    EXPECT_EQ((*bytes)[34], 16) << "16 bits";
  }
  installSkinResources({});
}

}  // namespace
}  // namespace chorvale::settings
