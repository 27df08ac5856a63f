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
#include "player/gtk/module_view_gtk.hpp"
#include "player/gtk/player_view_gtk.hpp"
#include "player/orientation.hpp"
#include "player/page_address.hpp"
#include "recognition/gtk/reading_widgets.hpp"
#include "recognition/reading_view.hpp"
#include "settings/gtk/settings_screen_gtk.hpp"
#include "settings/settings_screen.hpp"
#include "settings/skin_resources.hpp"
#include "settings/sound_preview.hpp"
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

// Looks the skin up at each call, so a view that asks again after a change of skin gets the new
// colours.
const settings::SkinColors& currentColors() { return settings::SkinStore::shared().current().colors; }

// Builds the usage statistics from the build's info texts and the desktop's facts. A missing text
// becomes an empty string. Skin, language and screen size are given as functions, so they are read
// when asked for and not frozen at launch.
std::shared_ptr<shell::ScreenUsage> openUsage(const platform::Services& services) {
  shell::ScreenUsage::Environment e;
  e.settings = services.settings;
  e.http = services.http;
  e.endpoint = services.build->infoText("ChorvaleUsageURL").value_or("");
  e.siteID = services.build->infoText("ChorvaleUsageSite").value_or("");
  e.userAgent = "Chorvale/" + services.build->infoText("CFBundleShortVersionString").value_or("") + " (Linux)";
  e.skinID = [] { return settings::SkinStore::shared().current().id; };
  e.language = [facts = services.facts] {
    // The first preferred language stands for the user; an empty list gives an empty string, as
    // front() on it would be undefined.
    auto languages = facts->preferredLanguages();
    return languages.empty() ? std::string() : languages.front();
  };
  e.screenSize = [] {
    std::pair<double, double> size{0, 0};
    GdkDisplay* display = gdk_display_get_default();
    // The first monitor in the display's list is measured, in application pixels. Without a
    // display or a monitor the size stays 0 by 0.
    GListModel* monitors = display ? gdk_display_get_monitors(display) : nullptr;
    if (monitors && g_list_model_get_n_items(monitors) > 0) {
      auto* monitor = GDK_MONITOR(g_list_model_get_item(monitors, 0));
      GdkRectangle r;
      gdk_monitor_get_geometry(monitor, &r);
      size = {r.width, r.height};
      // g_list_model_get_item hands over a reference of its own, which would leak if it were not
      // given back here.
      g_object_unref(monitor);
    }
    return size;
  };
  e.notifications = &platform::NotificationCentre::shared();
  return std::make_shared<shell::ScreenUsage>(std::move(e));
}

// The locale the user's times are written in, from the environment.
std::string timeLocale() {
  // The order is the precedence of the C library: LC_ALL overrides LC_TIME, which overrides LANG.
  // A variable set to an empty text counts as unset.
  for (const char* name : {"LC_ALL", "LC_TIME", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string locale(value);
    // Cuts the encoding and the modifier: "de_DE.UTF-8" and "de_DE@euro" both become "de_DE". With
    // neither present, find_first_of gives npos and the whole text stays.
    locale = locale.substr(0, locale.find_first_of(".@"));
    // "C.UTF-8" has become "C" by now. It names no language, yet it still outranks the later
    // variables, so the search ends: LC_ALL=C with LANG=fr_FR gives "en_US".
    if (locale == "C" || locale == "POSIX") break;
    return locale;
  }
  return "en_US";
}

}  // namespace

