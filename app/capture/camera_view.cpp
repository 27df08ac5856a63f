/*
 * Gathers page files from the camera and from picked photos into one list, then hands that list to
 * the catalogue as a piece or deletes it. Picked photos are copied one after another on a
 * background runner, and each result is posted back to the main actor, where the list and the
 * flags change. Both sources end in addPages, which also clears the camera flag. Answers that come
 * late hold alive_ weakly and test the pointer inside it before touching the screen. Listeners
 * hear of a change through changed_ and read the new state from the getters.
 */
#include "capture/camera_view.hpp"

#include <system_error>
#include <thread>
#include <utility>

#include "platform/files.hpp"
#include "platform/log.hpp"

namespace chorvale::capture {
namespace fs = std::filesystem;

namespace {

// The picked file's bytes copied unchanged into `folder` under a fresh
// name; nothing for a file that is too large, not a regular file, not a
// picture or cannot be copied. The original is only read.
std::optional<fs::path> copyPhoto(const fs::path& file, const fs::path& folder, const platform::ImageService& images) {
  std::string why;
  auto bytes = platform::readWholeFile(file, CameraView::kMaxPhotoBytes, &why);
  if (!bytes) {
    platform::log("[scan] " + file.filename().string() + ": photo skipped: " + why);
    return std::nullopt;
  }
  // A random name keeps two picked files with the same name, from different folders, from
  // overwriting each other.
  auto copy = folder / (platform::Uuid::random().text() + ".photo");
  try {
    platform::writeFileAtomically(copy, *bytes);
  } catch (const platform::FileWriteError& e) {
    platform::log(std::string("[scan] photo not copied: ") + e.what());
    return std::nullopt;
  }
  // The copy holds exactly the bytes read, so it is what is tested.
  if (!images.isImage(copy)) {
    std::error_code ec;
    fs::remove(copy, ec);
    return std::nullopt;
  }
  return copy;
}

}  // namespace

// One run of photo loading, handed from step to step. `next` is the index of the file to take
// next; `pages` collects the copies so the screen's list changes once, at the end.
struct CameraView::PhotoLoad {
  std::vector<fs::path> picked;
  std::size_t next = 0;
  std::vector<ScanPage> pages;
};

CameraView::CameraView(Environment environment)
    : environment_(std::move(environment)), alive_(std::make_shared<CameraView*>(this)) {
  cameraAvailable_ = environment_.camera && environment_.camera->isAvailable();
  pieceTitle_ = catalogue::CatalogStore::scanTitle(now());
}

// The pointer is cleared before the camera is dismissed, so an answer given during dismiss()
// already finds no screen.
CameraView::~CameraView() {
  *alive_ = nullptr;
  // The camera window goes with its screen.
  if (showingCamera_ && environment_.camera) environment_.camera->dismiss();
}

fs::path CameraView::pagesFolder() const {
  if (!environment_.scanPagesFolder) return ScanPage::folder();
  std::error_code ec;
  fs::create_directories(*environment_.scanPagesFolder, ec);
  return *environment_.scanPagesFolder;
}

catalogue::Date CameraView::now() const {
  return environment_.now ? environment_.now() : std::chrono::system_clock::now();
}

void CameraView::inBackground(std::function<void()> work) {
  // The work may outlive the screen, so it must own everything it uses and not capture `this`.
  if (environment_.background)
    environment_.background(std::move(work));
  else
    std::thread(std::move(work)).detach();
}

NewPieceView::Environment CameraView::newPieceSetup() {
  std::weak_ptr<CameraView*> alive = alive_;
  auto with = [alive](auto f) { return whileThere(alive, f); };
  NewPieceView::Environment e;
  e.navigationTitle = kPiecesTitle;
  e.confirmTitle = kConfirmTitle;
  if (cameraAvailable_) e.onScanMore = with([](CameraView& v) { v.openCamera(); });
  e.onConfirm =
      with([](CameraView& v, std::vector<ScanPage> pages, std::string title) { v.addToLibrary(pages, title); });
  e.onCancel = with([](CameraView& v) { v.discardPages(); });
  e.pages = {[this]() -> const std::vector<ScanPage>& { return pages_; },
             with([](CameraView& v, std::vector<ScanPage> pages) { v.setPages(std::move(pages)); })};
  e.title = pieceTitle_;
  return e;
}

// An empty list is taken as it is and leaves showingPages_ alone: removing the last page does not
// close the view.
void CameraView::setPages(std::vector<ScanPage> pages) {
  pages_ = std::move(pages);
  changed_.call();
}

void CameraView::openCamera() {
  if (!cameraAvailable_ || showingCamera_) return;
  // Set before takePicture, because an answer given inside that call clears it again in addPages.
  showingCamera_ = true;
  changed_.call();
  std::weak_ptr<CameraView*> alive = alive_;
  environment_.camera->takePicture([alive](platform::CameraOutcome outcome) {
    // An answer after the screen went reaches nothing.
    auto view = alive.lock();
    if (!view || !*view) return;
    if (outcome.kind == platform::CameraOutcome::Kind::taken && outcome.picture) {
      (*view)->addCameraImage(*outcome.picture);
      return;
    }
    // A shot that failed or was given up still goes through addPages with no pages; otherwise
    // showingCamera_ would stay set and block the next openCamera.
    if (outcome.kind == platform::CameraOutcome::Kind::failed) platform::log("[scan] " + outcome.message);
    (*view)->addPages({});
  });
}

void CameraView::addCameraImage(const platform::CameraPicture& picture) {
  auto page = ScanPage::fromCamera(picture, *environment_.images, pagesFolder());
  std::vector<ScanPage> made;
  if (page) made.push_back(std::move(*page));
  addPages(std::move(made));
}

void CameraView::addPages(std::vector<ScanPage> pages) {
  showingCamera_ = false;
  if (!pages.empty()) {
    for (auto& p : pages) pages_.push_back(std::move(p));
    showingPages_ = true;
  }
  changed_.call();
}

void CameraView::choosePhotos() {
  if (loadingPhotos_ || !environment_.photoPicker) return;
  std::weak_ptr<CameraView*> alive = alive_;
  environment_.photoPicker->choosePhotos([alive](std::vector<fs::path> picked) {
    if (auto view = alive.lock(); view && *view) (*view)->loadPhotos(std::move(picked));
  });
}

void CameraView::loadPhotos(std::vector<fs::path> picked) {
  // Tested again here: the flag is not yet set while the chooser is open, so a second answer can
  // arrive during a load and is dropped.
  if (picked.empty() || loadingPhotos_) return;
  loadingPhotos_ = true;
  changed_.call();
  auto load = std::make_shared<PhotoLoad>();
  load->picked = std::move(picked);
  loadNext(std::move(load));
}

// Each call takes one file and comes back through the main actor for the next. With three picks of
// which the second is no picture, the fourth call finds next == 3 and adds two pages, in the order
// picked.
void CameraView::loadNext(std::shared_ptr<PhotoLoad> load) {
  if (load->next >= load->picked.size()) {
    loadingPhotos_ = false;
    addPages(std::move(load->pages));
    return;
  }
  auto file = load->picked[load->next++];
  std::weak_ptr<CameraView*> alive = alive_;
  auto actor = environment_.mainActor;
  // The folder and the image service are copied in here, on the main actor, so the background part
  // never reads the screen.
  inBackground([alive, actor, load, file, folder = pagesFolder(), images = environment_.images] {
    auto copy = copyPhoto(file, folder, *images);
    actor->post([alive, load, copy] {
      auto view = alive.lock();
      if (!view || !*view) {
        // The screen went: what this load wrote goes too, and it stops.
        std::error_code ec;
        for (const auto& page : load->pages) fs::remove(page.source.file, ec);
        if (copy) fs::remove(*copy, ec);
        return;
      }
      if (copy) load->pages.emplace_back(ScanPage::Source::image(*copy));
      (*view)->loadNext(load);
    });
  });
}

void CameraView::addToLibrary(const std::vector<ScanPage>& pages, const std::string& title) {
  auto run = environment_.store->addScannedPiece(pages, title);
  if (!run) {
    // The pages and the title stay as they are, so the user can try again.
    failure_ = kFailureMessage;
    changed_.call();
    return;
  }
  resetSession();
  close();
}

void CameraView::discardPages() {
  auto folder = pagesFolder();
  for (const auto& page : pages_) {
    if (page.source.kind != ScanPage::Source::Kind::image) continue;
    // Only the screen's own page files: never a file outside the folder.
    if (!platform::isBelow(page.source.file, folder)) continue;
    std::error_code ec;
    fs::remove(page.source.file, ec);
  }
  resetSession();
}

void CameraView::resetSession() {
  // The flag, the list and the title change together before the one announcement, so no listener
  // sees a half-reset session.
  showingPages_ = false;
  pages_.clear();
  pieceTitle_ = catalogue::CatalogStore::scanTitle(now());
  changed_.call();
}

void CameraView::clearFailure() {
  if (!failure_) return;
  failure_.reset();
  changed_.call();
}

// The owner may take the screen away inside this call: nothing follows it.
void CameraView::close() {
  // The function is copied first, because the call may destroy environment_ along with the screen.
  if (auto f = environment_.onClose) f();
}

}  // namespace chorvale::capture
