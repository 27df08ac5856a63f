#pragma once
// The application's window and what comes to it from outside: the three
// tabs and which shows first, files opened from other programs and dropped
// on the window, and the scene's phases. Main actor only.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "library/music_importer.hpp"
#include "platform/settings_store.hpp"
#include "platform/shell.hpp"
#include "settings/skin_store.hpp"
#include "shell/chorvale_app_enums.hpp"

namespace chorvale::shell {

// "settings" exactly gives the Settings tab; anything else, Home.
AppTab openTab(const platform::SettingsStore& settings);

using library::kImportFailureMessage;
using library::kImportFailureTitle;

// What the widget layer makes for the window.
struct AppScreens {
  std::function<std::shared_ptr<platform::View>(AppTab)> tab;  // a tab's screen, made anew each time
  std::function<std::shared_ptr<platform::View>()> dropHighlight;
  std::function<void()> applyAppearance;
};

// The neighbours the window tells of what happens; each may be empty.
struct AppHooks {
  std::function<void()> dismissSplash;
  std::function<std::optional<std::string>()> shownScreen;  // the usage statistics' shown screen
  std::function<void(const std::string& screen)> announce;
  std::function<void()> flushUsage;
  // Files opened or dropped, on their way into the catalogue with the
  // library's answers (duplicates asked about, refused files named); the
  // store itself when empty.
  std::function<void(library::ImportRequest)> import;
};

class ChorvaleApp {
 public:
  ChorvaleApp(std::shared_ptr<platform::AppShell> shell, std::shared_ptr<platform::SettingsStore> settings,
              catalogue::CatalogStore& store, settings::SkinStore& skins, AppScreens screens, AppHooks hooks = {},
              std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path());
  ChorvaleApp(const ChorvaleApp&) = delete;
  ChorvaleApp& operator=(const ChorvaleApp&) = delete;

  // Puts the tabs into the window and takes over its handlers.
  void start();

  AppTab tab() const { return tab_; }
  void setTab(AppTab tab);
  bool showingImportFailure() const { return importFailure_ != nullptr && importFailure_->isShown(); }
  bool dropping() const { return dropping_; }

  void openURL(const std::string& url);
  void dropped(const std::vector<platform::DroppedFile>& files);
  void dropTargeted(bool over);
  void scenePhaseChanged(platform::ScenePhase phase);

 private:
  void rebuildTabs();

  std::shared_ptr<platform::AppShell> shell_;
  std::shared_ptr<platform::SettingsStore> settings_;
  catalogue::CatalogStore& store_;
  settings::SkinStore& skins_;
  AppScreens screens_;
  AppHooks hooks_;
  std::filesystem::path temporaryFolder_;
  AppTab tab_ = AppTab::home;
  bool dropping_ = false;
  std::string skinId_;
  std::shared_ptr<platform::Presentation> importFailure_, highlight_;
  platform::Subscription skinWatch_;
};

// The path of a "file:" URL; nothing for another address.
std::optional<std::filesystem::path> pathOfFileURL(std::string_view url);

// Copies a dropped file into a folder of its own, "chorvale-drop-<UUID>" in
// `temporaryFolder`, under the name the source suggested (only its last
// component; "Score" when that is empty, "." or ".."), else the file's own
// name. Nothing when the copy fails.
std::optional<std::filesystem::path> copyIntoDropFolder(const std::filesystem::path& source,
                                                        const std::optional<std::string>& name,
                                                        const std::filesystem::path& temporaryFolder);

}  // namespace chorvale::shell
