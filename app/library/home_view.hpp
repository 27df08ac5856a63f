#pragma once
// The Home tab as a plain model: the greeting, the card that continues the
// piece last opened, "Open my music", "Add music" and the gear that shows
// the Settings. The widgets of library/gtk draw it.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/catalog_store.hpp"
#include "library/last_opened.hpp"
#include "library/music_importer.hpp"
#include "platform/settings_store.hpp"

namespace chorvale::library {

class HomeView {
 public:
  static constexpr const char* kScreenName = "home";
  static constexpr const char* kGreeting = "Sing your music";
  static constexpr const char* kTagline = "Learn. Sing. Enjoy.";
  static constexpr const char* kOpenMusic = "Open my music";
  static constexpr const char* kAddMusic = "Add music";
  static constexpr const char* kClosingLine = "let the day sound brighter";
  static constexpr const char* kGearSymbol = "gearshape";
  static constexpr const char* kGearLabel = "Player settings";

  struct Environment {
    catalogue::CatalogStore* store = nullptr;
    std::shared_ptr<platform::SettingsStore> settings;
    MusicImporter* importer = nullptr;
    std::function<void()> showLibrary, showSettings;
    // The player entry for a sitting.
    std::function<void(const catalogue::ScoreItem&)> openSitting;
    std::function<catalogue::Date()> now;  // the system clock when empty
    std::string timeZone;                  // the process's own when empty
  };

  // The continue card's contents.
  struct ContinueCard {
    catalogue::ScoreItem item;
    std::string caption = "CONTINUE";
    std::string title;   // the catalogue's title now
    std::string opened;  // "Opened 5 minutes ago"
    // The piece's preview in "Catalog", when it has one; else the cover.
    std::optional<std::filesystem::path> preview;
    std::string accessibleLabel;  // "Continue <title>, opened <relative time>"
  };

  explicit HomeView(Environment environment);

  const std::optional<LastOpened>& last() const { return last_; }
  // The piece the card continues: the first item whose file name is the
  // record's key, when it is playable. The key is only compared.
  std::optional<catalogue::ScoreItem> continueItem() const;
  // May render the piece's preview the first time.
  std::optional<ContinueCard> continueCard() const;

  // The card: records the opening, reads it back, opens the sitting.
  void open(const catalogue::ScoreItem& item);
  // The sitting's close: reads the record again.
  void closeModule();
  void reloadLast();

  void gear();
  void openMusic();
  void addMusic();
  void importPicked(const std::optional<std::vector<std::filesystem::path>>& files);

 private:
  catalogue::Date now() const;
  Environment environment_;
  std::optional<LastOpened> last_;
};

}  // namespace chorvale::library
