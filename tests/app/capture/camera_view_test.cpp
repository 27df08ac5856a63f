/*
 * Drives a `CameraView` without a window and checks its page list, the files in the scan folder
 * and the catalogue it adds to. Photo copying waits in `fileJobs` and its results wait in the fake
 * main actor, so nothing arrives until `loadAll` runs both. Camera and photo answers are given by
 * calling the callbacks that the fake pickers stored. Tests can therefore stop between two steps,
 * for example to destroy the view while a copy is still on its way back.
 */
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "capture/camera_view.hpp"
#include "capture_fixture.hpp"
#include "platform/files.hpp"

namespace chorvale::capture {
namespace {

namespace fs = std::filesystem;
using testing::CaptureFixture;
using Source = ScanPage::Source;

// `view` is declared last, so it is destroyed first, while the pickers, the job list and the store
// of the base still exist. Its callbacks capture `this`, so a screen must not be copied or moved
// once `open` has run.
struct ScanScreen : CaptureFixture {
  std::shared_ptr<platform::fake::FakePickers> pickers = std::make_shared<platform::fake::FakePickers>();
  std::vector<std::function<void()>> fileJobs;
  int closes = 0;
  std::unique_ptr<CameraView> view;

  // Starts an empty store unless the test has started one, and sets `hasCamera` before the view is
  // made. The returned reference ends with `view`, so it must not be used after `view.reset()`.
  CameraView& open(bool camera = true) {
    if (!store) start();
    pickers->hasCamera = camera;
    CameraView::Environment e;
    e.store = store.get();
    e.onClose = [this] { ++closes; };
    e.camera = pickers;
    e.photoPicker = pickers;
    e.images = images;
    e.mainActor = mainActor;
    e.background = [this](std::function<void()> job) { fileJobs.push_back(std::move(job)); };
    e.scanPagesFolder = scanPages();
    view = std::make_unique<CameraView>(std::move(e));
    return *view;
  }
  // A running job may queue another, so the list is moved out before the loop walks it. While jobs
  // wait, `||` skips the main actor. It gets its turn in the next round, and the loop ends only
  // when both have nothing left.
  void loadAll() {
    while (!fileJobs.empty() || mainActor->runPending() > 0) {
      auto now = std::move(fileJobs);
      fileJobs.clear();
      for (auto& j : now) j();
    }
  }
  // Answers the newest request and takes it off the list, so each shot is answered once. A failed
  // assertion leaves only this helper, and the calling test goes on.
  void shoot(int width, int height) {
    view->openCamera();
    ASSERT_FALSE(pickers->cameraRequests.empty());
    auto answer = pickers->cameraRequests.back();
    pickers->cameraRequests.pop_back();
    // Four bytes for each pixel: 64 by 48 needs 12288. The cast comes first so that the whole
    // product is worked out in `size_t`.
    platform::Image pixels{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 200)};
    answer({platform::CameraOutcome::Kind::taken, platform::CameraPicture{pixels, 1}, ""});
  }
  // Page sizes in points. A file that does not open gives an empty list, so the comparison in the
  // test fails instead of a null document being used.
  std::vector<std::pair<double, double>> pdfPageSizes(const fs::path& file) const {
    std::vector<std::pair<double, double>> out;
    auto doc = static_cast<const platform::PdfService&>(*pdf).open(file);
    for (int i = 0; doc && i < doc->pageCount(); ++i) {
      auto box = doc->box(i, platform::PdfBoxKind::media);
      out.emplace_back(box->width, box->height);
    }
    return out;
  }
};

TEST(CameraView, WithoutACameraThereIsNoScanningAndNoScanMore) {
  ScanScreen s;
  auto& view = s.open(false);
  EXPECT_FALSE(view.cameraAvailable());
  view.openCamera();
  EXPECT_FALSE(view.showingCamera());
  EXPECT_TRUE(s.pickers->cameraRequests.empty());
  EXPECT_FALSE(view.newPieceSetup().onScanMore);
  // A second screen is needed because `open` settles whether there is a camera before it makes the
  // view.
  ScanScreen with;
  EXPECT_TRUE(with.open(true).newPieceSetup().onScanMore);
  EXPECT_EQ(with.view->newPieceSetup().navigationTitle, "New piece");
  EXPECT_EQ(with.view->newPieceSetup().confirmTitle, "Add to library");
}

TEST(CameraView, ShotsAreAppendedAndACancelledCameraKeepsThePages) {
  ScanScreen s;
  auto& view = s.open();
  s.shoot(64, 48);
  EXPECT_FALSE(view.showingCamera());
  EXPECT_TRUE(view.showingPages());
  ASSERT_EQ(view.pages().size(), 1u);
  // A copy, since it is compared with the page list again after the cancelled camera.
  auto first = view.pages()[0];
  EXPECT_EQ(first.source.file.parent_path(), s.scanPages());
  EXPECT_EQ(first.source.file.extension(), ".jpg");

  view.openCamera();
  EXPECT_TRUE(view.showingCamera());
  s.pickers->cameraRequests.back()({platform::CameraOutcome::Kind::cancelled, std::nullopt, ""});
  EXPECT_FALSE(view.showingCamera());
  EXPECT_TRUE(view.showingPages());
  EXPECT_EQ(view.pages(), std::vector<ScanPage>{first});

  // A camera answer after the screen went reaches nothing; the window goes with it.
  view.openCamera();
  // The callback is copied out so that it can be called after the view has gone. That last call
  // has no expectation of its own: it must simply return without reaching the destroyed view.
  auto late = s.pickers->cameraRequests.back();
  s.view.reset();
  EXPECT_EQ(s.pickers->cameraDismissals, 1);
  late({platform::CameraOutcome::Kind::taken,
        platform::CameraPicture{platform::Image{2, 2, std::vector<std::uint8_t>(16, 0)}, 1}, ""});
}

TEST(CameraView, PhotosThatAreNotPicturesAreSkippedAndTheOthersCopiedUnchanged) {
  ScanScreen s;
  auto& view = s.open();
  auto one = s.jpeg(s.root / "Pictures/one.jpg", 40, 30);
  auto two = s.root / "Pictures/notes.jpg";
  chorvale::testing::writeFile(two, "not a picture");
  auto three = s.jpeg(s.root / "Pictures/three.jpg", 30, 40);
  auto big = s.root / "Pictures/big.jpg";
  {
    // Sparse: above the cap without taking the disk.
    std::ofstream out(big);
    // Seeks to offset 209715201 and writes one byte, so the file is 209715202 bytes long, two more
    // than 200 MiB.
    out.seekp((std::streamoff{200} << 20) + 1);
    out.put('x');
  }
  view.choosePhotos();
  ASSERT_EQ(s.pickers->photoRequests.size(), 1u);
  // Five answers, of which the text file, the folder itself and the oversized file must drop out,
  // leaving the first and the last in the order they were picked.
  s.pickers->photoRequests[0]({one, two, s.root / "Pictures", big, three});
  EXPECT_TRUE(view.loadingPhotos());
  EXPECT_EQ(view.photoButtonTitle(), "Loading photos\u2026");
  s.loadAll();
  EXPECT_FALSE(view.loadingPhotos());
  EXPECT_EQ(view.photoButtonTitle(), "Choose photos");
  ASSERT_EQ(view.pages().size(), 2u);
  EXPECT_TRUE(view.showingPages());
  std::vector<fs::path> originals{one, three};
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& file = view.pages()[i].source.file;
    EXPECT_EQ(file.parent_path(), s.scanPages());
    // Copied photos end in `.photo` whatever the original was called, while camera shots end in
    // `.jpg`. The stem must be a UUID, so the original's name does not survive.
    EXPECT_EQ(file.extension(), ".photo");
    EXPECT_TRUE(platform::Uuid::parse(file.stem().string()));
    EXPECT_EQ(platform::readWholeFile(file), platform::readWholeFile(originals[i]));
  }
  // Nothing else was left in the folder, and the originals are all there.
  EXPECT_EQ(CaptureFixture::names(s.scanPages()).size(), 2u);
  for (const auto& f : {one, two, three, big}) EXPECT_TRUE(fs::exists(f));
}

