#pragma once
// Where the skins' pictures and sounds come from, which alternative picture
// each layer shows, and the one skin sound that plays at a time.

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/audio.hpp"
#include "platform/build_information.hpp"
#include "platform/image_service.hpp"
#include "platform/random_source.hpp"
#include "settings/skin.hpp"

namespace chorvale::settings {

// The resource folders of the skins, under the application's resource folder.
inline constexpr std::string_view kSkinPictureFolder = "SkinPictures";
inline constexpr std::string_view kSkinSoundFolder = "SkinSounds";

struct SkinResources {
  std::shared_ptr<platform::BuildInformation> build;
  std::shared_ptr<platform::ImageService> images;
  std::shared_ptr<platform::Audio> audio;
  std::shared_ptr<platform::RandomSource> random;
};

// Makes these the services of the skin pictures and sounds, forgetting the
// pictures loaded and the sound held through the earlier ones. The
// application installs its services once at start; tests install fakes.
void installSkinResources(SkinResources resources);

// The file of a skin resource: `folder`/`name`.`extension` when it exists. A
// name with anything but ASCII letters, digits and "_" is no resource.
std::optional<std::filesystem::path> skinResourceFile(std::string_view folder, std::string_view name,
                                                      std::string_view extension);

// A fraction in [0, 1) from 53 random bits: never 1, so floor(r * count) is
// always an index below count.
double skinRandomFraction(const std::array<std::uint8_t, 8>& bytes);
double skinRandomFraction();  // from the installed random source

// The one random fraction of the process, drawn on first use.
double skinLaunchRandom();

// The index chosen for a list of alternatives: the table's entry for its
// first picture, else min(count - 1, floor(skinLaunchRandom() * count)).
// 0 for an empty list.
std::int64_t skinChoiceIndex(const std::vector<SkinPicture>& among);
// The default index of a list of `count` alternatives for a launch fraction.
std::int64_t skinDefaultChoice(std::size_t count, double launchFraction);
// Moves the first list on to another alternative, each other one equally
// likely, and records the new index for it and every list of `together`.
// An empty list answers 0 and records nothing.
std::int64_t advanceSkinChoice(const std::vector<SkinPicture>& among,
                               const std::vector<std::vector<SkinPicture>>& together);
// The same with the random fraction given.
std::int64_t advanceSkinChoice(const std::vector<SkinPicture>& among,
                               const std::vector<std::vector<SkinPicture>>& together, double fraction);
// Forgets every recorded choice (tests only; a launch starts afresh anyway).
void forgetSkinChoices();

// The element at a chosen index, clamped to the list at both ends. The list
// must not be empty.
template <class T>
const T& skinChosen(const std::vector<T>& list, std::int64_t index) {
  const auto last = static_cast<std::int64_t>(list.size()) - 1;
  return list[static_cast<std::size_t>(std::clamp<std::int64_t>(index, 0, std::max<std::int64_t>(last, 0)))];
}

// The picture a layer shows now: its chosen alternative, or its picture.
const SkinPicture& skinLayerPicture(const SkinLayer& layer);

// Stops and drops the skin sound held, then plays "<name>.wav" once.
void playSkinSound(std::string_view name);
// Stops and drops the skin sound held, if any.
void stopSkinSound();

}  // namespace chorvale::settings
