#pragma once
// A recognition's progress, from the job that reads a piece to the screens
// that show it: the updates a job sends, the live run they are applied to,
// the progress derived from it, and the errors of a device recognition.

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "platform/callback_list.hpp"
#include "platform/uuid.hpp"
#include "recognition/recognition_run_enums.hpp"

namespace chorvale::recognition {

struct RecognitionUpdate {
  struct Preparing {
    int page = 0, total = 0;
  };
  struct Progress {
    int page = 0, total = 0, staff = 0, staffTotal = 0;
  };
  struct Cloud {
    bool sending = false;
    int total = 0;
    std::vector<int> read, reading;
  };
  std::variant<Preparing, Progress, Cloud> value;

  // The source's page count, which every case carries.
  int total() const;
};

struct RecognitionProgress {
  enum class Stage { preparing, reading, finishing, sending, cloud };
  using PageState = recognition::PageState;

  Stage stage = Stage::reading;
  int page = 0;
  int pageCount = 0;
  int staff = 0;
  int staffCount = 0;
  std::set<int> read;
  std::set<int> readingPages;

  bool operator==(const RecognitionProgress&) const = default;

  std::string caption() const;
  PageState state(int page) const;
};

// One running recognition, on the main actor.
class RecognitionRun {
 public:
  RecognitionRun(platform::Uuid id, std::string title) : id(id), title(std::move(title)) {}

  const platform::Uuid id;
  const std::string title;

  const std::optional<std::string>& score() const { return score_; }
  int revision() const { return revision_; }
  bool isLive() const { return isLive_; }
  int page() const { return page_; }
  int pageCount() const { return pageCount_; }
  int staff() const { return staff_; }
  int staffCount() const { return staffCount_; }
  bool isPreparing() const { return isPreparing_; }
  std::optional<RecognitionProgress::Stage> cloudStage() const { return cloudStage_; }
  const std::set<int>& cloudRead() const { return cloudRead_; }
  const std::set<int>& cloudReading() const { return cloudReading_; }
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }

  // Watchers of the published members hear of every change here.
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

  // Nothing once the run has ended; never changes the revision.
  void apply(const RecognitionUpdate& update);
  std::optional<RecognitionProgress> progress() const;
  void finish(std::string score);
  void end();
  void fail(std::string message);

 private:
  void ended();

  std::optional<std::string> score_;
  int revision_ = 0;
  bool isLive_ = true;
  int page_ = 0, pageCount_ = 0, staff_ = 0, staffCount_ = 0;
  bool isPreparing_ = false;
  std::optional<RecognitionProgress::Stage> cloudStage_;
  std::set<int> cloudRead_, cloudReading_;
  std::optional<std::string> errorMessage_;
  platform::CallbackList<> changed_;
};

// How a device recognition fails; what() is the text the user reads.
class RecognitionError : public std::runtime_error {
 public:
  enum class Case {
    native,
    notEnoughMemory,
    pageRenderFailed,
    modelsMissing,
    cannotOpenPDF,
    emptyPDF,
    cannotEncodeImage,
    fastModelsUnavailable
  };

  static RecognitionError native(std::string message);
  static RecognitionError notEnoughMemory(std::uint64_t budget, std::uint64_t needed);
  static RecognitionError pageRenderFailed(int page);
  static RecognitionError modelsMissing();
  static RecognitionError cannotOpenPDF();
  static RecognitionError emptyPDF();
  static RecognitionError cannotEncodeImage();
  static RecognitionError fastModelsUnavailable();

  Case kind() const { return kind_; }

 private:
  RecognitionError(Case kind, const std::string& text) : std::runtime_error(text), kind_(kind) {}
  Case kind_;
};

}  // namespace chorvale::recognition
