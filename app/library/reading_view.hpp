#pragma once
// The screen shown for a piece while it is read: which page it shows, the
// three steps with their states and details, when it closes by itself, the
// page picture it loads, and the blank page and the sweep it draws. The
// widgets of gtk/reading_view_widget.hpp only draw what these hold.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/score_item.hpp"
#include "platform/callback_list.hpp"
#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"
#include "recognition/recognition_run.hpp"

namespace chorvale::recognition {

struct ReadingView {
  using PageState = RecognitionProgress::PageState;

  static constexpr const char* kTitle = "Reading";
  static constexpr const char* kClose = "Close";
  static constexpr const char* kNote = "You can close this. Chorvale keeps reading.";
  static constexpr const char* kScreenName = "reading";
  static constexpr double kPageProportion = 0.72;  // width to height
  static constexpr int kThumbnailPixels = 1200;

  struct Step {
    int number = 0;
    std::string title;
    std::optional<std::string> detail;
    PageState state = PageState::waiting;
    bool operator==(const Step&) const = default;
  };

  // The run's live progress for the piece; none before any report.
  std::optional<RecognitionProgress> progress;

  int shownPage() const;
  // The stage's step: 1 getting pages ready, 2 reading, 3 putting together.
  int currentStep() const;
  std::array<Step, 3> steps() const;
  bool sweeps() const;               // the band sweeps over the picture card
  double pictureOpacity() const;     // 0.55 while pages are prepared
  std::string pictureLabel() const;  // "Page 3"

  // "page-007.png" in the piece's work folder.
  static std::filesystem::path pagePicture(const std::filesystem::path& workFolder, int page);
};

// Closes the screen when the piece stops being read: from the first change
// of its state on (not on appearing), any state but pending, or the piece
// gone from the list.
class ReadingCloser {
 public:
  ReadingCloser(platform::Uuid id, const std::vector<catalogue::ScoreItem>& items, std::function<void()> onClose);
  // Called with the list after every change of it.
  void itemsChanged(const std::vector<catalogue::ScoreItem>& items);

 private:
  static std::optional<catalogue::RecognitionState> stateIn(const platform::Uuid& id,
                                                            const std::vector<catalogue::ScoreItem>& items);
  platform::Uuid id_;
  std::optional<catalogue::RecognitionState> last_;
  std::function<void()> onClose_;
  bool closed_ = false;
};

// The page picture on show. Each shown page starts a load that decodes a
// thumbnail off the main actor and applies it there, unless a later page
// was asked for meanwhile: a late picture of an earlier page is dropped.
class ReadingPicture {
 public:
  using Decode = std::function<std::optional<platform::Image>(const std::filesystem::path&)>;
  ReadingPicture(std::shared_ptr<platform::Executor> mainActor, std::function<void(std::function<void()>)> background,
                 Decode decode);
  ~ReadingPicture();

  // Main actor. Whenever the shown page changes.
  void show(int page, const std::filesystem::path& file);
  const std::optional<platform::Image>& picture() const { return picture_; }
  int picturePage() const { return picturePage_; }
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<platform::Executor> mainActor_;
  std::function<void(std::function<void()>)> background_;
  Decode decode_;
  std::optional<platform::Image> picture_;
  int picturePage_ = 0;
  int shownPage_ = 0;
  platform::CallbackList<> changed_;
};

// The drawing of a page before its picture is there: five-line staves
// across the page.
struct BlankPage {
  struct Staff {
    double top = 0, gap = 0, left = 0, right = 0;
  };
  static std::vector<Staff> staves(double width, double height);
};

// The light band that travels down the picture card and back up.
struct ReadingSweep {
  static constexpr double kSecondsEachWay = 3.2;
  static double bandHeight(double areaHeight);
  // The band's offset from the top at `seconds` after it came on screen.
  static double offset(double areaHeight, double seconds, bool reduceMotion);
};

}  // namespace chorvale::recognition
