#pragma once
// What the library screens do to one piece besides opening it: rename it
// through a prompt, delete it once asked, export its stored file. Each
// action takes the piece afresh from the catalogue by its id when it runs,
// and does nothing for a piece that has gone meanwhile.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "catalogue/catalog_store.hpp"
#include "library/player_entry.hpp"
#include "platform/pickers.hpp"
#include "platform/settings_store.hpp"
#include "platform/shell.hpp"

namespace chorvale::library {

class PieceActions {
 public:
  struct Environment {
    catalogue::CatalogStore* store = nullptr;
    std::shared_ptr<platform::AppShell> shell;
    std::shared_ptr<platform::FilePicker> picker;
    std::shared_ptr<platform::SettingsStore> settings;
    // The player entry; library::openPlayer when empty.
    std::function<void(const catalogue::ScoreItem&, PlayerRoad)> openPlayer;
    std::function<catalogue::Date()> now;  // the system clock when empty
  };

  explicit PieceActions(Environment environment);
  ~PieceActions();
  PieceActions(const PieceActions&) = delete;
  PieceActions& operator=(const PieceActions&) = delete;

  // A click on a playable piece: "last-opened" is written, then the player
  // entry takes the sitting road.
  void openForSinging(const catalogue::ScoreItem& item);
  // "Play": the score road, and nothing written.
  void play(const catalogue::ScoreItem& item);
  // The player entry on the sitting road, nothing written.
  void openSitting(const catalogue::ScoreItem& item);

  // Shows one alert of the screens at a time; a new one replaces it.
  void present(platform::Alert alert, std::function<void(std::size_t)> answered = {});
  bool alertShown() const { return alert_ && alert_->isShown(); }

  // The piece as the catalogue holds it now.
  std::optional<catalogue::ScoreItem> current(const platform::Uuid& id) const;

  // "Rename": the title selected in a field, "Save" (Enter) and "Cancel"
  // (Escape). A blank title changes nothing.
  void beginRename(const catalogue::ScoreItem& item);
  bool renaming() const;
  // "Delete “<title>”?", with "Delete" (Enter) and "Cancel" (Escape).
  void confirmDelete(const catalogue::ScoreItem& item);
  // The stored file into the place the user chooses, under its own name.
  // A missing file is told before the chooser opens; a failed write after.
  void exportFile(const catalogue::ScoreItem& item);

  static platform::TextPrompt renamePrompt(const catalogue::ScoreItem& item);
  static platform::Alert deleteAlert(const catalogue::ScoreItem& item, std::size_t numbers);
  static platform::Alert exportFailure(const catalogue::ScoreItem& item, std::string reason);
  // Why a destination is refused: the stored file itself, or a place in
  // the application's storage.
  static std::optional<std::string> refusedDestination(const std::filesystem::path& destination,
                                                       const std::filesystem::path& stored,
                                                       const std::filesystem::path& storageRoot);

  static constexpr const char* kMissingFile = "Its file is missing from the library.";

 private:
  Environment environment_;
  std::shared_ptr<platform::Presentation> prompt_, alert_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace chorvale::library
