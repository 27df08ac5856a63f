#pragma once
// The sync against a real WebDAV server: one Apache for the whole test
// program, each test under a collection of its own; installations with the
// Linux HTTP client, settings file and file secret store in a throw-away
// home, on GLib's main loop.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "platform/files.hpp"
#include "platform/linux/http_client_linux.hpp"
#include "platform/linux/main_actor_linux.hpp"
#include "platform/linux/secret_store_linux.hpp"
#include "platform/linux/settings_store_linux.hpp"
#include "platform/linux/webdav_server.hpp"
#include "platform/sha256.hpp"
#include "recognition/recognition_service.hpp"
#include "support/dav_server.hpp"
#include "support/main_loop.hpp"
#include "support/temp_folder.hpp"
#include "sync/cloud_catalog_sync.hpp"

namespace chorvale::sync::dav {

namespace fs = std::filesystem;
using chorvale::testing::DavServer;
using chorvale::testing::spinUntil;

// The one server of this test program, stopped when it ends.
inline DavServer& server() {
  static DavServer instance;
  return instance;
}

inline std::shared_ptr<platform::GlibMainActor> mainActor() {
  static auto actor = std::make_shared<platform::GlibMainActor>();
  return actor;
}

// The value of a task, turning the main loop until it ends.
template <class T>
T awaitTask(platform::Task<T> task, double seconds = 60) {
  std::optional<T> result;
  std::exception_ptr error;
  bool done = false;
  auto run = [](platform::Task<T> t, std::optional<T>& out, std::exception_ptr& e, bool& d) -> platform::Task<void> {
    try {
      out.emplace(co_await std::move(t));
    } catch (...) {
      e = std::current_exception();
    }
    d = true;
  };
  platform::detach(*mainActor(), run(std::move(task), result, error, done));
  EXPECT_TRUE(spinUntil([&] { return done; }, seconds)) << "the task did not end";
  if (error) std::rethrow_exception(error);
  return std::move(*result);
}

inline std::string fileText(const fs::path& file) { return platform::readWholeFile(file).value_or(""); }
inline std::string shaOfFile(const fs::path& file) {
  auto d = platform::sha256OfFile(file);
  return d ? platform::hexLowercase(*d) : "";
}
inline void write(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  chorvale::testing::writeFile(file, text);
}

// A recognition that files what the test put in its script: a piece, or a
// collection of numbers, each with its ink map.
struct ScriptedReading : recognition::RecognitionService {
  int numbers = 1;
  recognition::CollectionFiling recognize(const recognition::RecognitionRequest& request) override {
    recognition::CollectionFiling filing;
    filing.filing =
        numbers == 1 ? recognition::CollectionFiling::Kind::single : recognition::CollectionFiling::Kind::folder;
    fs::create_directories(request.out);
    for (int i = 1; i <= numbers; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "%03d", i);
      write(request.out / (std::string(name) + ".musicxml"),
            "<score-partwise version=\"4.0\"><!-- " + request.fileName + " " + name + " --></score-partwise>");
      write(request.out / (std::string(name) + ".ink.json"),
            R"({"schema":"ink-map/4","number":)" + std::to_string(i) + "}");
      recognition::CollectionFiling::Number n;
      n.index = i;
      n.file = std::string(name) + ".musicxml";
      n.title = "Number " + std::to_string(i);
      n.sourcePages = {i};
      filing.numbers.push_back(n);
    }
    return filing;
  }
  std::vector<std::string> renderPages(const fs::path&, const fs::path&) override { return {}; }
};

// The page-picture record the engine writes beside a read piece.
struct ScriptedPlates : recognition::NativeCollection {
  std::optional<std::string> writePlate(const recognition::PlateRequest& request) override {
    auto plate = request.musicXML;
    plate.replace_extension(".plate.json");
    auto picture = request.scan.value_or("scan.pdf") + ".page-1.w2000.png";
    write(plate, R"({"schema":"plate/1","ink":")" + request.musicXML.stem().string() +
                     R"(.ink.json","pages":[{"page":1,"width":1000,"height":1400,"dpi":300,"picture":")" + picture +
                     R"("}]})");
    return std::nullopt;
  }
};

// One computer with its own home, settings, secrets, catalogue and sync.
struct Live {
  chorvale::testing::TempFolder home;
  std::shared_ptr<platform::LinuxHttpClient> http = std::make_shared<platform::LinuxHttpClient>();
  std::shared_ptr<platform::LinuxSettingsStore> settings;
  std::shared_ptr<platform::OwnerOnlyFileSecretStore> secrets;
  std::shared_ptr<platform::WebDavServer> dav;
  std::shared_ptr<platform::CloudDatabase> database;
  std::shared_ptr<ScriptedReading> reading = std::make_shared<ScriptedReading>();
  std::unique_ptr<catalogue::CatalogStore> store;
  // Off: the test drives every sync, as the tool does.
  bool automatic = true;
  // The resource folder, for the starter pieces of a new catalogue.
  std::optional<fs::path> resources;
  // How the sync writes an incoming piece's files; its own when empty.
  std::function<int(const fs::path&, const fs::path&)> placeFile;

