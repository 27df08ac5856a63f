/*
 * Reads the command line and wires the platform's services into the environments that the
 * catalogue, recognition and player are built from. The results feed one another: the cloud keys
 * and the device recognition go into the catalogue, the open catalogue goes into the player
 * screen's environment, and that environment goes into the sitting's. The functions keep no state
 * of their own; what they build holds copies of the service handles, some inside callbacks that
 * run after the call has returned. services.build and services.facts are used without a check, so
 * both must be set.
 */
#include "shell/start.hpp"

#include "catalogue/scan_pages.hpp"
#include "recognition/account_sign_in.hpp"
#include "recognition/native_collection.hpp"
#include "recognition/page_render.hpp"
#include "player/playback_session.hpp"
#include "player/plate.hpp"
#include "settings/skin_store.hpp"
#include "shell/storage.hpp"
#include "sync/cloud_catalog_sync.hpp"

namespace chorvale::shell {

std::string versionLine(const platform::BuildInformation& build) {
  return "chorvale " + build.infoText("CFBundleShortVersionString").value_or("") + " (" +
         build.infoText("CFBundleVersion").value_or("") + ")";
}

// Arguments are taken left to right, and the first --version, --help or unknown option ends the
// reading and drops the files collected before it. With "-- -a.pdf" the first argument switches
// options off, so "-a.pdf" is opened as a file. A lone "-" also counts as something to open, since
// the option test needs more than one character.
CommandLine readCommandLine(const std::vector<std::string>& arguments, const platform::BuildInformation& build,
                            std::ostream& out, std::ostream& err) {
  CommandLine line;
  bool options = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const auto& a = arguments[i];
    // Tested ahead of the general dash case, which would refuse it with status 2. The extra step
    // passes over its value; as the last argument it has none and the loop just ends.
    if (options && a == kPlayerQueryOption) {
      // The player page's developer switches; the player reads them itself.
      ++i;
    } else if (options && a == "--") {
      options = false;
    } else if (options && a == "--version") {
      out << versionLine(build) << "\n";
      return {0, {}};
    } else if (options && (a == "--help" || a == "-h")) {
      out << "usage: chorvale [--version] [--help] [-playerQuery SWITCHES] [FILE or ADDRESS...]\n"
             "Turns photographs, scans and PDF files of printed choral music into MusicXML\n"
             "and keeps them in a library of pieces. Files given are added to the library;\n"
             "a running Chorvale takes them into its window.\n";
      return {0, {}};
    } else if (options && a.size() > 1 && a[0] == '-') {
      err << "chorvale: unknown option " << a << " (try --help)\n";
      return {2, {}};
    } else {
      line.toOpen.push_back(a);
    }
  }
  return line;
}

void openWindow(platform::AppShell& shell, const std::function<std::shared_ptr<platform::View>(std::size_t)>& screen) {
  std::vector<platform::Tab> tabs;
  // The index handed to screen is the tab's position, so moving a tab changes what the caller must
  // return for each number. Without a screen function the tabs get null content.
  auto content = [&](std::size_t i) { return screen ? screen(i) : nullptr; };
  tabs.push_back({"Home", "house", content(0)});
  tabs.push_back({"Library", "books.vertical", content(1)});
  tabs.push_back({"Settings", "gearshape", content(2)});
  shell.setTabs(std::move(tabs));
}

std::shared_ptr<recognition::CloudKey> openCloudKeys(const platform::Services& services) {
  recognition::CloudKey::Environment e;
  e.settings = services.settings;
  e.secrets = services.secrets;
  e.http = services.http;
  e.mainActor = services.mainActor;
  e.base = recognition::CloudReader::base(*services.build);
  e.keyPrefix = services.build->infoText("ChorvaleCloudKeyPrefix").value_or("");
  // Without a base address signIn stays unset, while the rest of the environment is still passed
  // on.
  if (e.base) {
    recognition::AccountSignIn::Environment s{
        services.http, services.mainActor, services.webAuthentication, services.random,
        *e.base,       e.keyPrefix,        services.facts->hostName()};
    // Each sign-in runs on a new AccountSignIn made from the copied environment s, so two attempts
    // never share one.
    e.signIn = [s](std::function<void(std::optional<recognition::AccountSignInResult>)> done) {
      std::make_shared<recognition::AccountSignIn>(s)->run(std::move(done));
    };
  }
  return std::make_shared<recognition::CloudKey>(std::move(e));
}

