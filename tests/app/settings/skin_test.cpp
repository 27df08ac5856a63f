/*
 * Checks the plain data of skins: matching a dress against patterns, turning roles and ground
 * modes into text and back, finding a scene for a role, and writing colours for CSS. Each test
 * builds its values in place and shares no state with the others, so they can run in any order.
 * Most checks are tables, where a new rule is one more row.
 */
#include <gtest/gtest.h>

#include "settings/skin.hpp"

namespace chorvale::settings {
namespace {

TEST(SkinModel, DressPatternsMatchPartByPart) {
  struct Case {
    std::vector<std::string> follows;
    std::string dress;
    bool expected;
  };
  const std::string nfc = "lesson/caf\xC3\xA9";   // é composed
  // The two spellings differ in bytes but must match. In the table, substr(7) cuts off "lesson/"
  // and leaves the accented word as a pattern part.
  const std::string nfd = "lesson/cafe\xCC\x81";  // e and a combining acute
  const Case cases[] = {
      {{"*/paper"}, "lesson/paper", true},
      {{"*/paper"}, "paper", false},
      {{"*/paper"}, "a/b/paper", false},
      {{"*/paper"}, "lesson/Paper", false},
      {{"*"}, "", true},
      {{""}, "", true},
      {{"*"}, "/", false},
      {{"*/*"}, "/", true},
      {{"p*/paper"}, "pa/paper", false},
      {{"p*/paper"}, "p*/paper", true},
      {{"*/chapel", "*/" + nfd.substr(7)}, nfc, true},
      {{}, "", false},
      {{}, "lesson/paper", false},
  };
  for (const auto& c : cases) {
    DressFollowing f{c.follows};
    EXPECT_EQ(f.isFollowing(c.dress), c.expected) << "dress \"" << c.dress << "\"";
  }
}

TEST(SkinModel, RoleAndModeTextsConvertBothWays) {
  for (auto role : kAllSceneRoles) EXPECT_EQ(sceneRoleFromText(sceneRoleText(role)), role);
  EXPECT_EQ(sceneRoleText(SceneRole::collection), "collection");
  EXPECT_EQ(sceneRoleFromText("Home"), std::nullopt);
  EXPECT_EQ(sceneRoleFromText(""), std::nullopt);
  EXPECT_EQ(std::size(kAllSceneRoles), 7u);
  EXPECT_EQ(groundModeFromText("picture"), GroundMode::picture);
  EXPECT_EQ(groundModeText(GroundMode::paper), "paper");
  EXPECT_EQ(groundModeFromText("Paper"), std::nullopt);
}

TEST(SkinModel, SceneFallsBackToLibraryThenToTheFirstRole) {
  auto sceneNamed = [](const char* name) {
    SkinScene s;
    s.backdrop.picture.name = name;
    return s;
  };
  Skin skin;
  skin.scenes = {{SceneRole::library, sceneNamed("library")},
                 {SceneRole::camera, sceneNamed("camera")},
                 {SceneRole::player, sceneNamed("player")}};
  EXPECT_EQ(skin.scene(SceneRole::camera).backdrop.picture.name, "camera");
  EXPECT_EQ(skin.scene(SceneRole::home).backdrop.picture.name, "library");
  // Camera and player remain, and both roles asked for below get camera.
  skin.scenes.erase(SceneRole::library);
  EXPECT_EQ(skin.scene(SceneRole::home).backdrop.picture.name, "camera");
  EXPECT_EQ(skin.scene(SceneRole::settings).backdrop.picture.name, "camera");
}

TEST(SkinModel, HexColoursAreBytesOverTwoHundredFiftyFive) {
  EXPECT_EQ(SkinColor::hex(0x4e80b8), (SkinColor{78 / 255.0, 128 / 255.0, 184 / 255.0, 1}));
  EXPECT_EQ(SkinColor::hex(0xffffff).withOpacity(0.72), (SkinColor{1, 1, 1, 0.72}));
}

// Channels round to the nearest byte and clamp to [0, 1]; CSS's opacity too.
TEST(SkinModel, CssColoursWriteBytes) {
  // 0.5 * 255 is 127.5 and rounds up to 128, hex 80; 0.999 gives 254.7 and so ff.
  struct Case {
    SkinColor colour;
    const char *hex, *rgba;
  } cases[] = {
      {SkinColor::hex(0x4e80b8), "#4e80b8", "rgba(78,128,184,0.50)"},
      {{1.2, -0.1, 0.5, 1}, "#ff0080", "rgba(255,0,128,0.50)"},
      {{0.001, 0.999, 0, 0}, "#00ff00", "rgba(0,255,0,0.50)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cssHex(c.colour), c.hex);
    EXPECT_EQ(cssRgba(c.colour, 0.5), c.rgba);
  }
  // The third argument sets the decimals of the opacity, and 1.7 clamps to 1.
  EXPECT_EQ(cssRgba(SkinColor{}, 1.7, 3), "rgba(0,0,0,1.000)");
}

}  // namespace
}  // namespace chorvale::settings
