/*
 * Folds the updates of a running job into one run's state and derives from it what the screens
 * show. apply() takes updates while the run is live and tells the watchers; progress() builds a
 * fresh snapshot, from which caption() and state() work without touching the run. The first of
 * finish(), end() or fail() closes the run, and whatever arrives later is ignored.
 */
#include "recognition/recognition_run.hpp"

#include <algorithm>

namespace chorvale::recognition {

int RecognitionUpdate::total() const {
  return std::visit([](const auto& u) { return u.total; }, value);
}

std::string RecognitionProgress::caption() const {
  auto n = [](int v) { return std::to_string(v); };
  switch (stage) {
    case Stage::preparing:
      return "Getting pages ready " + n(page) + " of " + n(pageCount);
    case Stage::reading: {
      auto text = "Reading page " + n(page) + " of " + n(pageCount);
      if (staffCount >= 1) text += " \u00b7 staff " + n(staff) + " of " + n(staffCount);
      return text;
    }
    case Stage::finishing:
      return "Finishing up";
    case Stage::sending:
      return "Sending to the cloud";
    case Stage::cloud: {
      // The count is held to pageCount and left out at zero: 2 read of 5 gives "2 of 5 pages",
      // none read gives "5 pages".
      int k = std::min(pageCount, static_cast<int>(read.size()));
      std::string text = "Reading in the cloud \u00b7 ";
      if (k >= 1) text += n(k) + " of ";
      return text + n(pageCount) + (pageCount == 1 ? " page" : " pages");
    }
  }
  return {};
}

RecognitionProgress::PageState RecognitionProgress::state(int n) const {
  switch (stage) {
    case Stage::preparing:
    case Stage::sending:
      return n <= 0 ? PageState::done : PageState::waiting;
    case Stage::reading: {
      // On page 3 of 5, d is 2, so pages 1 and 2 are done, 3 is being read, and 4 and 5 wait.
      int d = std::min(pageCount, page - 1);
      if (n <= d || n <= 0) return PageState::done;
      return n == page ? PageState::reading : PageState::waiting;
    }
    case Stage::finishing:
      return n <= pageCount ? PageState::done : PageState::waiting;
    case Stage::cloud:
      // Before the cloud names a page, the whole piece counts as being read.
      if (read.empty() && readingPages.empty()) return PageState::reading;
      if (read.count(n)) return PageState::done;
      if (readingPages.count(n)) return PageState::reading;
      return PageState::waiting;
  }
  return PageState::waiting;
}

void RecognitionRun::apply(const RecognitionUpdate& update) {
  if (!isLive_) return;
  if (const auto* p = std::get_if<RecognitionUpdate::Preparing>(&update.value)) {
    cloudStage_.reset();
    isPreparing_ = true;
    page_ = p->page;
    pageCount_ = p->total;
  } else if (const auto* p = std::get_if<RecognitionUpdate::Progress>(&update.value)) {
    cloudStage_.reset();
    isPreparing_ = false;
    // The staff counts belong to one page, so they are cleared before the maxima below; otherwise
    // a new page would inherit the last one's.
    if (p->page != page_) staff_ = staffCount_ = 0;
    page_ = p->page;
    pageCount_ = p->total;
    // Within a page the counts can only rise, so a late or zeroed report cannot move the display
    // back.
    staffCount_ = std::max(staffCount_, p->staffTotal);
    staff_ = std::max(staff_, p->staff);
  } else if (const auto* c = std::get_if<RecognitionUpdate::Cloud>(&update.value)) {
    isPreparing_ = false;
    cloudStage_ = c->sending ? RecognitionProgress::Stage::sending : RecognitionProgress::Stage::cloud;
    // Read pages accumulate over updates, while the pages being read are replaced each time; a
    // page already read cannot return to the second set.
    for (int r : c->read)
      if (r >= 1 && r <= c->total) cloudRead_.insert(r);
    cloudReading_.clear();
    for (int g : c->reading)
      if (g >= 1 && g <= c->total && !cloudRead_.count(g)) cloudReading_.insert(g);
    // The lowest page being read leads; without one it is the count read plus one, held to total:
    // 2 of 5 gives 3, 5 of 5 gives 5.
    if (!cloudReading_.empty())
      page_ = *cloudReading_.begin();
    else
      page_ = static_cast<int>(cloudRead_.size()) < c->total ? static_cast<int>(cloudRead_.size()) + 1 : c->total;
    pageCount_ = c->total;
  }
  changed_.call();
}

std::optional<RecognitionProgress> RecognitionRun::progress() const {
  if (pageCount_ < 1) return std::nullopt;
  RecognitionProgress p;
  p.pageCount = pageCount_;
  if (cloudStage_) {
    p.stage = *cloudStage_;
    p.page = page_;
    p.read = cloudRead_;
    p.readingPages = cloudReading_;
    return p;
  }
  if (isPreparing_) {
    p.stage = RecognitionProgress::Stage::preparing;
    p.page = page_;
    return p;
  }
  // Finishing is inferred, not reported: the last page with all its staffs read. Staff 0 of 0 does
  // not count, since a page that has just begun looks like that.
  bool finishing = page_ >= pageCount_ && staffCount_ >= 1 && staff_ >= staffCount_;
  p.stage = finishing ? RecognitionProgress::Stage::finishing : RecognitionProgress::Stage::reading;
  p.page = std::max(page_, 1);
  p.staff = staff_;
  p.staffCount = staffCount_;
  return p;
}

void RecognitionRun::ended() {
  // Cleared before the watchers are called, so one that ends the run again from its callback finds
  // it closed.
  isLive_ = false;
  ++revision_;
  changed_.call();
}

void RecognitionRun::finish(std::string score) {
  if (!isLive_) return;
  score_ = std::move(score);
  ended();
}

void RecognitionRun::end() {
  if (isLive_) ended();
}

void RecognitionRun::fail(std::string message) {
  if (!isLive_) return;
  errorMessage_ = std::move(message);
  ended();
}

RecognitionError RecognitionError::native(std::string message) { return {Case::native, message}; }
RecognitionError RecognitionError::notEnoughMemory(std::uint64_t budget, std::uint64_t needed) {
  return {Case::notEnoughMemory, "Not enough free memory to recognize a page: " + std::to_string(needed >> 20) +
                                     " MB needed, " + std::to_string(budget >> 20) +
                                     " MB available. Close other apps and try again."};
}
RecognitionError RecognitionError::pageRenderFailed(int page) {
  return {Case::pageRenderFailed, "Could not render page " + std::to_string(page) + "."};
}
RecognitionError RecognitionError::modelsMissing() {
  return {Case::modelsMissing, "Recognition models are missing from the app."};
}
RecognitionError RecognitionError::cannotOpenPDF() { return {Case::cannotOpenPDF, "Could not open the PDF."}; }
RecognitionError RecognitionError::emptyPDF() { return {Case::emptyPDF, "The PDF has no pages."}; }
RecognitionError RecognitionError::cannotEncodeImage() {
  return {Case::cannotEncodeImage, "Could not prepare the image."};
}
RecognitionError RecognitionError::fastModelsUnavailable() {
  return {Case::fastModelsUnavailable, "The Neural Engine is not available on this device."};
}

}  // namespace chorvale::recognition
