// The chorvale program.

#include <cstdlib>
#include <iostream>
#include <thread>

#include "capture/gtk/capture_widgets.hpp"

#include "library/gtk/home_widget.hpp"
#include "library/gtk/library_widget.hpp"
#include "library/gtk/score_row_widget.hpp"
#include "library/music_importer.hpp"
#include "library/score_actions.hpp"
#include "library/player_entry.hpp"
#include "platform/linux/build_information_linux.hpp"
#include "platform/linux/desktop_linux.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/services_linux.hpp"
#include "platform/log.hpp"
#include "platform/threads.hpp"
#include "library/gtk/module_view_gtk.hpp"
#include "library/gtk/player_view_gtk.hpp"
#include "player/orientation.hpp"
#include "player/page_address.hpp"
#include "library/gtk/reading_widgets.hpp"
#include "library/reading_view.hpp"
#include "library/gtk/settings_screen_gtk.hpp"
#include "library/settings_screen.hpp"
#include "settings/skin_resources.hpp"
#include "library/sound_preview.hpp"
#include "settings/skin_store.hpp"
#include "shell/app_delegate.hpp"
#include "shell/chorvale_app.hpp"
#include "shell/gtk/window_gtk.hpp"
#include "shell/mac_updater.hpp"
#include "shell/screen_usage.hpp"
#include "shell/splash.hpp"
#include "shell/start.hpp"

namespace {

using namespace chorvale;

// Refers into the shared store's current skin, so callers that draw later should ask again or copy
// the colours instead of holding the reference.
const settings::SkinColors& currentColors() { return settings::SkinStore::shared().current().colors; }

// Gathers what the statistics need from the services. Texts the build does not carry become empty
// strings, and facts that can change while the program runs are passed as functions.
std::shared_ptr<shell::ScreenUsage> openUsage(const platform::Services& services) {
  shell::ScreenUsage::Environment e;
  e.settings = services.settings;
  e.http = services.http;
  e.endpoint = services.build->infoText("ChorvaleUsageURL").value_or("");
  e.siteID = services.build->infoText("ChorvaleUsageSite").value_or("");
  e.userAgent = "Chorvale/" + services.build->infoText("CFBundleShortVersionString").value_or("") + " (Linux)";
  // Asked for when needed: launch() makes this object before it configures the shared skin store,
  // so the store must not be touched here yet.
  e.skinID = [] { return settings::SkinStore::shared().current().id; };
  e.language = [facts = services.facts] {
    auto languages = facts->preferredLanguages();
    return languages.empty() ? std::string() : languages.front();
  };
  // The size of the first monitor in the display's list, for example 1920 by 1080. It stays 0 by 0
  // when there is no display or the list is empty.
  e.screenSize = [] {
    std::pair<double, double> size{0, 0};
    GdkDisplay* display = gdk_display_get_default();
    GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
    if (monitors && g_list_model_get_n_items(monitors) > 0) {
      // The list hands out a reference of its own, which is given back once the geometry has been
      // read.
      auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
      GdkRectangle r;
      gdk_monitor_get_geometry(monitor, &r);
      size = {r.width, r.height};
      g_object_unref(monitor);
    }
    return size;
  };
  e.notifications = &platform::NotificationCentre::shared();
  return std::make_shared<shell::ScreenUsage>(std::move(e));
}

// The locale the user's times are written in, from the environment.
std::string timeLocale() {
  // The first variable that is set and not empty decides, in the usual order of precedence: the
  // override for everything, then the one for times, then the general default.
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale(value);
    // Drops the encoding and the modifier: "de_DE.UTF-8" and "de_DE@euro" both become "de_DE".
    locale = locale.substr(0, locale.find_first_of(".@"));
    // The plain locales name no language, so they end the search and give the default. With LC_ALL
    // set to "C.UTF-8", a LANG of "fr_FR" is not looked at.
    if (locale == "C" || locale == "POSIX") break;
    return locale;
  }
  return "en_US";
}

// What the program's screens share from launch to exit. It lives in main's
// frame while the window runs, so the screens' callbacks hold it by reference.
struct Program {
  Program(platform::Services& services, platform::LinuxShell& linuxShell, const platform::LinuxShellOptions& options,
          shell::DeviceRecognition& device, shell::AppDelegate& delegate)
      : services(services), linuxShell(linuxShell), options(options), device(device), delegate(delegate) {}