DeviceRecognition openDeviceRecognition(const platform::Services& services,
                                        std::shared_ptr<recognition::KyvEngine> engine) {
  recognition::FastModels::Environment models;
  models.settings = services.settings;
  models.resourceFolder = services.build->resourceFolder();
  models.installPath = services.build->bundleFolder().string();
  models.activeProcessors = services.facts->activeProcessorCount();
  models.acceleratedPath = false;
  models.directDistribution = services.build->infoFlag("ChorvaleDirect");
  models.jobs = services.deferredJobs;
  models.mainActor = services.mainActor;
  DeviceRecognition device;
  device.fastModels = std::make_shared<recognition::FastModels>(std::move(models));
  recognition::DeviceRecognitionService::Environment e;
  e.engine = std::move(engine);
  e.fastModels = device.fastModels;
  e.facts = services.facts;
  e.pdf = services.pdf;
  e.resourceFolder = services.build->resourceFolder();
  e.native = std::make_shared<recognition::NativeCollection>();
  // The handles are captured by value because the function is kept beyond this call, when the
  // reference to services may no longer hold. A picture needs only the image handle, a PDF needs
  // both.
  e.renderPages = [pdf = services.pdf, images = services.images](const recognition::RecognitionRequest& r) {
    return r.picture ? recognition::renderPicturePage(r.source, r.work, r.progress, *images)
                     : recognition::renderPDFPages(r.source, r.work, r.progress, *pdf, *images);
  };
  e.renderCloudPages = [pdf = services.pdf, images = services.images](const std::filesystem::path& file,
                                                                      const std::filesystem::path& folder) {
    return recognition::renderPages(file, folder, *pdf, *images);
  };
  // The service is built with the fast models and they in turn call it to prepare, so that link
  // back can only be set once both exist.
  device.service = std::make_shared<recognition::DeviceRecognitionService>(std::move(e));
  // Both live as long as the process.
  device.fastModels->setPreparationEntry([service = device.service](bool keepLoaded, std::function<void()> started) {
    service->prepare(keepLoaded, started);
  });
  return device;
}

ModelPreparation modelPreparation(std::shared_ptr<recognition::FastModels> fastModels) {
  // Without fast models the result goes back as default-made, with no function assigned.
  if (!fastModels) return {};
  ModelPreparation p;
  p.handleBackgroundTask = [fastModels](std::shared_ptr<platform::DeferredTask> task) {
    fastModels->handleBackgroundTask(std::move(task));
  };
  p.removeStaleCaches = [fastModels] { fastModels->removeStaleCaches(); };
  p.scheduleBackgroundPreparation = [fastModels] { fastModels->scheduleBackgroundPreparation(); };
  return p;
}

