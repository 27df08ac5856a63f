/*
 * Sets up a real `CatalogStore` whose surroundings a test controls, and offers helpers that make
 * JPEG and PDF files and list folders. `start` must run before `store` is used. Recognition work
 * is queued in `jobs` and main-actor posts wait in the fake actor, so both stand still until
 * `settle` runs them. Scans are written through the real image and PDF services, so tests can read
 * page sizes back from the result.
 */
#pragma once
// A catalogue on a temporary folder that writes scans with the real PDF
// writer and reads them with a recording stand-in, for the capture screens'
// tests.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "catalogue/scan_pages.hpp"
#include "catalogue/catalog_store.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "support/page_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::capture::testing {

namespace fs = std::filesystem;

// Keeps each request and then throws, so a test can count the requests while no recognition ever
// succeeds.
struct RecordingService : recognition::RecognitionService {
  std::vector<recognition::RecognitionRequest> requests;
  recognition::CollectionFiling recognize(const recognition::RecognitionRequest& r) override {
    requests.push_back(r);
    throw recognition::RecognitionError::modelsMissing();
  }
  std::vector<std::string> renderPages(const fs::path&, const fs::path&) override { return {}; }
};

// `root` is declared first and `store` last, so the store is destroyed before anything it was
// given. The store's callbacks hold `this`, so a fixture must stay where it is after `start`.
struct CaptureFixture {
  chorvale::testing::TempFolder root;
  std::shared_ptr<platform::fake::FakeMainActor> mainActor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::VipsImageService> images = std::make_shared<platform::VipsImageService>();
  std::shared_ptr<platform::PopplerPdfService> pdf = std::make_shared<platform::PopplerPdfService>();
  std::shared_ptr<RecordingService> service = std::make_shared<RecordingService>();
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::vector<std::function<void()>> jobs;
  // Set to make the writer fail as it would on that page.
  std::function<void(const std::vector<ScanPage>&)> beforeWrite;
  std::unique_ptr<catalogue::CatalogStore> store;
  fs::path scanPages() const { return root / "tmp/scan-pages"; }
  fs::path catalog() const { return root / "Catalog"; }

  // Given items are written to `catalog.json` before the store is made; with none, no file is
  // written. A second call builds the new store before the old one is released, so a test that
  // restarts should reset `store` first.
  catalogue::CatalogStore& start(std::vector<catalogue::ScoreItem> items = {}) {
    fs::create_directories(catalog());
    if (!items.empty()) {
      platform::writeFileAtomically(root / "catalog.json", catalogue::CatalogDisk::encoded(items));
    }
    catalogue::CatalogStore::Environment e;
    e.storageRoot = root.path();
    e.mainActor = mainActor;
    e.scanPagesFolder = scanPages();
    e.writeScanPages = [this](const std::vector<ScanPage>& pages, const fs::path& to) {
      // Looked up at each write, so a test may set it after `start`. An exception thrown from it
      // stops the write before the PDF is begun.
      if (beforeWrite) beforeWrite(pages);
      ScanPagesPDF::write(pages, to, *images, *pdf);
    };
    auto& r = e.recognition;
    r.service = service;
    r.settings = settings;
    r.pdf = pdf;
    r.pagesDone = [](const fs::path&, int) { return 0; };
    r.background = [this](std::function<void()> job) { jobs.push_back(std::move(job)); };
    store = std::make_unique<catalogue::CatalogStore>(std::move(e));
    return *store;
  }
  // Runs the background work and what it posts until nothing is left.
  void settle() {
    // The main actor runs at each check, before the jobs. The job list is moved out first because
    // a job may add to it.
    while (mainActor->runPending() > 0 || !jobs.empty()) {
      auto now = std::move(jobs);
      jobs.clear();
      for (auto& j : now) j();
    }
  }
  fs::path jpeg(const fs::path& file, int w, int h) {
    fs::create_directories(file.parent_path());
    chorvale::testing::writeJpeg(file, w, h, 1, *images);
    return file;
  }
  fs::path pdfFile(const fs::path& file, const std::vector<std::pair<double, double>>& sizes) {
    fs::create_directories(file.parent_path());
    chorvale::testing::writePdf(file, sizes, *pdf, *images);
    return file;
  }
  // The files of the folder, by name.
  static std::vector<std::string> names(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    // With the error code, a folder that does not exist gives an empty list instead of an
    // exception. Directory order is unspecified, hence the sort.
    for (const auto& entry : fs::directory_iterator(folder, ec)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

}  // namespace chorvale::capture::testing