  // These references point at objects in main's frame, which are declared before the Program and
  // so outlive it.
  platform::Services& services;
  platform::LinuxShell& linuxShell;
  const platform::LinuxShellOptions& options;
  shell::DeviceRecognition& device;
  shell::AppDelegate& delegate;
  std::shared_ptr<recognition::CloudKey> cloudKey;
  // Read once in launch(). Several callbacks copy it, so it has to be set before installPlayers()
  // and the functions after it run.
  bool reduceMotion = false;
  // Declared ahead of the importer, the player entry, the piece actions and the settings state,
  // which are given pointers into it or references to it. Members are destroyed in reverse order,
  // so those go first.
  std::unique_ptr<catalogue::CatalogStore> catalogue;
  std::unique_ptr<shell::ChorvaleApp> app;
  std::shared_ptr<shell::ScreenUsage> usage;
  shell::SplashState splash;
  std::shared_ptr<platform::Presentation> splashShown;
  platform::Subscription splashWatch;
  std::unique_ptr<shell::MacUpdater> updater;
  // The handles of what lies over the window. For the two sheets below, an empty handle or one no
  // longer shown means that another may open.
  std::shared_ptr<platform::Presentation> bannerShown;
  std::shared_ptr<platform::Presentation> readingShown;
  std::shared_ptr<platform::Presentation> captureShown;
  std::unique_ptr<library::MusicImporter> importer;
  std::unique_ptr<library::PlayerEntry> playerEntry;
  std::unique_ptr<library::PieceActions> pieceActions;
  std::shared_ptr<settings::PlayerSettingsView> settingsState;
};

// The Settings tab's state outlives its screen, which another skin builds anew.
void openSettingsState(Program& p) {
  platform::Services& services = p.services;
  // Takes the cloud key and pointers into the catalogue, so both must exist before this runs. The
  // same state object is then given to each Settings screen that gets built.
  settings::PlayerSettingsView::Environment e{.settings = services.settings,
                                              .cloud = p.cloudKey,
                                              .fastModels = p.device.fastModels,
                                              .modules = &p.catalogue->modules(),
                                              .pasteboard = services.pasteboard};
  e.skins = &settings::SkinStore::shared();
  e.sync = p.catalogue->sync();
  e.build = services.build;
  // The updater is made later; the version line asks it when drawn.
  e.ownVersionText = [&p] { return p.updater ? p.updater->ownVersionText() : std::string(); };
  e.locale = timeLocale();
  p.settingsState = std::make_shared<settings::PlayerSettingsView>(std::move(e));
}

// The player's screens, and the orientation lock they ask for.
void installPlayers(Program& p) {
  platform::Services& services = p.services;
  const std::shared_ptr<shell::ScreenUsage> usage = p.usage;
  // Copied into the page factories below, which therefore keep the value found at launch.
  const bool reduceMotion = p.reduceMotion;
  // The orientation lock has no effect on a desktop; it is kept all the same.
  auto lockOrientation = [&delegate = p.delegate](unsigned mask, std::optional<unsigned> turnTo) {
    // The last argument tells "no turn asked for" from a turn to zero: an absent turnTo is passed
    // as 0 with true, a given 0 as 0 with false.
    delegate.lockOrientation(mask, turnTo.value_or(0), !turnTo);
  };
  player::PlayerOrientationFollower::configureShared(services.settings, lockOrientation);
  library::PlayerEntry::Environment players;
  players.shell = services.shell;
  players.mainActor = services.mainActor;
  players.screen = shell::playerScreenEnvironment(
      services, *p.catalogue, lockOrientation,
      {&shell::ScreenUsage::eventName, [usage](const std::string& event) { usage->send(event); }});
  // Called for each player that opens. The view gets a function for the skin instead of a skin, so
  // it can ask for the one worn at the time, and its widget is tied to the statistics under the
  // player's screen name.
  players.page = [usage, actor = services.mainActor, reduceMotion](std::shared_ptr<player::PlayerView> screen) {
    auto view = player::gtk::makePlayerView(
        std::move(screen), {[] { return settings::SkinStore::shared().current(); }, actor, reduceMotion});
    shell::gtk::usageScreen(platform::widgetOf(view), usage, player::PlayerView::kScreenName);
    return view;
  };
  // A click on a playable piece: its module view with a sitting's player.
  players.session = shell::sittingEnvironment(players.screen, services.settings);
  players.modulePage = [usage, actor = services.mainActor, reduceMotion](std::shared_ptr<player::ModuleView> view) {
    auto page = player::gtk::makeModuleView(
        std::move(view), {[] { return settings::SkinStore::shared().current(); }, actor, reduceMotion});
    shell::gtk::usageScreen(platform::widgetOf(page), usage, player::ModuleView::kScreenName);
    return page;
  };
  // The environment is moved from here, so anything added to it must come earlier. install() gets
  // a bare pointer, and the Program keeps the ownership.
  p.playerEntry = std::make_unique<library::PlayerEntry>(std::move(players));
  library::PlayerEntry::install(p.playerEntry.get());
}

