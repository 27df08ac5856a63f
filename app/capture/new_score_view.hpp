#pragma once
// The screen on which a new piece is named and its pages put in order
// before it is saved, as a plain model: the caller's page list edited in
// place, the labels that follow it, drag and drop, moves and removals, and
// the page pictures loaded one at a time. The widgets of capture/gtk draw
// it and pass the user's actions in. It writes no files.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "catalogue/scan_pages.hpp"
#include "platform/callback_list.hpp"
#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"
#include "platform/uuid.hpp"

namespace chorvale::capture {

// The caller's page list: read and written through, so that the caller's
// list is always the list on screen.
struct PagesBinding {
  std::function<const std::vector<ScanPage>&()> get;
  std::function<void(std::vector<ScanPage>)> set;
};

class NewPieceView;

// An action on a screen that runs only while the screen is there: `alive`
// holds the screen's address until the screen clears it as it goes.
template <class Screen, class F>
auto whileThere(std::weak_ptr<Screen*> alive, F f) {
  return [alive, f](auto&&... args) {
    if (auto screen = alive.lock(); screen && *screen) f(**screen, std::forward<decltype(args)>(args)...);
  };
}

// The item of one dragged page: the text of the page's id, and what runs
// once the drag is over, however it ends. The view it came from is held
// weakly, so a drag ending after the view went touches nothing.
class HeldPage {
 public:
  HeldPage(std::string text, std::function<void()> onLetGo) : text_(std::move(text)), onLetGo_(std::move(onLetGo)) {}
  const std::string& text() const { return text_; }
  // The drag is over: `onLetGo` runs once, on the main actor.
  void letGo(platform::Executor& mainActor);

 private:
  std::string text_;
  std::function<void()> onLetGo_;
};

// The drop delegate of one drop area: a page's cell (its id as target) or
// the whole scroll content (no target).
struct PageDrop {
  enum class Operation { move };
  std::optional<platform::Uuid> target;
  NewPieceView* view = nullptr;

  // The dragged page takes the target's place while it passes over it.
  void dropEntered() const;
  Operation dropUpdated() const { return Operation::move; }
  // Ends the drag; moves nothing.
  bool performDrop() const;
};

class NewPieceView {
 public:
  static constexpr int kThumbnailPixels = 360;
  static constexpr const char* kHintOnePage = "One page so far";
  static constexpr const char* kHintDrag = "Hold a page and drag it to move it";
  static constexpr const char* kTitleCaption = "TITLE";
  static constexpr const char* kTitlePlaceholder = "Title";
  static constexpr const char* kScanMore = "Scan more";
  static constexpr const char* kCancel = "Cancel";
  static constexpr const char* kMoveEarlier = "Move earlier";
  static constexpr const char* kMoveLater = "Move later";

  // The page's picture, computed off the main actor.
  using Thumbnailer = std::function<std::optional<platform::Image>(const ScanPage&)>;

  struct Environment {
    std::string navigationTitle;
    std::string confirmTitle;
    // The "Scan more" tile shows only with this.
    std::function<void()> onScanMore;
    std::function<void(std::vector<ScanPage>, std::string)> onConfirm;
    std::function<void()> onCancel;
    PagesBinding pages;
    std::string title;  // the title field's start value
    std::shared_ptr<platform::Executor> mainActor;
    // Runs the picture work off the main actor; a thread of its own when empty.
    std::function<void(std::function<void()>)> background;
    Thumbnailer thumbnail;  // no pictures without it
  };

  explicit NewPieceView(Environment environment);
  ~NewPieceView();
  NewPieceView(const NewPieceView&) = delete;
  NewPieceView& operator=(const NewPieceView&) = delete;

  const std::string& navigationTitle() const { return environment_.navigationTitle; }
  const std::vector<ScanPage>& pages() const { return environment_.pages.get(); }
  bool showsScanMore() const { return static_cast<bool>(environment_.onScanMore); }
  std::string hint() const;
  // "Add to library" for one page, else "Add to library · 3 pages".
  std::string confirmLabel() const;
  bool confirmEnabled() const { return !pages().empty(); }
  // "Remove page 2": the remove button's label for page number `n`.
  static std::string removeLabel(std::size_t n);

  std::string title;
  const std::map<platform::Uuid, platform::Image>& thumbnails() const { return thumbnails_; }
  const std::optional<platform::Uuid>& dragging() const { return dragging_; }
  void setDragging(std::optional<platform::Uuid> id);
  // 0.35 for the page being dragged, else 1.
  double opacity(const ScanPage& page) const;

  // A drag starts: the page is the one dragged until the item is let go.
  std::shared_ptr<HeldPage> dragItem(const ScanPage& page);
  // Swaps the page with its neighbour `by` places on; nothing past an end.
  void move(const ScanPage& page, int by);
  void remove(const ScanPage& page);
  // Pictures of the pages that have none, one at a time in list order.
  // Call when the view shows and whenever the list changes.
  void loadThumbnails();

  // The caller changed its list (pages appended): the view follows it.
  void pagesChanged();

  void confirm();
  void cancel();
  void scanMore();

  // The dragged page takes the place of `target`.
  void dragOver(const platform::Uuid& target);

  // The list, a picture or the dragged page changed.
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

 private:
  void setPages(std::vector<ScanPage> pages);
  void walk(std::vector<ScanPage> list, std::size_t next);
  void inBackground(std::function<void()> work);

  Environment environment_;
  std::map<platform::Uuid, platform::Image> thumbnails_;
  std::set<platform::Uuid> attempted_;
  std::optional<platform::Uuid> dragging_;
  bool walking_ = false;
  bool walkAgain_ = false;
  platform::CallbackList<> changed_;
  // Work coming back from other threads holds this weakly.
  std::shared_ptr<NewPieceView*> alive_;
};

}  // namespace chorvale::capture