TEST(CameraView, ABlankTitleAddsAScanTitledPieceWithThePagesInOrder) {
  ScanScreen s;
  auto& view = s.open();
  // Matches a title such as "Scan Mar 1, 2026 at 9:05 AM". The `\s` stands for a single char, so a
  // space encoded in several bytes before AM or PM would not match.
  EXPECT_TRUE(std::regex_match(view.pieceTitle(),
                               std::regex("Scan [A-Z][a-z]{2} [0-9]{1,2}, [0-9]{4} at [0-9]{1,2}:[0-9]{2}\\s[AP]M")))
      << view.pieceTitle();
  // At 300 pixels to the inch and 72 points to the inch, 400 by 300 pixels becomes 96 by 72
  // points. The 600 by 300 photo below becomes 144 by 72.
  s.shoot(400, 300);
  s.shoot(300, 400);
  auto photo = s.jpeg(s.root / "Pictures/p.jpg", 600, 300);
  view.loadPhotos({photo});
  s.loadAll();
  ASSERT_EQ(view.pages().size(), 3u);
  // Copied first, because a successful add empties the view's own list.
  auto pages = view.pages();
  view.addToLibrary(pages, "  \n");
  EXPECT_EQ(s.closes, 1);
  EXPECT_FALSE(view.showingPages());
  EXPECT_TRUE(view.pages().empty());
  ASSERT_EQ(s.store->items().size(), 1u);
  const auto& item = s.store->items()[0];
  EXPECT_TRUE(std::regex_match(item.title, std::regex("Scan .* at .*"))) << item.title;
  EXPECT_EQ(item.fileName, item.title + ".pdf");
  // 300 pixels to the inch.
  EXPECT_EQ(s.pdfPageSizes(s.catalog() / item.fileName),
            (std::vector<std::pair<double, double>>{{96, 72}, {72, 96}, {144, 72}}));
  EXPECT_TRUE(CaptureFixture::names(s.scanPages()).empty());
  EXPECT_TRUE(fs::exists(photo));
  // The run is already entered here, before `settle`. The request to the service is counted after
  // the queued work has run.
  EXPECT_TRUE(s.store->runs().count(item.id));
  s.settle();
  ASSERT_EQ(s.service->requests.size(), 1u);
}