// Runs in two stages. Before run() the command line is answered and the services, the shell and
// the device's recognition are made; the callback given to run() then builds the catalogue, the
// screens, the app, the updater and the splash. What the callback builds is stored in main's own
// variables, because screens and handlers go on using it after the callback has returned.
int main(int argc, char** argv) {
  // Comes first, so that the thread is marked before any service or window exists.
  platform::markMainThread();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  // The player page's extra switches come from "-playerQuery".
  player::PlayerOpening::setLaunchArguments(arguments);
  {
    platform::LinuxBuildInformation build;
    // A command line that yields an exit status ends the program here, before services or a window
    // are made. Otherwise only what is to be opened is left in the arguments for run().
    auto line = shell::readCommandLine(arguments, build, std::cout, std::cerr);
    if (line.exitStatus) return *line.exitStatus;
    arguments = line.toOpen;
  }
  auto services = platform::makeLinuxServices();
  platform::LinuxShellOptions options;
  options.applicationId = CHORVALE_APP_ID;
  // The shell is built on the main actor of the services, so services is declared first and
  // outlives it.
  auto linuxShell = std::make_shared<platform::LinuxShell>(*services.mainActor, options);
  // The services are completed with the shell's help, so this must precede the code below that
  // reads them.
  platform::addDesktopServices(services, linuxShell);
  // Never destroyed: the engine calls back into the service until the process ends.
  auto& device = *new shell::DeviceRecognition(shell::openDeviceRecognition(services));
  shell::AppDelegate delegate(services.deferredJobs, services.build, shell::modelPreparation(device.fastModels),
                              [](std::function<void()> job) { std::thread(std::move(job)).detach(); });
  // These start empty, are filled inside run(), and are captured by reference in many of the
  // closures there. Their order matters when main returns, as locals are destroyed last to first:
  // the importer and the piece actions go before the catalogue they point to, and the banner's
  // presentation goes before the updater it was drawn from. Keep a new variable below whatever it
  // points to.
  std::unique_ptr<catalogue::CatalogStore> catalogue;
  std::unique_ptr<shell::ChorvaleApp> app;
  std::shared_ptr<shell::ScreenUsage> usage;
  shell::SplashState splash;
  std::shared_ptr<platform::Presentation> splashShown;
  platform::Subscription splashWatch;
  std::unique_ptr<shell::MacUpdater> updater;
  std::shared_ptr<platform::Presentation> bannerShown;
  std::shared_ptr<platform::Presentation> readingShown;
  std::shared_ptr<platform::Presentation> captureShown;
  std::unique_ptr<library::MusicImporter> importer;
  std::unique_ptr<library::PlayerEntry> playerEntry;
  std::unique_ptr<library::PieceActions> pieceActions;
  std::shared_ptr<settings::PlayerSettingsView> settingsState;
  return linuxShell->run(argv[0], arguments, [&] {
    delegate.didFinishLaunching();
    settings::installSkinResources({services.build, services.images, services.audio, services.random});
    // Must be set before the closures below that capture usage by value; one made earlier would
    // keep a copy of the null pointer.
    usage = openUsage(services);
    settings::SkinStore::configureShared(services.settings, services.mainActor,
                                         [usage](const std::string& event) { usage->send(event); });
    // One cloud key for the catalogue and the Settings screen.
    auto cloudKey = shell::openCloudKeys(services);
    // Comes before the settings state, the importer and the screens, which take pointers into the
    // catalogue.
    catalogue = shell::openCatalogue(services, cloudKey, device);
    settings::SoundPreview::configureShared({services.audio, services.mainActor, services.build->resourceFolder()});
    // The Settings tab's state outlives its screen, which another skin builds anew.
    {
      settings::PlayerSettingsView::Environment e{.settings = services.settings,
                                                  .cloud = cloudKey,
                                                  .fastModels = device.fastModels,
                                                  .modules = &catalogue->modules(),
                                                  .pasteboard = services.pasteboard};
      e.skins = &settings::SkinStore::shared();
      e.sync = catalogue->sync();
      // The closure refers to main's variable and not to the updater itself, so it gives an empty
      // text until the updater exists and the right one from then on.
      e.build = services.build;
      // The updater is made later; the version line asks it when drawn.
      e.ownVersionText = [&updater] { return updater ? updater->ownVersionText() : std::string(); };
      e.locale = timeLocale();
      settingsState = std::make_shared<settings::PlayerSettingsView>(std::move(e));
    }
    // Read once and copied into the closures below, so the screens built here keep the value from
    // launch.
    bool reduceMotion = services.facts->reduceMotion();
    // The orientation lock has no effect on a desktop; it is kept all the same.
    auto lockOrientation = [&delegate](unsigned mask, std::optional<unsigned> turnTo) {
      // Without an orientation to turn to, 0 is passed and the last argument is true; with one, it
      // is passed on and the last argument is false.
      delegate.lockOrientation(mask, turnTo.value_or(0), !turnTo);
    };
    player::PlayerOrientationFollower::configureShared(services.settings, lockOrientation);
    library::PlayerEntry::Environment players;
    players.shell = services.shell;
    players.mainActor = services.mainActor;
    // Has to be filled before players.session, which is derived from it a little further down.
    players.screen = shell::playerScreenEnvironment(
        services, *catalogue, lockOrientation,
        {&shell::ScreenUsage::eventName, [usage](const std::string& event) { usage->send(event); }});
    // Makes the widget for a player screen and registers it with the usage statistics before
    // handing it out. The skin goes in as a function, so the view can ask for the current one
    // whenever it needs it.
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
    playerEntry = std::make_unique<library::PlayerEntry>(std::move(players));
    // Installs a plain pointer; ownership stays with playerEntry, which must therefore live as
    // long as any screen can open or close a player.
    library::PlayerEntry::install(playerEntry.get());
    shell::AppScreens screens;
    // A scan being read opens its reading view as a sheet.
    auto openReading = [&services, &catalogue, &readingShown, usage, reduceMotion](const catalogue::ScoreItem& item) {
      // One reading sheet at a time: a second request while one is shown is dropped, even if it is
      // for another piece.
      if (readingShown && readingShown->isShown()) return;
      recognition::gtk::ReadingViewSetup setup;
      setup.store = catalogue.get();
      setup.item = item;
      // The view calls this from its own handlers: it goes on the next turn.
      setup.onClose = [&readingShown, actor = services.mainActor] {
        // Dismissing at once could destroy the view while its own handler is still running. By the
        // next turn the sheet may have been closed another way, hence the test for null.
        actor->post([&readingShown] {
          if (!readingShown) return;
          readingShown->dismiss();
          readingShown.reset();
        });
      };
      setup.colors = [] { return currentColors(); };
      setup.reduceMotion = reduceMotion;
      setup.mainActor = services.mainActor;
      setup.images = services.images;
      GtkWidget* view = GTK_WIDGET(recognition::gtk::makeReadingView(std::move(setup))->gobj());
      shell::gtk::usageScreen(view, usage, recognition::ReadingView::kScreenName);
      // The last argument clears readingShown when the sheet closes, so that a closed sheet does
      // not linger there.
      readingShown =
          services.shell->presentSheet(std::make_shared<platform::GtkView>(view), recognition::ReadingView::kTitle,
                                       [&readingShown] { readingShown.reset(); });
    };
    // "Add music", from Home, the Library and Ctrl+O.
    importer = std::make_unique<library::MusicImporter>(
        library::MusicImporter::Environment{catalogue.get(), services.filePicker, services.contentTypes, services.shell,
                                            [&app] { app->setTab(shell::AppTab::library); }});
    // Renaming, deleting, exporting and opening a piece, for every screen.
    library::PieceActions::Environment pieces;
    pieces.store = catalogue.get();
    pieces.shell = services.shell;
    pieces.picker = services.filePicker;
    pieces.settings = services.settings;
    pieceActions = std::make_unique<library::PieceActions>(std::move(pieces));
    // The scan screen and the join screen, each in a sheet of its own that
    // it closes through onClose.
    auto captureServices = [&services, reduceMotion, &captureShown] {
      // Called anew for each capture screen, so both the camera and the join screen get a fresh
      // set of services.
      capture::gtk::ScreenServices s;
      s.skins = &settings::SkinStore::shared();
      s.mainActor = services.mainActor;
      s.reduceMotion = reduceMotion;
      s.images = services.images;
      s.pdf = services.pdf;
      s.shell = services.shell;
      // A function and not the sheet itself: the screen is built first and presented afterwards,
      // so captureShown is still empty or stale at this point.
      s.sheet = [&captureShown] { return captureShown; };
      return s;
    };
    // The screen calls this from its own handlers: it goes on the next turn.
    auto closeCapture = [&captureShown, actor = services.mainActor] {
      actor->post([&captureShown] {
        if (!captureShown) return;
        captureShown->dismiss();
        captureShown.reset();
      });
    };
    auto presentCapture = [&services, &captureShown](GtkWidget* view, const std::string& title) {
      captureShown = services.shell->presentSheet(std::make_shared<platform::GtkView>(view), title,
                                                  [&captureShown] { captureShown.reset(); });
    };
    auto openCamera = [&services, &catalogue, &captureShown, captureServices, closeCapture, presentCapture, usage] {
      // The camera and the join screen share captureShown, so while either is open a request for
      // the other is ignored too.
      if (captureShown && captureShown->isShown()) return;
      capture::CameraView::Environment e;
      e.store = catalogue.get();
      e.onClose = closeCapture;
      e.camera = services.camera;
      e.photoPicker = services.photoPicker;
      e.images = services.images;
      e.mainActor = services.mainActor;
      // The widget is made, registered for usage and only then presented, so its first appearance
      // on screen is already counted.
      GtkWidget* view = GTK_WIDGET(capture::gtk::makeCameraScreen(std::move(e), captureServices())->gobj());
      shell::gtk::usageScreen(view, usage, capture::CameraView::kScreenName);
      presentCapture(view, capture::CameraView::kTitle);
    };
    auto openJoin = [&services, &catalogue, &captureShown, captureServices, closeCapture,
                     presentCapture](std::optional<platform::Uuid> startingWith) {
      if (captureShown && captureShown->isShown()) return;
      capture::JoinScansView::Environment e;
      e.startingWith = startingWith;
      e.onClose = closeCapture;
      e.store = catalogue.get();
      e.pdf = services.pdf;
      GtkWidget* view = GTK_WIDGET(capture::gtk::makeJoinScreen(std::move(e), captureServices())->gobj());
      presentCapture(view, capture::JoinScansView::kTitle);
    };
    // Builds a new library screen at each call. The importer and the piece actions are read from
    // main's variables at that moment, so both must be set before the app asks for its first tab.
    auto library = [&services, &catalogue, &importer, &pieceActions, &readingShown, openReading, openCamera, openJoin,
                    usage, reduceMotion] {
      library::gtk::LibraryScreenSetup setup;
      setup.model.store = catalogue.get();
      setup.model.settings = services.settings;
      setup.model.actions = pieceActions.get();
      setup.model.importer = importer.get();
      setup.model.presentCamera = openCamera;
      setup.model.presentJoin = openJoin;
      // No installed entry counts as no player shown, so the library can ask at any time.
      setup.model.playerShown = [] {
        auto* entry = library::PlayerEntry::shared();
        return entry && entry->isShown();
      };
      setup.model.closePlayer = [] {
        if (auto* entry = library::PlayerEntry::shared()) entry->close();
      };
      setup.model.presentReading = openReading;
      // Called from the library and not from the reading view itself, so the sheet is dismissed in
      // the same turn and not posted as in setup.onClose.
      setup.model.closeReading = [&readingShown] {
        if (readingShown) readingShown->dismiss();
        readingShown.reset();
      };
      setup.skins = &settings::SkinStore::shared();
      setup.mainActor = services.mainActor;
      setup.reduceMotion = reduceMotion;
      setup.usageScreen = [usage](GtkWidget* page, const std::string& name) {
        shell::gtk::usageScreen(page, usage, name);
      };
      return library::gtk::makeLibraryScreen(std::move(setup));
    };
    auto home = [&services, &catalogue, &importer, &app, reduceMotion] {
      library::gtk::HomeScreenSetup setup;
      setup.model.store = catalogue.get();
      setup.model.settings = services.settings;
      setup.model.importer = importer.get();
      // app is captured by reference because it is still null here; it is made after the screens,
      // and the button can be pressed only once it exists.
      setup.model.showLibrary = [&app] { app->setTab(shell::AppTab::library); };
      setup.model.showSettings = [&app] { app->setTab(shell::AppTab::settings); };
      setup.model.openSitting = [](const catalogue::ScoreItem& item) {
        library::openPlayer(item, library::PlayerRoad::sitting);
      };
      setup.skins = &settings::SkinStore::shared();
      setup.mainActor = services.mainActor;
      setup.reduceMotion = reduceMotion;
      return library::gtk::makeHomeScreen(std::move(setup));
    };
    auto settingsScreen = [&services, &catalogue, &settingsState, cloudKey, &device, reduceMotion] {
      settings::gtk::SettingsScreenSetup setup;
      setup.model = settingsState;
      setup.skins = &settings::SkinStore::shared();
      setup.mainActor = services.mainActor;
      setup.modules = &catalogue->modules();
      setup.cloud = cloudKey;
      setup.fastModels = device.fastModels;
      setup.reduceMotion = reduceMotion;
      return settings::gtk::makeSettingsScreen(std::move(setup));
    };
    // The app calls this with the tab it wants to show. The builders are captured by value, as
    // they are locals of this callback and would be gone by the time of a later change of tab.
    screens.tab = [usage, home, library, settingsScreen](shell::AppTab tab) {
      std::shared_ptr<platform::View> view;
      if (tab == shell::AppTab::library)
        view = library();
      else if (tab == shell::AppTab::home)
        view = home();
      else
        view = settingsScreen();
      // Each tab is one screen of the statistics, in front while it shows.
      shell::gtk::usageScreen(platform::widgetOf(view), usage, shell::screenName(tab));
      return view;
    };
    // The colours are looked up each time a highlight is made, so it follows a change of skin.
    screens.dropHighlight = [] { return shell::gtk::makeDropHighlight(currentColors()); };
    screens.applyAppearance = [] { shell::gtk::applyAppearance(settings::SkinStore::shared().current()); };
    shell::AppHooks hooks;
    hooks.shownScreen = [usage] { return usage->shown(); };
    hooks.announce = [usage](const std::string& screen) { usage->announce(screen); };
    hooks.flushUsage = [usage] { usage->flush(); };
    hooks.dismissSplash = [&splash] { splash.finish(); };
    // The request is moved on, not copied. The importer is reached through main's variable, which
    // is already filled by now.
    hooks.import = [&importer](library::ImportRequest request) { importer->import(std::move(request)); };
    // Takes screens and hooks by move, so both must be complete here; setting a field of either
    // afterwards would have no effect on the app.
    app = std::make_unique<shell::ChorvaleApp>(services.shell, services.settings, *catalogue,
                                               settings::SkinStore::shared(), std::move(screens), std::move(hooks));
    app->start();
    // The window pointer is dereferenced at once, so the window must exist by now. Ctrl+O goes to
    // the same importer as the buttons on Home and in the Library.
    shell::gtk::installAppShortcuts(
        *linuxShell->window(), [&app](shell::AppTab tab) { app->setTab(tab); }, [&importer] { importer->choose(); });
    // canReplaceApp is left empty, so found() takes the manual path: nothing is staged, and the
    // banner offers the download page, which openURL opens in the browser.
    shell::MacUpdater::Environment updates;
    updates.http = services.http;
    updates.mainActor = services.mainActor;
    updates.buildNumber = services.build->infoText("CFBundleVersion");
    updates.updateURL = services.build->infoText("ChorvaleUpdateURL");
    updates.staging.directory = services.facts->cachesFolder() / "chorvale-update";
    updates.openURL = [processes = services.processes](const std::string& url) { processes->openURL(url); };
    updater = std::make_unique<shell::MacUpdater>(std::move(updates));
    bannerShown = services.shell->addOverlay(
        shell::gtk::makeUpdateBanner(*updater, [] { return settings::SkinStore::shared().current(); }),
        platform::OverlayPlacement::bottom, true);
    // Started after the banner is in place, so the banner sees each change from the first on.
    // Without an acceptable feed address or with a build number below 1 this does nothing, and the
    // banner stays empty.
    updater->start();
    // Once per launch, the skin's film over the window.
    splash.play(&settings::SkinStore::shared().current(), settings::Skin::builtIn(), reduceMotion);
    // play() may leave nothing to show; then no overlay is added and the window is there at once.
    if (const auto& showing = splash.showing()) {
      shell::gtk::SplashServices splashServices{
          services.films, services.build->resourceFolder(), services.settings,
          [actor = services.mainActor](std::function<void()> f) { actor->post(std::move(f)); }};
      // The size is the one the shell's options hold, not one measured from the window.
      auto view = shell::gtk::makeSplashView(*showing, splash.bird(), options.width, options.height,
                                             std::move(splashServices), [&splash] { splash.finish(); });
      splashShown = services.shell->addOverlay(view, platform::OverlayPlacement::fill, true);
      // The view's end and the app's dismissSplash hook both call splash.finish(), and the overlay
      // is taken down here for either. The subscription is kept in main because this callback
      // returns while the splash is still showing.
      splashWatch = splash.onChange([&] {
        if (!splash.showing() && splashShown) splashShown->dismiss();
      });
    }
  });
}
