#pragma once
// The skins' pictures and sounds from a fresh folder, decoded and played by
// fakes, with no alternative chosen yet.

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "settings/skin_resources.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::settings {

// Counts what it decodes.
class CountingImages : public platform::fake::FakeImageService {
 public:
  std::optional<platform::Image> decode(const std::filesystem::path& file) const override {
    ++decodes;
    return FakeImageService::decode(file);
  }
  mutable int decodes = 0;
};

class SkinResourcesFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    build->resources = folder.path();
    std::filesystem::create_directories(folder / "SkinPictures");
    std::filesystem::create_directories(folder / "SkinSounds");
    installSkinResources({build, images, audio, random});
    forgetSkinChoices();
  }
  void TearDown() override {
    installSkinResources({});
    forgetSkinChoices();
  }
  // A picture resource whose file the fake decodes as `image`.
  void addPicture(const std::string& name, platform::Image image) {
    const auto file = folder / "SkinPictures" / (name + ".webp");
    testing::writeFile(file, "webp");
    images->pictures[file] = std::move(image);
  }
  // A sound resource the fake plays.
  std::filesystem::path addSound(const std::string& name) {
    const auto file = folder / "SkinSounds" / (name + ".wav");
    testing::writeFile(file, "RIFF");
    audio->playable.insert(file);
    return file;
  }

  testing::TempFolder folder;
  std::shared_ptr<platform::fake::FakeBuildInformation> build =
      std::make_shared<platform::fake::FakeBuildInformation>();
  std::shared_ptr<CountingImages> images = std::make_shared<CountingImages>();
  std::shared_ptr<platform::fake::FakeAudio> audio = std::make_shared<platform::fake::FakeAudio>();
  std::shared_ptr<platform::fake::FakeRandomSource> random = std::make_shared<platform::fake::FakeRandomSource>();
};

}  // namespace chorvale::settings
