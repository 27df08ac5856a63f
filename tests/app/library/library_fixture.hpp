/*
 * Lets a test drive a real CatalogStore step by step on one thread. Pieces are made first, each
 * with its file on disk, and start() then writes them to the catalogue file and builds the store
 * around the fakes. Work the store sends to the background is queued in the Catalogue instead of
 * run, and settle() alternates between that queue and the fake main actor until both are empty. A
 * test that never settles keeps a reading in its unfinished state.
 */
#pragma once
// A catalogue on a temporary folder for the library screens' tests: fake
// services, a recognition service that records what it was asked and
// answers as the test says, and reads that run when the test settles.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::library::testing {

namespace fs = std::filesystem;
using catalogue::RecognitionState;
using catalogue::ScoreItem;
using catalogue::ScoreKind;

inline void write(const fs::path& file, std::string_view text = "x") {
  fs::create_directories(file.parent_path());
  chorvale::testing::writeFile(file, text);
}

struct ScriptedService : recognition::RecognitionService {
  std::function<recognition::CollectionFiling(const recognition::RecognitionRequest&)> answer;
  std::vector<recognition::RecognitionRequest> requests;
  recognition::CollectionFiling recognize(const recognition::RecognitionRequest& r) override {
    // The request is recorded before the answer is looked for, so one that ends in the error below
    // is still counted.
    requests.push_back(r);
    if (!answer) throw recognition::RecognitionError::modelsMissing();
    return answer(r);
  }
  std::vector<std::string> renderPages(const fs::path&, const fs::path&) override { return {}; }
};

struct Catalogue {
  chorvale::testing::TempFolder root;
  std::shared_ptr<platform::fake::FakeMainActor> mainActor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakePdfService> pdf = std::make_shared<platform::fake::FakePdfService>();
  std::shared_ptr<platform::fake::FakeContentTypes> types = std::make_shared<platform::fake::FakeContentTypes>();
  std::shared_ptr<ScriptedService> service = std::make_shared<ScriptedService>();
  std::vector<std::function<void()>> jobs;
  std::unique_ptr<catalogue::CatalogStore> store;

  fs::path catalog() const { return root / "Catalog"; }

  catalogue::CatalogStore& start(std::vector<ScoreItem> items = {}) {
    // The file must be there before the store is built below. With no items none is written, and
    // the store starts without a catalogue file.
    if (!items.empty()) platform::writeFileAtomically(root / "catalog.json", catalogue::CatalogDisk::encoded(items));
    fs::create_directories(catalog());
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = mainActor;
    e.contentTypes = types;
    e.scanPagesFolder = root / "tmp/scan-pages";
    auto& r = e.recognition;
    r.service = service;
    r.settings = settings;
    r.pdf = pdf;
    r.pagesDone = [](const fs::path&, int) { return 0; };
    // The job queue is reached through this object's address, so a Catalogue must stay where it is
    // while its store lives.
    r.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    return *store;
  }
  // Runs the reads and what they post until nothing is left.
  void settle() {
    while (mainActor->runPending() > 0 || !jobs.empty()) {
      // The batch is moved out before it runs, because a job may queue another, and growing the
      // vector during the loop would invalidate its iterators. New jobs wait for the next round.
      auto now = std::move(jobs);
      jobs.clear();
      for (auto& j : now) j();
    }
  }
  const ScoreItem* find(const platform::Uuid& id) const {
    for (const auto& i : store->items())
      if (i.id == id) return &i;
    return nullptr;
  }
};

// A piece whose file is written into "Catalog"; added `daysAgo` before
// 1 December 2026.
inline ScoreItem piece(Catalogue& c, std::string title, std::string fileName, ScoreKind kind,
                       RecognitionState state = {}, int daysAgo = 0) {
  // This comes before the moves below, which empty title and fileName. A PDF piece gets the same
  // short XML text, so its file is no real PDF.
  write(c.catalog() / fileName, "<score-partwise>" + title + "</score-partwise>");
  ScoreItem i;
  i.id = platform::Uuid::random();
  i.title = std::move(title);
  i.fileName = std::move(fileName);
  i.kind = kind;
  i.recognition = std::move(state);
  i.addedAt = std::chrono::sys_days(std::chrono::year(2026) / 12 / 1) - std::chrono::days(daysAgo);
  return i;
}

}  // namespace chorvale::library::testing