// A scan being read opens its reading view as a sheet.
void openReading(Program& p, const catalogue::ScoreItem& item) {
  // One reading sheet at a time: a second request while one is shown is dropped, and the scan
  // already open stays.
  if (p.readingShown && p.readingShown->isShown()) return;
  platform::Services& services = p.services;
  recognition::gtk::ReadingViewSetup setup;
  setup.store = p.catalogue.get();
  setup.item = item;
  // The view calls this from its own handlers: it goes on the next turn.
  setup.onClose = [&p, actor = services.mainActor] {
    actor->post([&p] {
      // The sheet may have gone between the request and this turn, since its own closing clears
      // the handle.
      if (!p.readingShown) return;
      p.readingShown->dismiss();
      p.readingShown.reset();
    });
  };
  // Returns a copy of the colours at each call, so a skin changed under the open sheet is picked
  // up the next time the view asks.
  setup.colors = [] { return currentColors(); };
  setup.reduceMotion = p.reduceMotion;
  setup.mainActor = services.mainActor;
  setup.images = services.images;
  GtkWidget* view = GTK_WIDGET(recognition::gtk::makeReadingView(std::move(setup))->gobj());
  shell::gtk::usageScreen(view, p.usage, recognition::ReadingView::kScreenName);
  // The last argument runs when the sheet is closed and clears the handle, so the check at the top
  // lets the next scan open.
  p.readingShown = services.shell->presentSheet(std::make_shared<platform::GtkView>(view),
                                                recognition::ReadingView::kTitle, [&p] { p.readingShown.reset(); });
}

// "Add music", from Home, the Library and Ctrl+O; renaming, deleting,
// exporting and opening a piece, for every screen.
void openPieceServices(Program& p) {
  platform::Services& services = p.services;
  // The callback reaches the window through p.app, which is still empty at this point. It is
  // looked up when the callback runs, after startApp() has filled it.
  p.importer = std::make_unique<library::MusicImporter>(
      library::MusicImporter::Environment{p.catalogue.get(), services.filePicker, services.contentTypes, services.shell,
                                          [&p] { p.app->setTab(shell::AppTab::library); }});
  library::PieceActions::Environment pieces;
  pieces.store = p.catalogue.get();
  pieces.shell = services.shell;
  pieces.picker = services.filePicker;
  pieces.settings = services.settings;
  p.pieceActions = std::make_unique<library::PieceActions>(std::move(pieces));
}

// The scan screen and the join screen, each in a sheet of its own that it
// closes through onClose.
capture::gtk::ScreenServices captureServices(Program& p) {
  capture::gtk::ScreenServices s;
  s.skins = &settings::SkinStore::shared();
  s.mainActor = p.services.mainActor;
  s.reduceMotion = p.reduceMotion;
  s.images = p.services.images;
  s.pdf = p.services.pdf;
  s.shell = p.services.shell;
  // A function, because the sheet does not exist yet when these services are gathered.
  // presentCapture() stores it only after the view has been made.
  s.sheet = [&p] { return p.captureShown; };
  return s;
}

// The screen calls this from its own handlers: it goes on the next turn.
std::function<void()> closeCapture(Program& p) {
  // Shared by the scan and join screens, which also share one handle. The returned function holds
  // the Program by reference and the main actor by a copy of its own.
  return [&p, actor = p.services.mainActor] {
    actor->post([&p] {
      // Nothing is left to do when the sheet was closed in the meantime by other means.
      if (!p.captureShown) return;
      p.captureShown->dismiss();
      p.captureShown.reset();
    });
  };
}

