#pragma once
// The scan screen as a plain model: pages shot with the camera or picked
// from the user's photos, arranged in the new-piece view and added to the
// catalogue as one PDF piece whose reading starts at once. The widgets of
// capture/gtk draw it and pass the user's actions in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/new_score_view.hpp"
#include "catalogue/scan_pages.hpp"
#include "catalogue/catalog_store.hpp"
#include "platform/callback_list.hpp"
#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"
#include "platform/pickers.hpp"

namespace chorvale::capture {

class CameraView {
 public:
  static constexpr const char* kScreenName = "camera";
  static constexpr const char* kTitle = "Add music";
  static constexpr const char* kPiecesTitle = "New piece";
  static constexpr const char* kConfirmTitle = "Add to library";
  static constexpr const char* kDone = "Done";
  static constexpr const char* kLead = "A photographed piece becomes a score you can sing";
  static constexpr const char* kScanPages = "Scan pages";
  static constexpr const char* kCameraUnavailable = "Camera unavailable";
  static constexpr const char* kChoosePhotos = "Choose photos";
  static constexpr const char* kLoadingPhotos = "Loading photos\u2026";
  // The desktop has no Save button to point at.
  static constexpr const char* kFooter = "Shoot every page of one piece, then click Add to library";
  static constexpr const char* kFailureTitle = "Couldn\u2019t add the pages";
  static constexpr const char* kFailureMessage =
      "The pages could not be saved. Try again, or remove a page that will not open.";
  // A picked file above this is skipped like one that is not a picture.
  static constexpr std::uintmax_t kMaxPhotoBytes = std::uintmax_t{200} << 20;

  struct Environment {
    catalogue::CatalogStore* store = nullptr;  // required; outlives the screen
    std::function<void()> onClose;
    std::shared_ptr<platform::Camera> camera;            // none: no camera
    std::shared_ptr<platform::PhotoPicker> photoPicker;  // none: "Choose photos" does nothing
    std::shared_ptr<platform::ImageService> images;      // required
    std::shared_ptr<platform::Executor> mainActor;       // required
    // Runs file work off the main actor; a thread of its own when empty.
    std::function<void(std::function<void()>)> background;
    // Where page files are written; ScanPage::folder() when empty.
    std::optional<std::filesystem::path> scanPagesFolder;
    std::function<catalogue::Date()> now;  // the system clock when empty
  };

  explicit CameraView(Environment environment);
  ~CameraView();
  CameraView(const CameraView&) = delete;
  CameraView& operator=(const CameraView&) = delete;

  // Asked once, when the screen is made.
  bool cameraAvailable() const { return cameraAvailable_; }
  bool showingCamera() const { return showingCamera_; }
  bool loadingPhotos() const { return loadingPhotos_; }
  const std::vector<ScanPage>& pages() const { return pages_; }
  bool showingPages() const { return showingPages_; }
  const std::string& pieceTitle() const { return pieceTitle_; }
  const std::optional<std::string>& failure() const { return failure_; }
  std::string photoButtonTitle() const { return loadingPhotos_ ? kLoadingPhotos : kChoosePhotos; }

  // What the new-piece view is given each time it is pushed: its titles,
  // "Scan more" only with a camera, the confirm and cancel actions, the
  // page list and the current title. The view's picture loading is the
  // caller's to add. The actions hold the screen weakly.
  NewPieceView::Environment newPieceSetup();
  // The page list as the new-piece view edits it.
  void setPages(std::vector<ScanPage> pages);
  void openCamera();
  void addCameraImage(const platform::CameraPicture& picture);
  void addPages(std::vector<ScanPage> pages);
  // "Choose photos": the picker's answer goes to loadPhotos.
  void choosePhotos();
  // The picked files, in the chooser's order, become ".photo" pages; the
  // originals are only read.
  void loadPhotos(std::vector<std::filesystem::path> picked);
  void addToLibrary(const std::vector<ScanPage>& pages, const std::string& title);
  void discardPages();
  void resetSession();
  void clearFailure();
  void close();

  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

 private:
  struct PhotoLoad;
  std::filesystem::path pagesFolder() const;
  catalogue::Date now() const;
  void loadNext(std::shared_ptr<PhotoLoad> load);
  void inBackground(std::function<void()> work);

  Environment environment_;
  bool cameraAvailable_ = false;
  bool showingCamera_ = false;
  bool loadingPhotos_ = false;
  std::vector<ScanPage> pages_;
  bool showingPages_ = false;
  std::string pieceTitle_;
  std::optional<std::string> failure_;
  platform::CallbackList<> changed_;
  // Answers that come back later (the camera, the chooser, photo loading)
  // hold this weakly and find the screen gone.
  std::shared_ptr<CameraView*> alive_;
};

}  // namespace chorvale::capture
