/*
 * Works out what the reading screen shows from the latest progress report, and when it closes. The
 * page, step and label functions are pure readings of that report, with defaults for when there is
 * none. The closer watches the piece's state in the list, and the picture loader decodes in the
 * background and applies the result on the main actor if it is still wanted. The blank page and
 * the sweep are plain geometry, computed from sizes and time.
 */
#include "library/reading_view.hpp"

#include <algorithm>
#include <cmath>

#include "recognition/page_render.hpp"

namespace chorvale::recognition {

namespace {

using Stage = RecognitionProgress::Stage;

std::string of(int a, int b) { return std::to_string(a) + " of " + std::to_string(b); }

}  // namespace

// While page 5 is being prepared page 4 is shown, and for page 1 the lower bound keeps it at 1.
// Finishing stays on the last page.
int ReadingView::shownPage() const {
  if (!progress) return 1;
  switch (progress->stage) {
    case Stage::preparing:
      return std::max(progress->page - 1, 1);
    case Stage::reading:
      return progress->page;
    case Stage::finishing:
      return progress->pageCount;
    case Stage::sending:
      return 1;
    case Stage::cloud:
      break;
  }
  return std::max(progress->page, 1);
}

int ReadingView::currentStep() const {
  if (!progress) return 1;
  switch (progress->stage) {
    case Stage::preparing:
      return 1;
    case Stage::finishing:
      return 3;
    case Stage::reading:
    case Stage::sending:
    case Stage::cloud:
      break;
  }
  return 2;
}

std::array<ReadingView::Step, 3> ReadingView::steps() const {
  std::array<Step, 3> steps{Step{1, "Getting pages ready", {}, {}}, Step{2, "Reading the notes", {}, {}},
                            Step{3, "Putting the pieces together", {}, {}}};
  int current = currentStep();
  // Steps before the current one are done and later ones wait: in stage reading the three are
  // done, reading, waiting. Without progress the first is reading and no step has a detail.
  for (auto& s : steps)
    s.state = s.number < current ? PageState::done : s.number == current ? PageState::reading : PageState::waiting;
  if (!progress) return steps;
  const auto& p = *progress;
  // Past preparing, the count is shown as full, such as "12 of 12", whatever page the report names
  // by then.
  steps[0].detail = p.stage == Stage::preparing ? of(p.page, p.pageCount) : of(p.pageCount, p.pageCount);
  switch (p.stage) {
    case Stage::reading: {
      auto detail = "page " + of(p.page, p.pageCount);
      if (p.staffCount > 0) detail += " \u00b7 staff " + of(p.staff, p.staffCount);
      steps[1].detail = detail;
      break;
    }
    case Stage::sending:
      steps[1].detail = "sending to the cloud";
      break;
    case Stage::cloud: {
      // The list of read pages is capped at the page count, so the text cannot say "13 of 12";
      // with none read the count is left out.
      int n = std::min(p.pageCount, static_cast<int>(p.read.size()));
      steps[1].detail = n > 0 ? "in the cloud \u00b7 " + of(n, p.pageCount) : std::string("in the cloud");
      break;
    }
    case Stage::preparing:
    case Stage::finishing:
      break;
  }
  return steps;
}

bool ReadingView::sweeps() const { return !progress || progress->stage != Stage::preparing; }

double ReadingView::pictureOpacity() const { return progress && progress->stage == Stage::preparing ? 0.55 : 1.0; }

std::string ReadingView::pictureLabel() const { return "Page " + std::to_string(shownPage()); }

std::filesystem::path ReadingView::pagePicture(const std::filesystem::path& workFolder, int page) {
  return workFolder / recognition::pagePictureName(page);
}

ReadingCloser::ReadingCloser(platform::Uuid id, const std::vector<catalogue::ScoreItem>& items,
                             std::function<void()> onClose)
    : id_(id), last_(stateIn(id, items)), onClose_(std::move(onClose)) {}

std::optional<catalogue::RecognitionState> ReadingCloser::stateIn(const platform::Uuid& id,
                                                                  const std::vector<catalogue::ScoreItem>& items) {
  for (const auto& item : items)
    if (item.id == id) return item.recognition;
  return std::nullopt;
}

// The state at construction is the starting point, so a piece that was already finished then does
// not close the screen. A change that leaves it pending is only remembered. closed_ is set before
// the callback, so a list change made inside it cannot close twice.
void ReadingCloser::itemsChanged(const std::vector<catalogue::ScoreItem>& items) {
  auto now = stateIn(id_, items);
  if (now == last_) return;
  last_ = now;
  if (closed_ || (now && now->state == catalogue::RecognitionState::Case::pending)) return;
  closed_ = true;
  if (onClose_) onClose_();
}

struct ReadingPicture::Shared {
  ReadingPicture* owner = nullptr;  // main actor; none once the picture is gone
  std::uint64_t generation = 0;
};

ReadingPicture::ReadingPicture(std::shared_ptr<platform::Executor> mainActor,
                               std::function<void(std::function<void()>)> background, Decode decode)
    : shared_(std::make_shared<Shared>()),
      mainActor_(std::move(mainActor)),
      background_(std::move(background)),
      decode_(std::move(decode)) {
  shared_->owner = this;
}

ReadingPicture::~ReadingPicture() { shared_->owner = nullptr; }

void ReadingPicture::show(int page, const std::filesystem::path& file) {
  // The generation test lets the very first call through even for page 0, the starting value of
  // shownPage_. A load that failed is not tried again while the same page is asked for.
  if (page == shownPage_ && shared_->generation > 0) return;  // that page's load has run or runs
  shownPage_ = page;
  auto generation = ++shared_->generation;  // an earlier load is cancelled
  // Checked after the generation is raised. With page 3 on show and page 4 loading, going back to
  // 3 keeps the picture and still drops the late page 4.
  if (picturePage_ == page && picture_) return;
  if (!background_ || !decode_ || !mainActor_) return;
  std::weak_ptr<Shared> weak = shared_;
  // The task takes copies of the decoder and the executor and touches no member, since the picture
  // may be gone while it runs.
  background_([weak, generation, page, file, decode = decode_, main = mainActor_] {
    auto image = decode(file);
    if (!image) return;  // the blank page or the earlier picture stays
    main->post([weak, generation, page, image = std::move(*image)]() mutable {
      auto shared = weak.lock();
      // Owner and generation are read here on the main actor, where show() changes them, and not
      // on the background thread.
      if (!shared || !shared->owner || shared->generation != generation) return;
      auto* self = shared->owner;
      self->picture_ = std::move(image);
      self->picturePage_ = page;
      // Called last, so listeners read the new picture together with its page number.
      self->changed_.call();
    });
  });
}

// For 500 by 1000: gap 8, staff 32, first top at 80, then one every 102, each from 40 to 460
// across. The eighth ends at 826; a ninth would end at 928, past the limit of 920. A height of 0
// gives no staves.
std::vector<BlankPage::Staff> BlankPage::staves(double width, double height) {
  double gap = std::max(0.008 * height, 2.0);
  double staff = 4 * gap;
  double y = 0.08 * height;
  double limit = 0.92 * height;
  double step = 0.07 * height + staff;
  std::vector<Staff> out;
  while (y + staff < limit) {
    out.push_back({y, gap, 0.08 * width, 0.92 * width});
    y += step;
  }
  return out;
}

double ReadingSweep::bandHeight(double areaHeight) { return std::max(0.14 * areaHeight, 24.0); }

// The cosine slows the band at both ends. For a height of 500 the band is 70 and the travel 430:
// at 1.6 s the offset is 215, at 3.2 s 430, at 4.8 s 215 again, and at 6.4 s it starts over. An
// area lower than the band gives no travel.
double ReadingSweep::offset(double areaHeight, double seconds, bool reduceMotion) {
  if (reduceMotion || seconds <= 0) return 0;
  double travel = std::max(areaHeight - bandHeight(areaHeight), 0.0);
  double phase = std::fmod(seconds, 2 * kSecondsEachWay) / kSecondsEachWay;  // 0..2
  double t = phase <= 1 ? phase : 2 - phase;
  double eased = 0.5 - 0.5 * std::cos(M_PI * t);
  return travel * eased;
}

}  // namespace chorvale::recognition