// The last step for both capture screens. The handle is what closeCapture() dismisses and what the
// checks in openCamera() and openJoin() look at, so a capture sheet shown any other way would
// escape them.
void presentCapture(Program& p, GtkWidget* view, const std::string& title) {
  p.captureShown = p.services.shell->presentSheet(std::make_shared<platform::GtkView>(view), title,
                                                  [&p] { p.captureShown.reset(); });
}

void openCamera(Program& p) {
  // Scanning and joining exclude each other: while either sheet is shown, a request for the other
  // is dropped too.
  if (p.captureShown && p.captureShown->isShown()) return;
  capture::CameraView::Environment e;
  e.store = p.catalogue.get();
  e.onClose = closeCapture(p);
  e.camera = p.services.camera;
  e.photoPicker = p.services.photoPicker;
  e.images = p.services.images;
  e.mainActor = p.services.mainActor;
  GtkWidget* view = GTK_WIDGET(capture::gtk::makeCameraScreen(std::move(e), captureServices(p))->gobj());
  shell::gtk::usageScreen(view, p.usage, capture::CameraView::kScreenName);
  presentCapture(p, view, capture::CameraView::kTitle);
}

void openJoin(Program& p, std::optional<platform::Uuid> startingWith) {
  if (p.captureShown && p.captureShown->isShown()) return;
  capture::JoinScansView::Environment e;
  // Passed on as it came, so an absent value reaches the join screen as absent.
  e.startingWith = startingWith;
  e.onClose = closeCapture(p);
  e.store = p.catalogue.get();
  e.pdf = p.services.pdf;
  GtkWidget* view = GTK_WIDGET(capture::gtk::makeJoinScreen(std::move(e), captureServices(p))->gobj());
  presentCapture(p, view, capture::JoinScansView::kTitle);
}

// The return type is deduced from the body, so this and the two screen functions below have to be
// defined ahead of appScreens(), which calls them. The screen's requests for other sheets come
// back here as callbacks, which keeps the library code free of the window's wiring.
auto libraryScreen(Program& p) {
  library::gtk::LibraryScreenSetup setup;
  setup.model.store = p.catalogue.get();
  setup.model.settings = p.services.settings;
  setup.model.actions = p.pieceActions.get();
  setup.model.importer = p.importer.get();
  setup.model.presentCamera = [&p] { openCamera(p); };
  setup.model.presentJoin = [&p](std::optional<platform::Uuid> startingWith) { openJoin(p, startingWith); };
  setup.model.playerShown = [] {
    // The entry is asked for at each call and may be null, which counts as no player shown.
    auto* entry = library::PlayerEntry::shared();
    return entry && entry->isShown();
  };
  setup.model.closePlayer = [] {
    if (auto* entry = library::PlayerEntry::shared()) entry->close();
  };
  setup.model.presentReading = [&p](const catalogue::ScoreItem& item) { openReading(p, item); };
  // Closes at once, unlike the reading view's own onClose, which waits a turn because it comes
  // from inside the sheet. Dismissing may already have cleared the handle, and clearing it again
  // changes nothing.
  setup.model.closeReading = [&p] {
    if (p.readingShown) p.readingShown->dismiss();
    p.readingShown.reset();
  };
  setup.skins = &settings::SkinStore::shared();
  setup.mainActor = p.services.mainActor;
  setup.reduceMotion = p.reduceMotion;
  // Lets the library's pages report themselves under names of their own. The statistics are held
  // by the lambda, so it does not depend on the Program for them.
  setup.usageScreen = [usage = p.usage](GtkWidget* page, const std::string& name) {
    shell::gtk::usageScreen(page, usage, name);
  };
  return library::gtk::makeLibraryScreen(std::move(setup));
}

auto homeScreen(Program& p) {
  library::gtk::HomeScreenSetup setup;
  setup.model.store = p.catalogue.get();
  setup.model.settings = p.services.settings;
  setup.model.importer = p.importer.get();
  // p.app is set by the time this can be called: startApp() stores the window object first and has
  // it build the screens in a separate step.
  setup.model.showLibrary = [&p] { p.app->setTab(shell::AppTab::library); };
  setup.model.showSettings = [&p] { p.app->setTab(shell::AppTab::settings); };
  // Opens the piece by the sitting road. It needs nothing from the Program, as openPlayer() is a
  // free function.
  setup.model.openSitting = [](const catalogue::ScoreItem& item) {
    library::openPlayer(item, library::PlayerRoad::sitting);
  };
  setup.skins = &settings::SkinStore::shared();
  setup.mainActor = p.services.mainActor;
  setup.reduceMotion = p.reduceMotion;
  return library::gtk::makeHomeScreen(std::move(setup));
}

