#pragma once
// The program's start: its command line, what it says about itself, and its
// window.

#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "platform/build_information.hpp"
#include "platform/services.hpp"
#include "platform/shell.hpp"
#include "library/module_session.hpp"
#include "library/player_view.hpp"
#include "recognition/cloud_key.hpp"
#include "recognition/recognition_service.hpp"
#include "shell/app_delegate.hpp"

namespace chorvale::shell {

// "chorvale 1.0 (12)": the short version and the build number of the build
// information; an absent value is left empty.
std::string versionLine(const platform::BuildInformation& build);

// The option whose value holds the player page's extra switches
// ("-playerQuery debug&tempo=0.5"); the player reads it from the launch
// arguments.
inline constexpr std::string_view kPlayerQueryOption = "-playerQuery";

// What the command line (without the program's name) asks for: an exit
// status at once (--version and --help answer on `out`; an unknown option
// is named on `err` with status 2), or the window with these files and
// addresses to open.
struct CommandLine {
  std::optional<int> exitStatus;
  std::vector<std::string> toOpen;
};
CommandLine readCommandLine(const std::vector<std::string>& arguments, const platform::BuildInformation& build,
                            std::ostream& out, std::ostream& err);

// Puts the three tabs into the window: Home, Library and Settings, with the
// screens `screen` makes by index (empty without it).
void openWindow(platform::AppShell& shell,
                const std::function<std::shared_ptr<platform::View>(std::size_t)>& screen = {});

// The cloud access keys of this process.
std::shared_ptr<recognition::CloudKey> openCloudKeys(const platform::Services& services);

// The engine choice and the device recognition of this process, made once
// and kept for its life. Linux has no accelerated path for the engine's
// models: the readiness stays "not prepared" and every reading runs on the CPU.
struct DeviceRecognition {
  std::shared_ptr<recognition::FastModels> fastModels;
  std::shared_ptr<recognition::DeviceRecognitionService> service;
};
// The engine is the linked one when `engine` is empty.
DeviceRecognition openDeviceRecognition(const platform::Services& services,
                                        std::shared_ptr<recognition::KyvEngine> engine = nullptr);
// What launch starts of the model preparation, over the engine choice.
ModelPreparation modelPreparation(std::shared_ptr<recognition::FastModels> fastModels);

// The one catalogue store, over the storage root of this process, on the
// main actor. Without a device recognition every device read fails with the
// models missing; the collection view gives nothing, and there is no sync.
// The cloud is asked only when the build names its address.
// How the catalogue's sync runs: by itself (the window), or only when asked
// (the sync tool), and how long its scan waits for quiet.
struct SyncOptions {
  bool automatic = true;
  double scanDelaySeconds = 2;
};
// The store's environment as openCatalogue makes it.
catalogue::CatalogStore::Environment catalogueEnvironment(const platform::Services& services,
                                                          std::shared_ptr<recognition::CloudKey> cloudKeys = nullptr,
                                                          const DeviceRecognition& device = {}, SyncOptions sync = {});
std::unique_ptr<catalogue::CatalogStore> openCatalogue(const platform::Services& services,
                                                       std::shared_ptr<recognition::CloudKey> cloudKeys = nullptr,
                                                       const DeviceRecognition& device = {});

// What this process's player screens are made with: the store's pieces,
// the window, the shared skin store and orientation follower, the page
// "PlayerWeb" of the resource folder served over the storage root, and the
// bridge's sound, files and logs. `lockOrientation` is the application
// delegate's; `usage` the statistics' seam.
player::PlayerView::Environment playerScreenEnvironment(
    const platform::Services& services, catalogue::CatalogStore& store,
    std::function<void(unsigned, std::optional<unsigned>)> lockOrientation, player::UsageSeam usage = {});

// What a sitting's module session is made with: the user defaults, the
// screen's skin store, orientation lock and follower, a bridge made as the
// screen makes its own for each opening, and the process's playback claim.
player::ModuleSession::Environment sittingEnvironment(const player::PlayerView::Environment& screen,
                                                      std::shared_ptr<platform::SettingsStore> defaults);

}  // namespace chorvale::shell
