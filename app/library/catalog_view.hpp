#pragma once
// The Library tab as a plain model: the search and sort of the top-level
// pieces, the rows with their icons and menus, what opening each kind of
// piece does, the pushed collections, and the sheets it asks for. The
// widgets of library/gtk draw it and pass the user's actions in.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "library/catalog_alert.hpp"
#include "library/library_rows.hpp"
#include "library/music_importer.hpp"
#include "library/score_actions.hpp"

namespace chorvale::library {

class CatalogView {
 public:
  static constexpr const char* kScreenName = "library";
  static constexpr const char* kTitle = "Library";
  static constexpr const char* kPlayerOpenFirstKey = "playerOpenFirst";

  struct Environment {
    catalogue::CatalogStore* store = nullptr;
    std::shared_ptr<platform::SettingsStore> settings;
    PieceActions* actions = nullptr;
    MusicImporter* importer = nullptr;
    // Whether a player shows over the window, and its closing.
    std::function<bool()> playerShown;
    std::function<void()> closePlayer;
    std::function<void()> presentCamera;
    std::function<void(std::optional<platform::Uuid>)> presentJoin;
    std::function<void(const catalogue::ScoreItem&)> presentReading;
    std::function<void()> closeReading;
  };

  struct EmptyState {
    std::string label, symbol, description;
    bool operator==(const EmptyState&) const = default;
  };
  struct SortEntry {
    catalogue::CatalogSort sort;
    std::string title, symbol;
  };

  explicit CatalogView(Environment environment);

  std::string query;
  catalogue::CatalogSort sort = catalogue::CatalogSort::newest;

  // The collections opened, innermost last; told to `onPathChange`.
  const std::vector<platform::Uuid>& path() const { return path_; }
  void push(const platform::Uuid& collection);
  void back();
  std::function<void()> onPathChange;

  std::vector<catalogue::ScoreItem> visibleItems() const;
  // When the list is empty.
  std::optional<EmptyState> emptyState() const;
  static std::vector<SortEntry> sortEntries();
  // "Join pages…" is offered from two joinable scans on.
  bool joinOffered() const;

  // May render the piece's preview the first time.
  LibraryRow row(const catalogue::ScoreItem& item) const;
  std::vector<MenuEntry> contextMenu(const catalogue::ScoreItem& item) const;

  // A click on the row.
  void open(const catalogue::ScoreItem& item);
  void act(const catalogue::ScoreItem& item, MenuEntry::Action action);
  void icon(const catalogue::ScoreItem& item, CircleIcon::Action action);
  void explainExport(const catalogue::ScoreItem& item);
  void showAlert(const CatalogAlert& alert);
  // The last alert asked for, until it is answered.
  const std::optional<CatalogAlert>& catalogAlert() const { return alert_; }

  // Each time the screen comes into view: the first piece in the current
  // order opens for a sitting when "playerOpenFirst" is on and no player
  // shows.
  void openFirstIfAsked();
  // Files came from outside: the list comes to the front.
  void returnToList();

  void addMusic();
  void camera();
  void joinPages(std::optional<platform::Uuid> startingWith = std::nullopt);

 private:
  Environment environment_;
  std::vector<platform::Uuid> path_;
  std::optional<CatalogAlert> alert_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class CollectionView {
 public:
  static constexpr const char* kScreenName = "collection";

  struct Environment {
    catalogue::CatalogStore* store = nullptr;
    PieceActions* actions = nullptr;
  };

  CollectionView(Environment environment, platform::Uuid collectionID);

  const platform::Uuid& collectionID() const { return id_; }
  std::optional<catalogue::ScoreItem> collection() const;
  // "Collection" once the collection has gone.
  std::string title() const;
  std::vector<catalogue::ScoreItem> numbers() const;
  // The warning rows, shown only above numbers.
  std::optional<std::string> failedPagesRow() const;
  std::vector<std::string> barsOffRows() const;
  static CatalogView::EmptyState placeholder();

  ScoreRow row(const catalogue::ScoreItem& number) const;
  std::vector<MenuEntry> contextMenu(const catalogue::ScoreItem& number) const { return numberMenu(number); }

  // A click: a number that is not playable, or whose text does not read,
  // says so; else "last-opened" and the sitting.
  void open(const catalogue::ScoreItem& number);
  void act(const catalogue::ScoreItem& number, MenuEntry::Action action);
  static platform::Alert notPlayableAlert();

 private:
  Environment environment_;
  platform::Uuid id_;
};

}  // namespace chorvale::library