auto settingsScreen(Program& p) {
  settings::gtk::SettingsScreenSetup setup;
  // The lasting state from openSettingsState(). Only the widgets around it are new when the tab is
  // built again, so what the state holds survives a change of skin.
  setup.model = p.settingsState;
  setup.skins = &settings::SkinStore::shared();
  setup.mainActor = p.services.mainActor;
  setup.modules = &p.catalogue->modules();
  setup.cloud = p.cloudKey;
  setup.fastModels = p.device.fastModels;
  setup.reduceMotion = p.reduceMotion;
  return settings::gtk::makeSettingsScreen(std::move(setup));
}

shell::AppScreens appScreens(Program& p) {
  shell::AppScreens screens;
  // Runs once per tab at the start and again for each tab after a change of skin. It must return a
  // new view each time, since the old one is being replaced in the window.
  screens.tab = [&p](shell::AppTab tab) {
    std::shared_ptr<platform::View> view;
    if (tab == shell::AppTab::library)
      view = libraryScreen(p);
    else if (tab == shell::AppTab::home)
      view = homeScreen(p);
    else
      view = settingsScreen(p);
    // Each tab is one screen of the statistics, in front while it shows.
    shell::gtk::usageScreen(platform::widgetOf(view), p.usage, std::string(shell::screenName(tab)));
    return view;
  };
  // Made anew for each drag over the window, so it takes the accent of the skin worn then.
  screens.dropHighlight = [] { return shell::gtk::makeDropHighlight(currentColors()); };
  screens.applyAppearance = [] { shell::gtk::applyAppearance(settings::SkinStore::shared().current()); };
  return screens;
}

void startApp(Program& p) {
  // All the hooks are set here, so in this program the window's tests for missing ones do not come
  // into play.
  shell::AppHooks hooks;
  hooks.shownScreen = [usage = p.usage] { return usage->shown(); };
  hooks.announce = [usage = p.usage](const std::string& screen) { usage->announce(screen); };
  hooks.flushUsage = [usage = p.usage] { usage->flush(); };
  // An address opened during the film ends it, so that the result is not hidden behind it.
  hooks.dismissSplash = [&p] { p.splash.finish(); };
  // Opened and dropped files take the same importer as "Add music". ChorvaleApp's direct road into
  // the store is therefore not used here, though its alert still answers addresses that name no
  // file.
  hooks.import = [&p](library::ImportRequest request) { p.importer->import(std::move(request)); };
  // Constructing already applies the skin's style sheet. The object is stored before start() is
  // called because the screens' callbacks find it through p.app.
  p.app = std::make_unique<shell::ChorvaleApp>(p.services.shell, p.services.settings, *p.catalogue,
                                               settings::SkinStore::shared(), appScreens(p), std::move(hooks));
  p.app->start();
  // Added once start() has put the tabs into the window, since the shortcuts select among them.
  shell::gtk::installAppShortcuts(
      *p.linuxShell.window(), [&p](shell::AppTab tab) { p.app->setTab(tab); }, [&p] { p.importer->choose(); });
}

void startUpdater(Program& p) {
  platform::Services& services = p.services;
  shell::MacUpdater::Environment updates;
  updates.http = services.http;
  updates.mainActor = services.mainActor;
  updates.buildNumber = services.build->infoText("CFBundleVersion");
  updates.updateURL = services.build->infoText("ChorvaleUpdateURL");
  // A folder of its own below the user's caches, apart from the catalogue's files.
  updates.staging.directory = services.facts->cachesFolder() / "chorvale-update";
  updates.openURL = [processes = services.processes](const std::string& url) { processes->openURL(url); };
  p.updater = std::make_unique<shell::MacUpdater>(std::move(updates));
  // The banner holds a reference to the updater and listens from its construction. It is made
  // before start() so that the first change of state is not missed.
  p.bannerShown = services.shell->addOverlay(
      shell::gtk::makeUpdateBanner(*p.updater, [] { return settings::SkinStore::shared().current(); }),
      platform::OverlayPlacement::bottom, true);
  p.updater->start();
}