  explicit Live(bool automaticSync = true) : automatic(automaticSync) { reopenServices(); }
  ~Live() { close(); }

  void reopenServices() {
    settings = std::make_shared<platform::LinuxSettingsStore>(home / "config/settings.json");
    secrets = std::make_shared<platform::OwnerOnlyFileSecretStore>(home / "data/secrets.json");
    dav = std::make_shared<platform::WebDavServer>(http, settings, secrets, mainActor());
    database = std::make_shared<platform::CloudDatabase>(dav, mainActor());
  }
  fs::path documents() const { return home / "data/chorvale/Documents"; }
  fs::path catalog() const { return documents() / "Catalog"; }
  fs::path syncFolder() const { return home / "data/chorvale/CloudSync"; }

  CloudCatalogSync& open() {
    catalogue::CatalogStore::Environment e;
    e.storageRoot = documents();
    e.mainActor = mainActor();
    e.syncEnabled = true;
    e.makeSync = [this](catalogue::CatalogStore& s) -> std::shared_ptr<CatalogSync> {
      CloudCatalogSync::Environment env;
      env.database = database;
      env.mainActor = mainActor();
      env.directory = syncFolder();
      env.automaticallySync = automatic;
      env.placeFile = placeFile;
      // Waiting for quiet is tested over the fakes; here it only costs time.
      env.scanDelaySeconds = 0.05;
      return CloudCatalogSync::make(s, std::move(env));
    };
    e.resourceFolder = resources;
    e.recognition.service = reading;
    e.recognition.native = std::make_shared<ScriptedPlates>();
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    return sync();
  }
  void close() {
    if (!store) return;
    store.reset();
    spinUntil([] { return false; }, 0.05);
  }
  CloudCatalogSync& sync() const { return dynamic_cast<CloudCatalogSync&>(*store->sync()); }

  // Waits until nothing is scheduled or running; false after `seconds`.
  bool settle(double seconds = 60) {
    return spinUntil([this] { return !sync().isBusy(); }, seconds);
  }
  std::optional<std::string> connect(const std::string& base, const std::string& password = DavServer::kPassword) {
    std::optional<std::string> problem = "no answer";
    bool done = false;
    sync().connect(base, DavServer::kUser, password, [&](std::optional<std::string> p) {
      problem = std::move(p);
      done = true;
    });
    EXPECT_TRUE(spinUntil([&] { return done; }, 30));
    settle();
    return problem;
  }
  // As "chorvale-sync now" does: again while what the sync did left changes
  // to send (a piece filed under new names goes back under them).
  std::string syncNow(double seconds = 120) {
    for (int round = 0; round < 5; ++round) {
      sync().syncNow();
      EXPECT_TRUE(settle(seconds)) << "the sync did not end";
      auto s = sync().state();
      if (s.phase != SyncCalm::Raw::working || s.waitingChanges == 0) break;
    }
    return sync().state().status;
  }
  // Imports MusicXML texts as files would be dropped on the window.
  void importScores(const std::map<std::string, std::string>& scores) {
    std::vector<fs::path> files;
    for (const auto& [name, text] : scores) {
      write(home / "import" / name, text);
      files.push_back(home / "import" / name);
    }
    store->importFiles(files);
  }
  // A scan read by the scripted recognition into one piece or a collection.
  void importScan(const std::string& name, int numbers) {
    reading->numbers = numbers;
    write(home / "import" / name, "%PDF-1.4 " + name);
    store->importFiles({home / "import" / name});
    EXPECT_TRUE(spinUntil([this] { return store->runs().empty(); }, 30));
  }
};

// The starter pieces that two installations both begin with.
inline const fs::path& starterFolder() {
  static chorvale::testing::TempFolder folder;
  static bool made = [] {
    write(folder / "Starter/Evening Prayer.musicxml", "<score-partwise><!-- evening --></score-partwise>");
    write(folder / "Starter/Morning Song.musicxml", "<score-partwise><!-- morning --></score-partwise>");
    return true;
  }();
  (void)made;
  return folder.path();
}

// A collection of its own on the server for one test.
inline std::string baseFor(const std::string& name) {
  server().makeCollection(name);
  return server().url(name + "/");
}

// What the server's folder holds under a base: record name to record form.
inline std::map<std::string, std::string> storedRecords(const std::string& name, const std::string& zone) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(server().folder() / name / zone, ec))
    if (e.path().extension() == ".json") out[e.path().stem().string()] = fileText(e.path());
  return out;
}

}  // namespace chorvale::sync::dav