catalogue::CatalogStore::Environment catalogueEnvironment(const platform::Services& services,
                                                          std::shared_ptr<recognition::CloudKey> cloudKeys,
                                                          const DeviceRecognition& device, SyncOptions syncOptions) {
  catalogue::CatalogStore::Environment environment;
  environment.storageRoot = storage(*services.facts).storageRoot;
  environment.resourceFolder = services.build->resourceFolder();
  environment.mainActor = services.mainActor;
  environment.syncEnabled = sync::CatalogSync::isEnabled(*services.build);
  // The sync needs the open store, which does not exist yet, so a factory is handed over; it
  // returns null when there is no cloud database. The folder is worked out now, while services is
  // at hand.
  environment.makeSync = [database = services.cloudDatabase, actor = services.mainActor,
                          folder = storage(*services.facts).appHomeFolder / "CloudSync",
                          syncOptions](catalogue::CatalogStore& store) -> std::shared_ptr<sync::CatalogSync> {
    if (!database) return nullptr;
    sync::CloudCatalogSync::Environment e;
    e.database = database;
    e.mainActor = actor;
    e.directory = folder;
    e.automaticallySync = syncOptions.automatic;
    e.scanDelaySeconds = syncOptions.scanDelaySeconds;
    return sync::CloudCatalogSync::make(store, std::move(e));
  };
  environment.contentTypes = services.contentTypes;
  environment.images = services.images;
  environment.filing = [native = std::make_shared<recognition::NativeCollection>()](
                           const std::string& manifest) -> std::optional<recognition::CollectionFiling> {
    try {
      return native->collectionView(manifest);
    } catch (const std::exception&) {
      // The exception stops here: for the catalogue, a manifest that cannot be read is one without
      // a filing.
      return std::nullopt;
    }
  };
  environment.writeScanPages = [images = services.images, pdf = services.pdf](
                                   const std::vector<capture::ScanPage>& pages, const std::filesystem::path& to) {
    capture::ScanPagesPDF::write(pages, to, *images, *pdf);
  };
  auto& r = environment.recognition;
  r.service = device.service;
  r.fastModels = device.fastModels;
  r.settings = services.settings;
  r.pdf = services.pdf;
  r.http = services.http;
  r.cloudBase = recognition::CloudReader::base(*services.build).value_or("");
  // An empty cloudBase stands for no base address, and the keys are handed over only alongside
  // one.
  if (!r.cloudBase.empty()) r.cloudKeys = catalogue::cloudKeyState(std::move(cloudKeys));
  return environment;
}

// Takes the default SyncOptions; a caller that needs others goes through catalogueEnvironment().
std::unique_ptr<catalogue::CatalogStore> openCatalogue(const platform::Services& services,
                                                       std::shared_ptr<recognition::CloudKey> cloudKeys,
                                                       const DeviceRecognition& device) {
  return std::make_unique<catalogue::CatalogStore>(catalogueEnvironment(services, std::move(cloudKeys), device));
}

player::PlayerView::Environment playerScreenEnvironment(
    const platform::Services& services, catalogue::CatalogStore& store,
    std::function<void(unsigned, std::optional<unsigned>)> lockOrientation, player::UsageSeam usage) {
  player::PlayerView::Environment e;
  // A plain pointer: the store must outlive this environment and the views made from it.
  e.store = &store;
  e.shell = services.shell;
  e.skins = &settings::SkinStore::shared();
  e.lockOrientation = std::move(lockOrientation);
  e.orientation = player::PlayerOrientationFollower::shared();
  auto& web = e.web;
  web.mainActor = services.mainActor;
  web.webViews = services.webViews;
  web.settings = services.settings;
  // The same root as host.storageRoot below: both come from the store, so page and host work in
  // the folder the catalogue uses.
  web.documents = store.storageRoot();
  if (auto resources = services.build->resourceFolder()) web.web = *resources / "PlayerWeb";
  web.pdf = services.pdf;
  web.images = services.images;
  web.pictureWidth =
      player::PlatePictures::pictureWidth(services.facts->isMac(), services.facts->physicalMemoryBytes());
  auto& host = web.host;
  host.mainActor = services.mainActor;
  host.audio = services.audio;
  host.settings = services.settings;
  host.filePicker = services.filePicker;
  host.windows = services.windows;
  host.facts = services.facts;
  host.storageRoot = store.storageRoot();
  host.usage = std::move(usage);
  return e;
}

// Built from the screen's finished environment, so that a sitting shares its skins, orientation
// lock, audio and usage seam.
player::ModuleSession::Environment sittingEnvironment(const player::PlayerView::Environment& screen,
                                                      std::shared_ptr<platform::SettingsStore> defaults) {
  player::ModuleSession::Environment e;
  e.defaults = std::move(defaults);
  e.skins = screen.skins;
  // The host's environment is copied into the lambda, and each call makes another host from that
  // copy.
  e.makeHost = [host = screen.web.host] { return player::PlayerHost::make(host); };
  e.claimAudio = [host = screen.web.host] {
    // Without audio there is no session to claim and the call does nothing.
    if (host.audio) player::claimPlaybackSession(host.audio->session(), player::PlayerLogs(host.storageRoot));
  };
  e.setOrientation = screen.lockOrientation;
  e.orientation = screen.orientation;
  return e;
}

}  // namespace chorvale::shell
