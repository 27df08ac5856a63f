#pragma once
// Installations over temporary folders that sync through one in-memory
// server, on a fake main actor whose clock the tests move.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "platform/fake/fake_cloud.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"
#include "sync/cloud_catalog_sync.hpp"

namespace chorvale::sync::testing {

namespace fs = std::filesystem;
using platform::fake::FakeCloud;
using platform::fake::FakeMainActor;
using platform::fake::FakeRecordServer;

inline void put(const fs::path& file, std::string_view text) {
  fs::create_directories(file.parent_path());
  chorvale::testing::writeFile(file, text);
}

inline catalogue::ScoreItem scoreItem(std::string fileName, catalogue::ScoreKind kind = catalogue::ScoreKind::musicxml,
                                      std::string id = {}) {
  catalogue::ScoreItem item;
  item.id = id.empty() ? platform::Uuid::random() : *platform::Uuid::parse(id);
  item.title = catalogue::ScoreItem::titleFromFileName(fileName);
  item.fileName = std::move(fileName);
  item.kind = kind;
  item.addedAt = std::chrono::sys_days(std::chrono::year(2026) / 1 / 1);
  return item;
}

// One computer: a home folder, its catalogue store and its sync.
struct Installation {
  chorvale::testing::TempFolder home;
  std::shared_ptr<FakeMainActor> actor;
  std::shared_ptr<FakeRecordServer> server;
  std::shared_ptr<platform::CloudDatabase> database;
  std::unique_ptr<catalogue::CatalogStore> store;
  bool automatic = true;
  // How the sync writes an incoming piece's files; its own when empty.
  std::function<int(const fs::path&, const fs::path&)> placeFile;

  Installation(std::shared_ptr<FakeCloud> cloud, std::shared_ptr<FakeMainActor> mainActor, bool connected = true)
      : actor(std::move(mainActor)), server(std::make_shared<FakeRecordServer>(cloud, actor)) {
    if (connected) server->account_ = platform::SyncAccount{"https://dav.example/", "singer"};
    database = std::make_shared<platform::CloudDatabase>(server, actor);
  }

  ~Installation() { close(); }

  fs::path documents() const { return home / "Documents"; }
  fs::path catalog() const { return documents() / "Catalog"; }
  fs::path syncFolder() const { return home / "CloudSync"; }

  catalogue::CatalogStore::Environment environment() {
    catalogue::CatalogStore::Environment e;
    e.storageRoot = documents();
    e.mainActor = actor;
    e.syncEnabled = true;
    e.makeSync = [this](catalogue::CatalogStore& s) -> std::shared_ptr<CatalogSync> {
      CloudCatalogSync::Environment env;
      env.database = database;
      env.mainActor = actor;
      env.directory = syncFolder();
      env.automaticallySync = automatic;
      // The scan's collection runs at once; its answer still comes through the actor.
      env.background = [](std::function<void()> job) { job(); };
      env.placeFile = placeFile;
      return CloudCatalogSync::make(s, std::move(env));
    };
    e.recognition.pagesDone = [](const fs::path&, int) { return 0; };
    e.recognition.background = [](std::function<void()>) {};
    return e;
  }
  // Starts the store with its sync (and the sync's engine).
  CloudCatalogSync& open() {
    store = std::make_unique<catalogue::CatalogStore>(environment());
    return sync();
  }
  void close() {
    if (!store) return;
    store.reset();
    actor->runPending();
  }
  CloudCatalogSync& sync() const { return dynamic_cast<CloudCatalogSync&>(*store->sync()); }

  // A piece of one MusicXML file, added and saved as an import would.
  catalogue::ScoreItem add(const std::string& fileName, std::string_view text, std::string id = {}) {
    put(catalog() / fileName, text);
    auto item = scoreItem(fileName, catalogue::ScoreKind::musicxml, std::move(id));
    addItems({item});
    return item;
  }
  void addItems(const std::vector<catalogue::ScoreItem>& items) { store->replacePieces({}, items); }

  // Moves the clock on until nothing waits: no scan, no send, no event.
  void settle(double seconds = 30) {
    for (double t = 0; t < seconds; t += 0.5) {
      actor->runPending();
      if (!store || !sync().isBusy()) return;
      actor->advance(platform::Seconds(0.5));
    }
    actor->runPending();
  }
  // Runs a manual sync to its end.
  void syncNow(double seconds = 30) {
    sync().syncNow();
    settle(seconds);
  }
};

inline std::vector<std::string> changeNames(const platform::SyncEngine& engine) {
  std::vector<std::string> out;
  for (const auto& c : engine.state().pendingRecordZoneChanges())
    out.push_back(std::string(c.kind == platform::PendingRecordZoneChange::Kind::saveRecord ? "save " : "delete ") +
                  c.recordID.recordName);
  return out;
}

inline std::string shaOf(std::string_view text) { return sha256Hex(text); }

}  // namespace chorvale::sync::testing
