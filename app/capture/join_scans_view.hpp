#pragma once
// The join screen as a plain model: scans of the catalogue ticked in a list,
// their pages gathered into the new-piece view, and the catalogue's join of
// them into one new piece. The list and the chosen scans are read from the
// catalogue's joinable pieces each time, so a piece that leaves the
// catalogue while the screen shows drops out of both.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/new_score_view.hpp"
#include "catalogue/scan_pages.hpp"
#include "catalogue/catalog_store.hpp"
#include "platform/callback_list.hpp"
#include "platform/pdf_service.hpp"
#include "platform/uuid.hpp"

namespace chorvale::capture {

class JoinScansView {
 public:
  static constexpr const char* kTitle = "Join pages";
  static constexpr const char* kCancel = "Cancel";
  static constexpr const char* kJoinButton = "Join into one piece";
  static constexpr const char* kConfirmTitle = "Join";
  static constexpr const char* kFailureTitle = "Couldn\u2019t join the scans";
  static constexpr const char* kFailureMessage =
      "Nothing was changed. Try again, or leave out a scan that will not open.";

  struct Environment {
    std::optional<platform::Uuid> startingWith;
    std::function<void()> onClose;
    catalogue::CatalogStore* store = nullptr;   // required; outlives the screen
    std::shared_ptr<platform::PdfService> pdf;  // required
    std::function<catalogue::Date()> now;       // the system clock when empty
  };

  explicit JoinScansView(Environment environment);
  ~JoinScansView();
  JoinScansView(const JoinScansView&) = delete;
  JoinScansView& operator=(const JoinScansView&) = delete;

  const std::vector<platform::Uuid>& selected() const { return selected_; }
  const std::vector<ScanPage>& pages() const { return pages_; }
  bool showingPages() const { return showingPages_; }
  bool failure() const { return failure_; }

  // The joinable scans, oldest first (the catalogue's order among equals).
  std::vector<catalogue::ScoreItem> items() const;
  // Those of them that are ticked, in the list's order.
  std::vector<catalogue::ScoreItem> chosenScans() const;
  // "Join pages", or "2 selected".
  std::string navigationTitle() const;
  bool joinEnabled() const { return selected_.size() >= 2; }
  // What the new-piece view is given: "Join 3 scans", and its title field's
  // start value.
  std::string piecesTitle() const;
  std::string pieceTitle() const;
  // "checkmark.circle.fill" or "circle".
  std::string tickSymbol(const platform::Uuid& id) const;

  // What the new-piece view is given when it is pushed: "Join 3 scans",
  // "Join", no "Scan more", the confirm and cancel actions, the page list
  // and the title of the first chosen scan. The view's picture loading is
  // the caller's to add. The actions hold the screen weakly.
  NewPieceView::Environment newPieceSetup();

  void selectStartingScan();
  bool isSelected(const platform::Uuid& id) const;
  void toggle(const platform::Uuid& id);
  std::optional<std::filesystem::path> previewURL(const catalogue::ScoreItem& item) const;
  std::vector<ScanPage> pagesOfScan(const catalogue::ScoreItem& item) const;
  void collectPages();
  void setPages(std::vector<ScanPage> pages);
  void confirmJoin(const std::vector<ScanPage>& pages, const std::string& title);
  // The new-piece view's cancel: the selection stays.
  void hidePages();
  void clearFailure();
  void close();

  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

 private:
  Environment environment_;
  std::vector<platform::Uuid> selected_;
  std::vector<ScanPage> pages_;
  bool showingPages_ = false;
  bool failure_ = false;
  bool startingScanTaken_ = false;
  platform::CallbackList<> changed_;
  std::shared_ptr<JoinScansView*> alive_;
};

}  // namespace chorvale::capture
