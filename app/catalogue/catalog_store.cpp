/*
 * Keeps the list of pieces in memory in step with "catalog.json", the observers and the sync. The
 * constructor loads the list, adopts files that no entry claims and restarts unfinished readings
 * before it makes the sync. A change edits or replaces items_, notifies the observers and is then
 * written by save(), which also asks the sync for a scan. Reports from reading threads arrive
 * through progressHandler, which posts them to the main actor for applyUpdate. The members have no
 * lock, so other threads must post their work in the same way.
 */
#include "catalogue/catalog_store.hpp"

#include <algorithm>

#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::catalogue {

namespace fs = std::filesystem;

// disk_ and modules_ are built from environment_, which works because the class declares
// environment_ ahead of them; members are initialised in the order of declaration.
CatalogStore::CatalogStore(Environment environment)
    : environment_(std::move(environment)),
      disk_(environment_.storageRoot, environment_.filing),
      modules_(environment_.storageRoot / "Modules") {
  if (environment_.moveAside) disk_.moveAside = environment_.moveAside;
  std::error_code ec;
  fs::create_directories(disk_.catalogFolder(), ec);
  loadCatalog();
  // Made after loading, so start() meets a filled list, and saves during the load find no sync to
  // wake.
  if (environment_.syncEnabled && environment_.makeSync) {
    sync_ = environment_.makeSync(*this);
    if (sync_) {
      // Held weakly, so this callback does not keep the sync alive.
      modules_.onChange = [weak = std::weak_ptr<sync::CatalogSync>(sync_)] {
        if (auto s = weak.lock()) s->scheduleScan();
      };
      sync_->start();
    }
  }
}

CatalogStore::~CatalogStore() {
  if (sync_) sync_->storeGone();
}

Date CatalogStore::now() const { return environment_.now ? environment_.now() : std::chrono::system_clock::now(); }

void CatalogStore::setItems(std::vector<ScoreItem> items) {
  items_ = std::move(items);
  itemsChanged_.call();
}

// The order matters: the index first, then files it does not list, then the starters, then the
// readings to resume. Each step works on the list left by the one before.
void CatalogStore::loadCatalog() {
  auto loaded = disk_.load(now());
  bool setAside = false;
  switch (loaded.result) {
    case CatalogDisk::LoadResult::Case::loaded:
      setItems(std::move(loaded.items));
      break;
    case CatalogDisk::LoadResult::Case::setAside:
      platform::log("[catalog] index unreadable — set aside as " + loaded.name + ", rebuilding from files");
      setAside = true;
      break;
    case CatalogDisk::LoadResult::Case::unmovable:
      platform::log("[catalog] index unreadable and could not be set aside (" + loaded.name +
                    "); it stays as it is and nothing is written over it until the next start");
      setAside = true;
      // Must be set before the adoption below, whose save() would otherwise write over the file
      // that could not be moved.
      savesBlocked_ = true;
      break;
    case CatalogDisk::LoadResult::Case::missing:
      break;
  }
  // After an unreadable index the list is empty here, so this step is what rebuilds it from the
  // files.
  auto orphans = disk_.orphans(items_);
  if (!orphans.empty()) {
    platform::log("[catalog] adopted " + std::to_string(orphans.size()) + " orphaned entr" +
                  (orphans.size() == 1 ? "y" : "ies") + " from disk");
    auto items = items_;
    items.insert(items.end(), orphans.begin(), orphans.end());
    setItems(std::move(items));
    save();
  }
  // Starters are offered after a readable or a missing index, not while the list is being rebuilt
  // from files.
  if (!setAside) {
    std::optional<fs::path> starter;
    if (environment_.resourceFolder) starter = *environment_.resourceFolder / "Starter";
    auto starters = disk_.starterPieces(starter, items_);
    if (!starters.empty()) {
      auto items = items_;
      items.insert(items.end(), starters.begin(), starters.end());
      setItems(std::move(items));
      save();
    }
  }
  if (environment_.resumeReading)
    for (const auto& item : CatalogDisk::resumable(items_)) startRun(item, false);
}

void CatalogStore::save() {
  if (savesBlocked_) {
    // Logged once per store; later blocked saves pass silently.
    if (!toldSavesBlocked_)
      platform::log("[catalog] not saved: the unreadable catalog.json could not be set aside and stays untouched");
    toldSavesBlocked_ = true;
  } else {
    try {
      platform::writeFileAtomically(disk_.catalogFile(), CatalogDisk::encoded(items_));
    } catch (const std::exception& e) {
      // A failed write is logged and not passed on, so callers carry on with the list in memory
      // and the next save tries again.
      platform::log(std::string("[catalog] could not save the catalogue: ") + e.what());
    }
  }
  // Runs even when the file was not written, since the list in memory may have changed.
  if (sync_) sync_->scheduleScan();
}

std::vector<ScoreItem> CatalogStore::members(const Uuid& collection) const {
  std::vector<ScoreItem> out;
  for (const auto& item : items_)
    if (item.parentID == collection) out.push_back(item);
  std::stable_sort(out.begin(), out.end(), [](const ScoreItem& a, const ScoreItem& b) {
    // A number without an index counts as 0, so indices 2, none and 1 come out as none, 1, 2.
    // Equal indices go by title, and equal titles keep their list order.
    auto ia = a.manifestIndex.value_or(0), ib = b.manifestIndex.value_or(0);
    if (ia != ib) return ia < ib;
    return platform::text::compareCanonically(a.title, b.title) < 0;
  });
  return out;
}

