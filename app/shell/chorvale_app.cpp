/*
 * Steers the application's window once it is built. start() fills the tabs from the screen
 * factories and hands the shell handlers that capture this object, so the object has to stay alive
 * for as long as the shell may call them. Opened addresses and dropped files are turned into plain
 * paths and passed to the import hook, or straight to the store when there is no hook. The
 * selected tab is kept here as well as in the shell, so it can be put back whenever the window is
 * filled.
 */
#include "shell/chorvale_app.hpp"

#include "player/plate.hpp"
#include "shell/start.hpp"

namespace chorvale::shell {

namespace fs = std::filesystem;

namespace {
// The enumerators' values double as tab positions in the shell, so reordering them moves the tabs.
constexpr std::size_t index(AppTab tab) { return static_cast<std::size_t>(tab); }
}  // namespace

AppTab openTab(const platform::SettingsStore& settings) {
  auto text = settings.text("openTab");
  return text && appTabNamed(*text) == AppTab::settings ? AppTab::settings : AppTab::home;
}

ChorvaleApp::ChorvaleApp(std::shared_ptr<platform::AppShell> shell, std::shared_ptr<platform::SettingsStore> settings,
                         catalogue::CatalogStore& store, settings::SkinStore& skins, AppScreens screens, AppHooks hooks,
                         fs::path temporaryFolder)
    : shell_(std::move(shell)),
      settings_(std::move(settings)),
      store_(store),
      skins_(skins),
      screens_(std::move(screens)),
      hooks_(std::move(hooks)),
      temporaryFolder_(std::move(temporaryFolder)) {
  if (settings_) tab_ = openTab(*settings_);
  if (screens_.applyAppearance) screens_.applyAppearance();
  // Captures a copy of the function instead of this object, so the callback left in the skin store
  // does not depend on the window's lifetime.
  skins_.onWear = [apply = screens_.applyAppearance](const settings::Skin&) {
    if (apply) apply();
  };
}

void ChorvaleApp::start() {
  // Noted before observing, so that an announcement of the skin already worn does not rebuild the
  // screens.
  skinId_ = skins_.current().id;
  rebuildTabs();
  // The shell has already switched when it reports a selection, so only the record is updated.
  // setTab() is the way round that moves both.
  shell_->setTabSelectionHandler([this](std::size_t i) { tab_ = static_cast<AppTab>(i); });
  shell_->setOpenURLHandler([this](const std::string& url) { openURL(url); });
  shell_->setDropTargetedHandler([this](bool over) { dropTargeted(over); });
  shell_->setDropHandler([this](const std::vector<platform::DroppedFile>& files) { dropped(files); });
  shell_->setScenePhaseHandler([this](platform::ScenePhase phase) { scenePhaseChanged(phase); });
  // Another skin builds the screens anew; the selected tab stays.
  skinWatch_ = skins_.observe([this](const settings::Skin& skin) {
    if (skin.id == skinId_) return;
    skinId_ = skin.id;
    for (auto t : {AppTab::home, AppTab::library, AppTab::settings})
      shell_->replaceTabContent(index(t), screens_.tab ? screens_.tab(t) : nullptr);
  });
}

void ChorvaleApp::rebuildTabs() {
  openWindow(*shell_, [this](std::size_t i) { return screens_.tab ? screens_.tab(static_cast<AppTab>(i)) : nullptr; });
  shell_->selectTab(index(tab_));
}

void ChorvaleApp::setTab(AppTab tab) {
  tab_ = tab;
  shell_->selectTab(index(tab));
}

void ChorvaleApp::openURL(const std::string& url) {
  if (hooks_.dismissSplash) hooks_.dismissSplash();
  // With a hook the outcome is not known here, so neither the tab nor the alert is touched. An
  // address that names no file falls through to the alert below.
  if (hooks_.import) {
    if (auto path = pathOfFileURL(url)) return hooks_.import({{*path}, true, {}});
  }
  int imported = 0;
  if (auto path = pathOfFileURL(url)) imported = store_.importOpened({*path});
  if (imported > 0) {
    setTab(AppTab::library);
    return;
  }
  // One alert at a time: three bad addresses in a row, with the first alert still up, show a
  // single one.
  if (showingImportFailure()) return;
  platform::Alert alert{kImportFailureTitle, kImportFailureMessage, {{"OK", platform::AlertButton::Role::cancel}}};
  importFailure_ = shell_->showAlert(std::move(alert), [this](std::size_t) { importFailure_.reset(); });
}

void ChorvaleApp::dropTargeted(bool over) {
  // Repeated reports of the same state stop here. A second "over" would otherwise add another
  // highlight and lose the handle to the first.
  if (over == dropping_) return;
  dropping_ = over;
  if (over && screens_.dropHighlight) {
    highlight_ = shell_->addOverlay(screens_.dropHighlight(), platform::OverlayPlacement::fill, false);
  } else if (!over && highlight_) {
    highlight_->dismiss();
    highlight_.reset();
  }
}

void ChorvaleApp::dropped(const std::vector<platform::DroppedFile>& files) {
  // The drop ends the hover, so the highlight goes without waiting for a separate leave report.
  dropTargeted(false);
  std::vector<fs::path> copies;
  for (const auto& f : files)
    if (auto copy = copyIntoDropFolder(f.file, f.suggestedName, temporaryFolder_)) copies.push_back(*copy);
  // Each copy sits alone in its own folder, so removing the parent takes both away. The list is
  // captured by value because an import hook may run this after dropped() has returned.
  auto removeCopies = [copies] {
    for (const auto& copy : copies) {
      std::error_code ec;
      fs::remove_all(copy.parent_path(), ec);
    }
  };
  // Dropped files arrive from outside as opened ones do: screens that
  // follow those (an open player) hear of them.
  if (hooks_.import) return hooks_.import({copies, true, removeCopies});
  auto imported = store_.importOpened(copies);
  removeCopies();
  if (imported > 0) setTab(AppTab::library);
}

void ChorvaleApp::scenePhaseChanged(platform::ScenePhase phase) {
  if (phase == platform::ScenePhase::active) {
    if (const auto& sync = store_.sync(); sync && sync->engineStarted()) sync->fetchNow();
    if (hooks_.shownScreen && hooks_.announce)
      if (auto shown = hooks_.shownScreen()) hooks_.announce(*shown);
  } else if (phase == platform::ScenePhase::background) {
    if (hooks_.flushUsage) hooks_.flushUsage();
  }
}

std::optional<fs::path> pathOfFileURL(std::string_view url) {
  constexpr std::string_view kScheme = "file://";
  if (url.substr(0, kScheme.size()) != kScheme) return std::nullopt;
  auto rest = url.substr(kScheme.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  auto path = player::removingPercentEncoding(rest.substr(slash));
  // A decoded "%00" would end the path early in system calls and so name a different file.
  if (!path || path->find('\0') != std::string::npos) return std::nullopt;
  return fs::path(*path);
}

std::optional<fs::path> copyIntoDropFolder(const fs::path& source, const std::optional<std::string>& name,
                                           const fs::path& temporaryFolder) {
  // A fresh folder for each file lets two dropped files of the same name keep it.
  auto folder = temporaryFolder / ("chorvale-drop-" + platform::Uuid::random().text());
  std::string chosen;
  if (name && !name->empty()) {
    // Only the last component of a suggested name: "a/../../b" stays here.
    auto slash = name->find_last_of('/');
    chosen = slash == std::string::npos ? *name : name->substr(slash + 1);
  } else {
    chosen = source.filename().string();
  }
  if (!catalogue::isPlainFileName(chosen)) chosen = "Score";
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::nullopt;
  if (!fs::copy_file(source, folder / chosen, ec) || ec) {
    // Nobody would ever take the empty folder away.
    fs::remove_all(folder, ec);
    return std::nullopt;
  }
  return folder / chosen;
}

}  // namespace chorvale::shell