// Once per launch, the skin's film over the window.
void playSplash(Program& p) {
  platform::Services& services = p.services;
  // Decides whether a film is shown at all, from the skin worn, the built-in one and the wish for
  // less motion. Nothing below runs when it leaves showing() empty.
  p.splash.play(&settings::SkinStore::shared().current(), settings::Skin::builtIn(), p.reduceMotion);
  const auto& showing = p.splash.showing();
  if (!showing) return;
  // The posted function gives the view a way to report a film that cannot play after this function
  // has finished its work. Ending at once would come before splashShown and splashWatch are set,
  // and the overlay would stay.
  shell::gtk::SplashServices splashServices{
      services.films, services.build->resourceFolder(), services.settings,
      [actor = services.mainActor](std::function<void()> f) { actor->post(std::move(f)); }};
  auto view = shell::gtk::makeSplashView(*showing, p.splash.bird(), p.options.width, p.options.height,
                                         std::move(splashServices), [&p] { p.splash.finish(); });
  p.splashShown = services.shell->addOverlay(view, platform::OverlayPlacement::fill, true);
  // The single place where the overlay is taken down. The film's end, a skip and an opened address
  // each call finish(), and the watch reacts once showing() turns empty.
  p.splashWatch = p.splash.onChange([&p] {
    if (!p.splash.showing() && p.splashShown) p.splashShown->dismiss();
  });
}

// Called by the shell once it is running. The steps build on each other: the statistics serve the
// skin store, the cloud key the catalogue, the catalogue the settings and players, and all of them
// the screens that startApp() builds.
void launch(Program& p) {
  platform::Services& services = p.services;
  p.delegate.didFinishLaunching();
  settings::installSkinResources({services.build, services.images, services.audio, services.random});
  p.usage = openUsage(services);
  // The lambda copies p.usage, so the statistics must have been opened on the line before. An
  // empty pointer captured here would stay empty.
  settings::SkinStore::configureShared(services.settings, services.mainActor,
                                       [usage = p.usage](const std::string& event) { usage->send(event); });
  // One cloud key for the catalogue and the Settings screen.
  p.cloudKey = shell::openCloudKeys(services);
  p.catalogue = shell::openCatalogue(services, p.cloudKey, p.device);
  settings::SoundPreview::configureShared({services.audio, services.mainActor, services.build->resourceFolder()});
  openSettingsState(p);
  // Has to come before installPlayers(), which copies the value into its page factories.
  p.reduceMotion = services.facts->reduceMotion();
  installPlayers(p);
  openPieceServices(p);
  startApp(p);
  startUpdater(p);
  playSplash(p);
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first, so that whatever asks for the main thread later finds this one marked.
  platform::markMainThread();
  // Leaves out the program's own name, which is handed to the shell separately at the end.
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The player page's extra switches come from "-playerQuery".
  player::PlayerOpening::setLaunchArguments(arguments);
  {
    // Used only to answer the command line, hence the scope of its own.
    platform::LinuxBuildInformation build;
    auto line = shell::readCommandLine(arguments, build, std::cout, std::cerr);
    // A command line that asks for an exit ends the program here, before any service or window has
    // been made.
    if (line.exitStatus) return *line.exitStatus;
    // From here on the list holds only what is to be opened. The player has read its switches from
    // the full list above, so the two steps cannot be swapped.
    arguments = line.toOpen;
  }
  auto services = platform::makeLinuxServices();
  platform::LinuxShellOptions options;
  options.applicationId = CHORVALE_APP_ID;
  auto linuxShell = std::make_shared<platform::LinuxShell>(*services.mainActor, options);
  // Adds to the services in place. It must run before the Program uses services.shell, which the
  // launch steps rely on throughout.
  platform::addDesktopServices(services, linuxShell);
  // Never destroyed: the engine calls back into the service until the process ends.
  auto& device = *new shell::DeviceRecognition(shell::openDeviceRecognition(services));
  // Jobs given to the delegate run on threads that nobody joins, so they do not hold up the window
  // and may still be running when the program ends.
  shell::AppDelegate delegate(services.deferredJobs, services.build, shell::modelPreparation(device.fastModels),
                              [](std::function<void()> job) { std::thread(std::move(job)).detach(); });
  Program program(services, *linuxShell, options, device, delegate);
  // The Program is captured by reference, which holds because run() returns only when the
  // application is over. Its result is the process's exit status.
  return linuxShell->run(argv[0], arguments, [&program] { launch(program); });
}