// Works on the text of the path without looking at the disk. "a/../b.pdf" becomes "b.pdf" in the
// folder, while "a/../../b.pdf" normalises to "../b.pdf" and is refused, as are absolute names and
// ".".
std::optional<fs::path> insideFolder(const fs::path& folder, std::string_view name) {
  // System calls end a path at a NUL, so such a name would open something other than what was
  // checked.
  if (name.empty() || name.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path relative(name);
  if (relative.is_absolute()) return std::nullopt;
  auto normal = relative.lexically_normal();
  if (normal.empty() || *normal.begin() == ".." || normal == ".") return std::nullopt;
  return folder / normal;
}

std::optional<fs::path> CatalogStore::scanSource(const ScoreItem& item) const {
  std::optional<std::string> name;
  if (item.kind == ScoreKind::pdf || item.kind == ScoreKind::image)
    name = item.fileName;
  else
    name = item.sourceFileName;
  if (!name) return std::nullopt;
  auto url = insideFolder(disk_.catalogFolder(), *name);
  if (!url) {
    platform::log("[catalog] skipped a scan name that leads out of Catalog");
    return std::nullopt;
  }
  // A score's recorded source may name any file, so the extension must be that of a PDF or an
  // image before the path is handed out.
  auto kind = scoreKindForExtension(pathExtension(url->filename().string()));
  if (!kind || (*kind != ScoreKind::pdf && *kind != ScoreKind::image)) return std::nullopt;
  std::error_code ec;
  if (!fs::exists(*url, ec)) return std::nullopt;
  return url;
}

bool CatalogStore::isReading(const std::set<Uuid>& ids) const {
  return std::any_of(items_.begin(), items_.end(), [&](const ScoreItem& item) {
    return ids.count(item.id) && item.recognition.state == RecognitionState::Case::pending;
  });
}

// Removes the pieces named in ids and appends the incoming ones, so an id without an incoming
// piece is simply deleted.
void CatalogStore::replacePieces(const std::set<Uuid>& ids, const std::vector<ScoreItem>& incoming) {
  std::map<Uuid, ScoreItem> reading;
  for (const auto& item : items_)
    if (ids.count(item.id) && item.recognition.state == RecognitionState::Case::pending) reading.emplace(item.id, item);
  std::vector<ScoreItem> items;
  for (const auto& item : items_)
    if (!ids.count(item.id)) items.push_back(item);
  for (auto piece : incoming) {
    // A piece being read here keeps its pending state and page count whatever the other side says,
    // because the local run is still going and will file its result under this id.
    if (auto local = reading.find(piece.id); local != reading.end()) {
      piece.recognition = RecognitionState::pending();
      piece.splitPageCount = local->second.splitPageCount;
      piece.readingOn.reset();
    }
    items.push_back(std::move(piece));
  }
  setItems(std::move(items));
  save();
}

std::function<void(const recognition::RecognitionUpdate&)> CatalogStore::progressHandler(
    std::shared_ptr<recognition::RecognitionRun> run) {
  return [executor = environment_.mainActor, alive = std::weak_ptr<int>(alive_), store = this,
          run = std::move(run)](const recognition::RecognitionUpdate& update) {
    if (!executor) return;
    executor->post([update, alive, store, run] {
      // The store lives and dies on the main actor, so this check holds
      // for the whole of the work.
      if (alive.lock()) store->applyUpdate(update, *run);
    });
  };
}

void CatalogStore::applyUpdate(const recognition::RecognitionUpdate& update, recognition::RecognitionRun& run) {
  // Applied first, since the progress mirrored below is read back from the run.
  run.apply(update);
  if (auto p = run.progress())
    recognitionProgress_[run.id] = *p;
  else
    recognitionProgress_.erase(run.id);
  progressChanged_.call();
  // Plain progress stops here, so a step within a page does not write the catalogue to disk.
  if (std::holds_alternative<recognition::RecognitionUpdate::Progress>(update.value)) return;
  auto total = update.total();
  auto it = std::find_if(items_.begin(), items_.end(), [&](const ScoreItem& i) { return i.id == run.id; });
  // The piece may be gone, or the count already known: a second report of 12 pages on a piece that
  // holds 12 saves nothing.
  if (it == items_.end() || it->splitPageCount == total) return;
  it->splitPageCount = total;
  itemsChanged_.call();
  save();
}

std::vector<ScoreItem> CatalogStore::visibleItems(std::string_view query, CatalogSort sort) const {
  auto q = platform::text::trimmingWhitespaceAndNewlines(query);
  std::vector<ScoreItem> out;
  // Numbers of a collection are left out, even when their titles match. A query of blanks alone is
  // trimmed to nothing and lets each top-level piece through.
  for (const auto& item : items_)
    if (!item.parentID && (q.empty() || platform::text::containsIgnoringCaseAndDiacritics(item.title, q)))
      out.push_back(item);
  // Stable, so pieces added at the same moment keep their list order in both directions.
  std::stable_sort(out.begin(), out.end(), [sort](const ScoreItem& a, const ScoreItem& b) {
    return sort == CatalogSort::newest ? a.addedAt > b.addedAt : a.addedAt < b.addedAt;
  });
  return out;
}

std::string CatalogStore::scanTitle(Date at, std::string_view timeZone) {
  using platform::text::DateStyle;
  // Built from the two halves, so that the joining word does not change
  // with the version of the locale data.
  return "Scan " + platform::text::formatDate(at, "en_US", DateStyle::mediumStyle, DateStyle::none, timeZone) + " at " +
         platform::text::formatDate(at, "en_US", DateStyle::none, DateStyle::shortStyle, timeZone);
}

}  // namespace chorvale::catalogue