TEST(CameraView, AFailedAddKeepsEverythingAndWorksOnceThePageIsRemoved) {
  ScanScreen s;
  auto& view = s.open();
  s.shoot(400, 300);
  // The page in the middle names a file that was never written, so the add fails with a good page
  // on either side of it.
  view.setPages({view.pages()[0], ScanPage(Source::image(s.scanPages() / "gone.jpg"))});
  s.shoot(300, 400);
  auto pages = view.pages();
  auto before = CaptureFixture::names(s.catalog());
  view.addToLibrary(pages, "Ave");
  EXPECT_EQ(view.failure(), "The pages could not be saved. Try again, or remove a page that will not open.");
  EXPECT_EQ(s.closes, 0);
  EXPECT_EQ(view.pages(), pages);
  EXPECT_TRUE(view.showingPages());
  EXPECT_TRUE(s.store->items().empty());
  EXPECT_EQ(CaptureFixture::names(s.catalog()), before);
  EXPECT_EQ(CaptureFixture::names(s.scanPages()).size(), 2u);

  view.clearFailure();
  EXPECT_FALSE(view.failure());
  // Leaves out index 1, the page without a file. The two remaining pages must keep their order: 96
  // by 72, then 72 by 96.
  view.addToLibrary({pages[0], pages[2]}, "Ave");
  EXPECT_EQ(s.closes, 1);
  ASSERT_EQ(s.store->items().size(), 1u);
  EXPECT_EQ(s.store->items()[0].fileName, "Ave.pdf");
  EXPECT_EQ(s.pdfPageSizes(s.catalog() / "Ave.pdf"), (std::vector<std::pair<double, double>>{{96, 72}, {72, 96}}));
}

TEST(CameraView, ClosingWhilePhotosLoadLeavesNoFiles) {
  ScanScreen s;
  auto& view = s.open();
  auto one = s.jpeg(s.root / "Pictures/one.jpg", 40, 30);
  auto two = s.jpeg(s.root / "Pictures/two.jpg", 40, 30);
  view.loadPhotos({one, two});
  // The first photo is copied, then the screen goes before the copy comes back.
  auto job = std::move(s.fileJobs.front());
  // Drops the moved-from entry along with anything else queued, so the later `loadAll` cannot call
  // an emptied function.
  s.fileJobs.clear();
  job();
  EXPECT_EQ(CaptureFixture::names(s.scanPages()).size(), 1u);
  s.view.reset();
  // Delivers the finished copy's result after the view has gone. The copied file must be deleted
  // even then.
  s.loadAll();
  EXPECT_TRUE(CaptureFixture::names(s.scanPages()).empty());
  EXPECT_TRUE(s.fileJobs.empty());
  EXPECT_TRUE(fs::exists(one));
  EXPECT_TRUE(fs::exists(two));
}

TEST(CameraView, CancellingDeletesTheScreensPageFilesAndNothingElse) {
  ScanScreen s;
  auto& view = s.open();
  s.shoot(40, 30);
  auto photo = s.jpeg(s.root / "Pictures/one.jpg", 40, 30);
  view.loadPhotos({photo});
  s.loadAll();
  auto elsewhere = s.jpeg(s.root / "Catalog/kept.jpg", 40, 30);
  auto pages = view.pages();
  pages.emplace_back(Source::image(elsewhere));
  pages.emplace_back(Source::pdfPage(s.root / "Catalog/a.pdf", 0));
  view.setPages(pages);
  // The shot and the photo copy are the two files here. The other two pages refer to files outside
  // the scan folder, which `discardPages` must leave alone.
  ASSERT_EQ(CaptureFixture::names(s.scanPages()).size(), 2u);
  auto title = view.pieceTitle();
  view.discardPages();
  EXPECT_TRUE(CaptureFixture::names(s.scanPages()).empty());
  EXPECT_TRUE(fs::exists(photo));
  EXPECT_TRUE(fs::exists(elsewhere));
  EXPECT_TRUE(view.pages().empty());
  EXPECT_FALSE(view.showingPages());
  // Discarding does not close the screen by itself.
  EXPECT_EQ(s.closes, 0);
  EXPECT_TRUE(s.store->items().empty());
}

}  // namespace
}  // namespace chorvale::capture
