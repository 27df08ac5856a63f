/*
 * Turns ticked scans into one joined piece. Ticks are kept as ids in selected_, and the list and
 * the chosen scans are worked out from the store on each call. collectPages gathers the chosen
 * scans' pages into pages_, newPieceSetup lends that list to the new-piece view for editing, and
 * confirmJoin hands the edited pages to the store. State changes end in changed_, while a
 * successful join closes the screen instead.
 */
#include "capture/join_scans_view.hpp"

#include <algorithm>
#include <utility>

#include "platform/unicode_text.hpp"

namespace chorvale::capture {

using catalogue::ScoreItem;
using platform::Uuid;

JoinScansView::JoinScansView(Environment environment)
    : environment_(std::move(environment)), alive_(std::make_shared<JoinScansView*>(this)) {}

JoinScansView::~JoinScansView() { *alive_ = nullptr; }

NewPieceView::Environment JoinScansView::newPieceSetup() {
  std::weak_ptr<JoinScansView*> alive = alive_;
  auto with = [alive](auto f) { return whileThere(alive, f); };
  NewPieceView::Environment e;
  // Both titles are worked out once, here, so a view already set up keeps them if the chosen scans
  // change later.
  e.navigationTitle = piecesTitle();
  e.confirmTitle = kConfirmTitle;
  e.onConfirm =
      with([](JoinScansView& v, std::vector<ScanPage> pages, std::string title) { v.confirmJoin(pages, title); });
  e.onCancel = with([](JoinScansView& v) { v.hidePages(); });
  // Edits in the new-piece view come back through setPages, so pages_ stays the single copy of the
  // order and survives a failed join.
  e.pages = {[this]() -> const std::vector<ScanPage>& { return pages_; },
             with([](JoinScansView& v, std::vector<ScanPage> pages) { v.setPages(std::move(pages)); })};
  e.title = pieceTitle();
  return e;
}

std::vector<ScoreItem> JoinScansView::items() const {
  auto out = environment_.store->joinableItems();
  std::stable_sort(out.begin(), out.end(),
                   [](const ScoreItem& a, const ScoreItem& b) { return a.addedAt < b.addedAt; });
  return out;
}

std::vector<ScoreItem> JoinScansView::chosenScans() const {
  auto out = items();
  // Filtering the sorted list keeps its order: ticking the newest scan first still puts the oldest
  // scan's pages first.
  std::erase_if(out, [this](const ScoreItem& item) { return !isSelected(item.id); });
  return out;
}

std::string JoinScansView::navigationTitle() const {
  if (selected_.empty()) return kTitle;
  return std::to_string(selected_.size()) + " selected";
}

std::string JoinScansView::piecesTitle() const { return "Join " + std::to_string(chosenScans().size()) + " scans"; }

std::string JoinScansView::pieceTitle() const {
  auto chosen = chosenScans();
  if (!chosen.empty()) return chosen.front().title;
  return catalogue::CatalogStore::scanTitle(environment_.now ? environment_.now() : std::chrono::system_clock::now());
}

std::string JoinScansView::tickSymbol(const Uuid& id) const {
  return isSelected(id) ? "checkmark.circle.fill" : "circle";
}

void JoinScansView::selectStartingScan() {
  // Once per screen: a starting scan unticked by the user stays unticked.
  if (std::exchange(startingScanTaken_, true)) return;
  // A tick made before this call wins over the starting scan, and the one chance is used up all
  // the same.
  if (environment_.startingWith && selected_.empty()) {
    selected_.push_back(*environment_.startingWith);
    changed_.call();
  }
}

bool JoinScansView::isSelected(const Uuid& id) const {
  return std::find(selected_.begin(), selected_.end(), id) != selected_.end();
}

void JoinScansView::toggle(const Uuid& id) {
  auto it = std::find(selected_.begin(), selected_.end(), id);
  // An id is added only when absent, so selected_ holds no duplicates and erasing one entry
  // unticks the scan.
  if (it != selected_.end())
    selected_.erase(it);
  else
    selected_.push_back(id);
  changed_.call();
}

std::optional<std::filesystem::path> JoinScansView::previewURL(const ScoreItem& item) const {
  auto source = environment_.store->scanSource(item);
  if (!source) return std::nullopt;
  auto extension = source->extension().string();
  // Drops the leading dot: ".PDF" becomes "PDF", then "pdf", and gives no preview.
  if (!extension.empty()) extension.erase(0, 1);
  if (platform::text::lowercased(extension) == "pdf") return std::nullopt;
  return source;
}

std::vector<ScanPage> JoinScansView::pagesOfScan(const ScoreItem& item) const {
  auto source = environment_.store->scanSource(item);
  if (!source) return {};
  return ScanPage::pages(*source, *environment_.pdf);
}

void JoinScansView::collectPages() {
  std::vector<ScanPage> collected;
  for (const auto& scan : chosenScans())
    for (auto& page : pagesOfScan(scan)) collected.push_back(std::move(page));
  // With no pages at all, the screen stays as it is and listeners are not called.
  if (collected.empty()) return;
  pages_ = std::move(collected);
  showingPages_ = true;
  changed_.call();
}

void JoinScansView::setPages(std::vector<ScanPage> pages) {
  pages_ = std::move(pages);
  changed_.call();
}

void JoinScansView::confirmJoin(const std::vector<ScanPage>& pages, const std::string& title) {
  auto run = environment_.store->join(chosenScans(), pages, title);
  if (!run) {
    // The ticks, pages_ and showingPages_ are left alone, so the user can try again from the same
    // view.
    failure_ = true;
    changed_.call();
    return;
  }
  close();
}

void JoinScansView::hidePages() {
  showingPages_ = false;
  changed_.call();
}

void JoinScansView::clearFailure() {
  if (!std::exchange(failure_, false)) return;
  changed_.call();
}

// The owner may take the screen away inside this call: nothing follows it.
void JoinScansView::close() {
  // Calls a copy of onClose, so the callable outlives environment_ if the screen is destroyed
  // during the call.
  if (auto f = environment_.onClose) f();
}

}  // namespace chorvale::capture
