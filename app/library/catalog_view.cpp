/*
 * Drives the catalogue list and the page of one collection: it builds rows, menus and empty states
 * from the store, and sends the user's choices to the environment's actions, store and callbacks.
 * Opening a piece leads to a pushed collection, a player, a reading view or an alert, depending on
 * kind and then on recognition state. Menu actions and alert presses fetch the item again by its
 * id, because the copy they were given may be outdated by then. Many parts of the environment are
 * optional, and a missing one usually turns the request into a no-op.
 */
#include "library/catalog_view.hpp"

#include <algorithm>

#include "recognition/collection_filing.hpp"

namespace chorvale::library {

using catalogue::RecognitionState;
using catalogue::ScoreItem;
using catalogue::ScoreKind;
using recognition::CollectionFiling;

namespace {

// Only builds the path from the name the store gives; whether a file exists there is not checked
// here. Both views' rows use it.
std::optional<std::filesystem::path> previewOf(catalogue::CatalogStore& store, const ScoreItem& item) {
  if (item.kind == ScoreKind::collection) return std::nullopt;
  auto name = store.previewFileName(item);
  if (!name) return std::nullopt;
  return store.disk().catalogFolder() / *name;
}

}  // namespace

CatalogView::CatalogView(Environment environment) : environment_(std::move(environment)) {}

void CatalogView::push(const platform::Uuid& collection) {
  path_.push_back(collection);
  // The callback runs after the path has changed, so a listener that reads the path sees the new
  // one.
  if (onPathChange) onPathChange();
}

void CatalogView::back() {
  if (path_.empty()) return;
  path_.pop_back();
  if (onPathChange) onPathChange();
}

std::vector<ScoreItem> CatalogView::visibleItems() const {
  return environment_.store ? environment_.store->visibleItems(query, sort) : std::vector<ScoreItem>{};
}

// The query only chooses the wording once nothing is visible. It is compared untrimmed, so a query
// of one blank counts as a search and gives "No Results".
std::optional<CatalogView::EmptyState> CatalogView::emptyState() const {
  if (!visibleItems().empty()) return std::nullopt;
  if (query.empty())
    return EmptyState{"No Sheet Music", "music.note.list", "Click “+” to add sheet music (MusicXML, PDF or a photo)."};
  return EmptyState{"No Results", "magnifyingglass", "Try a different search."};
}

std::vector<CatalogView::SortEntry> CatalogView::sortEntries() {
  return {{catalogue::CatalogSort::newest, "Newest First", "arrow.down"},
          {catalogue::CatalogSort::oldest, "Oldest First", "arrow.up"}};
}

// Joining needs two pieces or more, the same threshold contextMenu() applies.
bool CatalogView::joinOffered() const { return environment_.store && environment_.store->joinableItems().size() >= 2; }

// Needs a store: unlike visibleItems(), it dereferences the pointer without a check. Progress
// stays unset when the store has no entry for the piece, and the number count is filled for
// collections only.
LibraryRow CatalogView::row(const ScoreItem& item) const {
  auto& store = *environment_.store;
  LibraryRow r;
  r.row.item = item;
  r.row.previewURL = previewOf(store, item);
  if (auto it = store.recognitionProgress().find(item.id); it != store.recognitionProgress().end())
    r.row.progress = it->second;
  if (item.kind == ScoreKind::collection) r.row.numberCount = static_cast<int>(store.members(item.id).size());
  r.exportAction = ExportAction::of(item, store.disk().catalogFolder());
  return r;
}

std::vector<MenuEntry> CatalogView::contextMenu(const ScoreItem& item) const {
  auto& store = *environment_.store;
  auto joinable = store.joinableItems();
  // Both conditions count: with A and B joinable, A's menu offers joining but C's does not; with A
  // alone joinable, not even A's does.
  bool mayJoin = joinable.size() >= 2 &&
                 std::any_of(joinable.begin(), joinable.end(), [&](const ScoreItem& j) { return j.id == item.id; });
  return row(item).menu(mayJoin, store.canRescan(item));
}

// Kind decides first: collections and MusicXML are finished within the first switch, so the
// recognition state matters for PDFs and pictures only.
void CatalogView::open(const ScoreItem& item) {
  switch (item.kind) {
    case ScoreKind::collection:
      return push(item.id);
    case ScoreKind::musicxml:
      if (!item.isPlayable()) return showAlert(CatalogAlert::notPlayable(item));
      if (environment_.actions) environment_.actions->openForSinging(item);
      return;
    case ScoreKind::pdf:
    case ScoreKind::image:
      break;
  }
  switch (item.recognition.state) {
    case RecognitionState::Case::pending:
    case RecognitionState::Case::done:
      if (environment_.presentReading) environment_.presentReading(item);
      return;
    case RecognitionState::Case::none:
      // The other device is considered only in the state none; a piece that failed shows its
      // failure even if readingOn is set.
      if (item.readingOn) return showAlert(CatalogAlert::readingElsewhere(item, *item.readingOn));
      return showAlert(CatalogAlert::offer(item));
    case RecognitionState::Case::failed:
      break;
  }
  showAlert(CatalogAlert::failure(item, item.recognition.message));
}

// The alert is remembered while it is on screen, and the handler forgets it again before it acts.
// A press arrives later as an index, so the handler holds its own copy of the buttons and only the
// id of the piece.
void CatalogView::showAlert(const CatalogAlert& alert) {
  if (!environment_.actions) return;
  alert_ = alert;
  auto id = alert.item.id;
  auto buttons = alert.buttons();
  environment_.actions->present(alert.alert(),
                                [this, alive = std::weak_ptr<bool>(alive_), id, buttons](std::size_t pressed) {
                                  // The view may be gone when the press arrives. This test has to
                                  // come before any use of a member, as the captured this pointer
                                  // would dangle otherwise.
                                  if (!alive.lock()) return;
                                  alert_.reset();
                                  // An index beyond the buttons closes the alert without an
                                  // effect. For an offer, 0 recognizes, 1 cancels and 2 ends here.
                                  if (pressed >= buttons.size()) return;
                                  auto item = environment_.actions->current(id);
                                  // The piece may have disappeared while the alert was open; then
                                  // nothing is left to act on.
                                  if (!item) return;
                                  switch (buttons[pressed].effect) {
                                    case CatalogAlert::Effect::recognize:
                                      environment_.store->recognize(*item, false);
                                      break;
                                    case CatalogAlert::Effect::shareFile:
                                      environment_.actions->exportFile(*item);
                                      break;
                                    case CatalogAlert::Effect::close:
                                      break;
                                  }
                                });
}

void CatalogView::explainExport(const ScoreItem& item) {
  // The qualification is needed: inside this member function the plain name would find the member
  // itself and not the free function. A piece being read yields no alert, so nothing is shown.
  if (auto alert = library::explainExport(item)) showAlert(*alert);
}

// Only the id of the given item is used; the actions work on the current item, or not at all if
// there is none.
void CatalogView::act(const ScoreItem& given, MenuEntry::Action action) {
  if (!environment_.actions) return;
  auto item = environment_.actions->current(given.id);
  if (!item) return;
  switch (action) {
    case MenuEntry::Action::play:
      if (item->isPlayable()) environment_.actions->play(*item);
      break;
    case MenuEntry::Action::rename:
      environment_.actions->beginRename(*item);
      break;
    case MenuEntry::Action::join:
      joinPages(item->id);
      break;
    case MenuEntry::Action::rescan:
      environment_.store->rescan(*item);
      break;
    case MenuEntry::Action::share:
      environment_.actions->exportFile(*item);
      break;
    case MenuEntry::Action::explain:
      explainExport(*item);
      break;
    case MenuEntry::Action::remove:
      environment_.actions->confirmDelete(*item);
      break;
  }
}

// Icons go through act(), so they get the same fresh lookup and the same handling as the menu
// entries.
void CatalogView::icon(const ScoreItem& item, CircleIcon::Action action) {
  switch (action) {
    case CircleIcon::Action::share:
      return act(item, MenuEntry::Action::share);
    case CircleIcon::Action::explain:
      return act(item, MenuEntry::Action::explain);
    case CircleIcon::Action::remove:
      return act(item, MenuEntry::Action::remove);
  }
}

// Opens the first piece only when the setting is present and true, and not over a player that is
// already shown.
void CatalogView::openFirstIfAsked() {
  if (!environment_.settings || !environment_.settings->boolean(kPlayerOpenFirstKey).value_or(false)) return;
  if (environment_.playerShown && environment_.playerShown()) return;
  if (!environment_.store || !environment_.actions) return;
  // The empty query ignores what is typed in the search field, while the chosen sort still decides
  // which piece comes first.
  auto items = environment_.store->visibleItems("", sort);
  if (!items.empty()) environment_.actions->openSitting(items.front());
}

void CatalogView::returnToList() {
  if (environment_.closePlayer) environment_.closePlayer();
  if (environment_.closeReading) environment_.closeReading();
  // Listeners are told only if the path really changes; at the top of the list there is no
  // callback.
  if (!path_.empty()) {
    path_.clear();
    if (onPathChange) onPathChange();
  }
}

void CatalogView::addMusic() {
  if (environment_.importer) environment_.importer->choose();
}

void CatalogView::camera() {
  if (environment_.presentCamera) environment_.presentCamera();
}

void CatalogView::joinPages(std::optional<platform::Uuid> startingWith) {
  if (environment_.presentJoin) environment_.presentJoin(startingWith);
}

// Only the id is kept. Each question looks the collection up again, so a renamed collection shows
// its new title and a removed one is noticed.
CollectionView::CollectionView(Environment environment, platform::Uuid collectionID)
    : environment_(std::move(environment)), id_(collectionID) {}

std::optional<ScoreItem> CollectionView::collection() const {
  if (!environment_.store) return std::nullopt;
  for (const auto& item : environment_.store->items())
    if (item.id == id_) return item;
  return std::nullopt;
}

std::string CollectionView::title() const {
  auto c = collection();
  return c ? c->title : "Collection";
}

std::vector<ScoreItem> CollectionView::numbers() const {
  // A found collection also proves that the store is set, which makes the next line's dereference
  // valid.
  if (!collection()) return {};
  return environment_.store->members(id_);
}

std::optional<std::string> CollectionView::failedPagesRow() const {
  auto c = collection();
  // Once the last number is gone, the notes about failed pages go too, even if the collection
  // still records some; barsOffRows() follows the same rule.
  if (!c || numbers().empty()) return std::nullopt;
  return CollectionFiling::failedPagesText(c->failedPages.value_or(std::vector<std::int64_t>{}));
}

std::vector<std::string> CollectionView::barsOffRows() const {
  auto c = collection();
  if (!c || numbers().empty()) return {};
  return CollectionFiling::barsOffLines(
      c->barNumberDisagreements.value_or(std::vector<recognition::BarNumberDisagreement>{}));
}

CatalogView::EmptyState CollectionView::placeholder() {
  return {"No Numbers", "folder", "Every piece in this book has been deleted."};
}

// Works without a store, then leaving the preview out; progress and number count keep their
// defaults.
ScoreRow CollectionView::row(const ScoreItem& number) const {
  ScoreRow r;
  r.item = number;
  if (environment_.store) r.previewURL = previewOf(*environment_.store, number);
  return r;
}

platform::Alert CollectionView::notPlayableAlert() {
  return {"Can’t play this file",
          "This Number could not be opened. Its file may have been removed.",
          {{"OK", platform::AlertButton::Role::cancel}}};
}

void CollectionView::open(const ScoreItem& given) {
  if (!environment_.actions) return;
  auto number = environment_.actions->current(given.id);
  if (!number) return;
  // The order matters: the score text is requested only for a playable number. A number without
  // readable text gets the alert here, so the player is not opened for it. The alert needs no
  // press handler, as its one button has nothing to do.
  if (!number->isPlayable() || !environment_.store->scoreText(*number))
    return environment_.actions->present(notPlayableAlert());
  environment_.actions->openForSinging(*number);
}

void CollectionView::act(const ScoreItem& given, MenuEntry::Action action) {
  if (!environment_.actions) return;
  auto number = environment_.actions->current(given.id);
  if (!number) return;
  switch (action) {
    case MenuEntry::Action::play:
      if (number->isPlayable()) environment_.actions->play(*number);
      break;
    case MenuEntry::Action::rename:
      environment_.actions->beginRename(*number);
      break;
    case MenuEntry::Action::share:
      environment_.actions->exportFile(*number);
      break;
    case MenuEntry::Action::remove:
      environment_.actions->confirmDelete(*number);
      break;
    // These entries have no effect on a number inside a collection. They are listed so that the
    // switch names each action.
    case MenuEntry::Action::join:
    case MenuEntry::Action::rescan:
    case MenuEntry::Action::explain:
      break;
  }
}

}  // namespace chorvale::library
