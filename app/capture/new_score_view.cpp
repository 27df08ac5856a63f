/*
 * Edits a page list that belongs to the caller: dragOver, move and remove each copy the list,
 * change the copy and write it back through setPages, which then notifies listeners and asks for
 * missing pictures. Pictures come from a chain of steps, each decoding one page in the background
 * and posting to the main actor, where the result is stored and the next step starts. The view's
 * own state is touched on the main actor only, with alive_ telling late callbacks whether the view
 * still exists.
 */
#include "capture/new_score_view.hpp"

#include <algorithm>
#include <thread>
#include <utility>

namespace chorvale::capture {

using platform::Uuid;

void HeldPage::letGo(platform::Executor& mainActor) {
  // Emptying onLetGo_ first makes a second call do nothing. The callback is posted, not run inside
  // this call.
  if (auto f = std::exchange(onLetGo_, nullptr)) mainActor.post(std::move(f));
}

void PageDrop::dropEntered() const {
  if (view && target) view->dragOver(*target);
}

bool PageDrop::performDrop() const {
  // The order was already changed by dragOver as the page passed over its targets, so only the
  // drag mark is cleared.
  if (view) view->setDragging(std::nullopt);
  return true;
}

// title is declared before environment_, so it is copied from the argument before the argument is
// moved away.
NewPieceView::NewPieceView(Environment environment)
    : title(environment.title), environment_(std::move(environment)), alive_(std::make_shared<NewPieceView*>(this)) {}

NewPieceView::~NewPieceView() { *alive_ = nullptr; }

std::string NewPieceView::hint() const { return pages().size() < 2 ? kHintOnePage : kHintDrag; }

std::string NewPieceView::confirmLabel() const {
  auto count = pages().size();
  // One page gives "Join"; three give "Join · 3 pages".
  if (count == 1) return environment_.confirmTitle;
  return environment_.confirmTitle + " \u00B7 " + std::to_string(count) + " pages";
}

std::string NewPieceView::removeLabel(std::size_t n) { return "Remove page " + std::to_string(n); }

void NewPieceView::setDragging(std::optional<Uuid> id) {
  // An unchanged value stops here, so clearing a drag that has already ended does not notify
  // listeners again.
  if (dragging_ == id) return;
  dragging_ = id;
  changed_.call();
}

double NewPieceView::opacity(const ScanPage& page) const { return dragging_ == page.id ? 0.35 : 1.0; }

std::shared_ptr<HeldPage> NewPieceView::dragItem(const ScanPage& page) {
  setDragging(page.id);
  std::weak_ptr<NewPieceView*> alive = alive_;
  return std::make_shared<HeldPage>(page.id.text(), [alive] {
    if (auto view = alive.lock(); view && *view) (*view)->setDragging(std::nullopt);
  });
}

void NewPieceView::dragOver(const Uuid& target) {
  if (!dragging_ || *dragging_ == target) return;
  auto list = pages();
  auto at = [&](const Uuid& id) {
    return std::find_if(list.begin(), list.end(), [&](const ScanPage& p) { return p.id == id; });
  };
  auto from = at(*dragging_);
  auto to = at(target);
  if (from == list.end() || to == list.end()) return;
  // The index is taken before the erase and used after it. In A B C D, dragging A over C gives B C
  // A D, and dragging D over B gives A D B C. It is at most the shortened list's size, so the
  // insert stays in range.
  auto toIndex = to - list.begin();
  ScanPage moved = *from;
  list.erase(from);
  list.insert(list.begin() + toIndex, std::move(moved));
  setPages(std::move(list));
}

void NewPieceView::move(const ScanPage& page, int by) {
  auto list = pages();
  auto it = std::find(list.begin(), list.end(), page);
  if (it == list.end()) return;
  auto j = (it - list.begin()) + by;
  // Moving the first page by -1 gives j = -1, and moving the last by 1 gives the list's size; both
  // leave the order alone.
  if (j < 0 || j >= static_cast<std::ptrdiff_t>(list.size())) return;
  std::iter_swap(it, list.begin() + j);
  setPages(std::move(list));
}

void NewPieceView::remove(const ScanPage& page) {
  auto list = pages();
  auto before = list.size();
  std::erase_if(list, [&](const ScanPage& p) { return p.id == page.id; });
  // Writes back only when a page went. The picture and the attempted_ entry stay, so a page put
  // back under the same id is not decoded again.
  if (list.size() != before) setPages(std::move(list));
}

void NewPieceView::setPages(std::vector<ScanPage> pages) {
  environment_.pages.set(std::move(pages));
  changed_.call();
  loadThumbnails();
}

void NewPieceView::pagesChanged() {
  changed_.call();
  loadThumbnails();
}

void NewPieceView::loadThumbnails() {
  if (!environment_.thumbnail) return;
  // One walk at a time: a change during a walk is picked up by a new walk
  // once it ends, so no page is decoded twice.
  if (walking_) {
    // The running walk holds its own copy of the list, so pages added since are reached only by
    // the next walk.
    walkAgain_ = true;
    return;
  }
  walking_ = true;
  walk(pages(), 0);
}

void NewPieceView::walk(std::vector<ScanPage> list, std::size_t next) {
  // A page is asked for once: one whose picture cannot be made keeps its
  // placeholder rather than being decoded again on every change.
  while (next < list.size() && attempted_.count(list[next].id)) ++next;
  if (next >= list.size()) {
    walking_ = false;
    // walking_ is cleared first, or loadThumbnails would merely set walkAgain_ again and no new
    // walk would start.
    if (std::exchange(walkAgain_, false)) loadThumbnails();
    return;
  }
  std::weak_ptr<NewPieceView*> alive = alive_;
  auto actor = environment_.mainActor;
  auto page = list[next];
  // Marked before the work starts, so a failed decode counts as an attempt too.
  attempted_.insert(page.id);
  // The work carries copies of everything it needs and never reads the view, which may be gone
  // while the decode runs.
  inBackground([alive, actor, page, thumbnail = environment_.thumbnail, list = std::move(list), next]() mutable {
    auto picture = thumbnail(page);
    actor->post([alive, page, picture = std::move(picture), list = std::move(list), next]() mutable {
      // A late picture for a view that went is dropped.
      auto view = alive.lock();
      if (!view || !*view) return;
      auto& self = **view;
      if (picture) {
        self.thumbnails_[page.id] = std::move(*picture);
        self.changed_.call();
      }
      // The walk goes on even without a picture, so one unreadable page does not hold up those
      // after it.
      self.walk(std::move(list), next + 1);
    });
  });
}

void NewPieceView::inBackground(std::function<void()> work) {
  if (environment_.background)
    environment_.background(std::move(work));
  else
    std::thread(std::move(work)).detach();
}

void NewPieceView::confirm() {
  if (!confirmEnabled() || !environment_.onConfirm) return;
  environment_.onConfirm(pages(), title);
}

void NewPieceView::cancel() {
  if (environment_.onCancel) environment_.onCancel();
}

void NewPieceView::scanMore() {
  if (environment_.onScanMore) environment_.onScanMore();
}

}  // namespace chorvale::capture
