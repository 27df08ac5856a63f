/*
 * Keeps the last-opened record in memory, matches it against the catalogue for the continue card,
 * and passes the tab's actions on to the environment. Each collaborator there may be absent: an
 * action without its target does nothing.
 */
#include "library/home_view.hpp"

namespace chorvale::library {

HomeView::HomeView(Environment environment) : environment_(std::move(environment)) {}

catalogue::Date HomeView::now() const {
  return environment_.now ? environment_.now() : std::chrono::system_clock::now();
}

// The search ends at the first matching file name. If that item is not playable there is no card,
// even if a later item has the same name.
std::optional<catalogue::ScoreItem> HomeView::continueItem() const {
  if (!last_ || !environment_.store) return std::nullopt;
  for (const auto& item : environment_.store->items()) {
    if (item.fileName != last_->key) continue;
    if (item.isPlayable()) return item;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<HomeView::ContinueCard> HomeView::continueCard() const {
  auto item = continueItem();
  if (!item) return std::nullopt;
  ContinueCard card;
  card.item = *item;
  card.title = item->title;
  auto relative = relativeOpenedText(last_->at, LastOpened::referenceSeconds(now()), environment_.timeZone);
  card.opened = "Opened " + relative;
  card.accessibleLabel = "Continue " + item->title + ", opened " + relative;
  // The store needs no check here, since continueItem() finds an item only when there is one.
  if (auto name = environment_.store->previewFileName(*item))
    card.preview = environment_.store->disk().catalogFolder() / *name;
  return card;
}

// The record is saved and read back before the sitting opens, so `last_` already names this piece,
// as the settings hold it, when the player's callback runs.
void HomeView::open(const catalogue::ScoreItem& item) {
  if (environment_.settings) LastOpened::opening(item, now()).save(*environment_.settings);
  reloadLast();
  if (environment_.openSitting) environment_.openSitting(item);
}

void HomeView::closeModule() { reloadLast(); }

void HomeView::reloadLast() { last_ = environment_.settings ? LastOpened::load(*environment_.settings) : std::nullopt; }

void HomeView::gear() {
  if (environment_.showSettings) environment_.showSettings();
}

void HomeView::openMusic() {
  if (environment_.showLibrary) environment_.showLibrary();
}

void HomeView::addMusic() {
  if (environment_.importer) environment_.importer->choose();
}

void HomeView::importPicked(const std::optional<std::vector<std::filesystem::path>>& files) {
  if (environment_.importer) environment_.importer->importPicked(files);
}

}  // namespace chorvale::library
