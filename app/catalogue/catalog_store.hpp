#pragma once
// The one store of the user's pieces: the list in memory, written to
// "catalog.json" after every change, and the queries the rest of the
// application and the sync use. It lives on the main actor.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "catalogue/catalog_disk.hpp"
#include "catalogue/score_item.hpp"
#include "platform/callback_list.hpp"
#include "platform/main_actor.hpp"
#include "player/host_state_store.hpp"
#include "recognition/recognition_run.hpp"
#include "sync/catalog_sync.hpp"

namespace chorvale::catalogue {

class CatalogStore {
 public:
  struct Environment {
    std::filesystem::path storageRoot;
    // The application's resource folder; the starter pieces lie in its "Starter".
    std::optional<std::filesystem::path> resourceFolder;
    // The engine's collection view; nothing until it is wired in.
    CatalogDisk::Filing filing;
    std::shared_ptr<platform::Executor> mainActor;
    bool syncEnabled = false;
    // Makes the sync for the store; called once, when the sync is enabled.
    std::function<std::shared_ptr<sync::CatalogSync>(CatalogStore&)> makeSync;
    // Starts the recognition of a piece; does nothing until recognition is
    // built into the application.
    std::function<void(CatalogStore&, const ScoreItem&, bool cloud)> runStarter;
    std::function<Date()> now;  // the clock; the system's when empty
    // How an unreadable file is moved aside; the platform's when empty.
    CatalogDisk::MoveAside moveAside;
  };

  // Builds the store and loads the catalogue; cannot fail.
  explicit CatalogStore(Environment environment);
  CatalogStore(const CatalogStore&) = delete;
  CatalogStore& operator=(const CatalogStore&) = delete;

  const std::vector<ScoreItem>& items() const { return items_; }
  const std::map<Uuid, recognition::RecognitionProgress>& recognitionProgress() const { return recognitionProgress_; }
  std::map<Uuid, std::shared_ptr<recognition::RecognitionRun>>& runs() { return runs_; }
  int inboundImports() const { return inboundImports_; }
  std::map<Uuid, Uuid>& rescans() { return rescans_; }
  const CatalogDisk& disk() const { return disk_; }
  player::HostStateStore& modules() { return modules_; }
  const std::shared_ptr<sync::CatalogSync>& sync() const { return sync_; }
  const std::filesystem::path& storageRoot() const { return environment_.storageRoot; }

  // Screens follow the observed fields through these.
  [[nodiscard]] platform::Subscription onItemsChange(std::function<void()> f) {
    return itemsChanged_.add(std::move(f));
  }
  [[nodiscard]] platform::Subscription onRecognitionProgressChange(std::function<void()> f) {
    return progressChanged_.add(std::move(f));
  }
  [[nodiscard]] platform::Subscription onInboundImportsChange(std::function<void()> f) {
    return importsChanged_.add(std::move(f));
  }

  // Writes the list to "catalog.json" and tells the sync.
  void save();
  // A collection's numbers in collection order.
  std::vector<ScoreItem> members(const Uuid& collection) const;
  // The scan the piece was read from, while it is there.
  std::optional<std::filesystem::path> scanSource(const ScoreItem& item) const;
  bool isReading(const std::set<Uuid>& ids) const;
  // Pieces arriving from another installation.
  void replacePieces(const std::set<Uuid>& ids, const std::vector<ScoreItem>& incoming);

  // The start of a piece's recognition, on the device or in the cloud.
  void startRun(const ScoreItem& item, bool cloud);

  // The progress callback of a run, for any thread: it copies the report
  // and posts it to the main actor, where it is applied while the store is
  // still there. It keeps the run alive, not the store.
  std::function<void(const recognition::RecognitionUpdate&)> progressHandler(
      std::shared_ptr<recognition::RecognitionRun> run);
  // Applies a report to its run, mirrors the progress and records the
  // source's page count on the piece (saving only when it is new).
  void applyUpdate(const recognition::RecognitionUpdate& update, recognition::RecognitionRun& run);
  // The top-level pieces whose titles hold the query (case and diacritics
  // aside), newest or oldest first.
  std::vector<ScoreItem> visibleItems(std::string_view query, CatalogSort sort) const;
  // "Scan Dec 14, 2026 at 4:33 PM", in English whatever the session's
  // language; `timeZone` empty for the process's own.
  static std::string scanTitle(Date at, std::string_view timeZone = {});

 protected:
  // Every change of the list goes through here, so that screens hear of it.
  void setItems(std::vector<ScoreItem> items);

 private:
  void loadCatalog();
  Date now() const;

  Environment environment_;
  std::vector<ScoreItem> items_;
  std::map<Uuid, recognition::RecognitionProgress> recognitionProgress_;
  std::map<Uuid, std::shared_ptr<recognition::RecognitionRun>> runs_;
  // Posted work holds this weakly, to learn whether the store is still there.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  std::map<Uuid, Uuid> rescans_;
  int inboundImports_ = 0;
  CatalogDisk disk_;
  player::HostStateStore modules_;
  std::shared_ptr<sync::CatalogSync> sync_;
  // Set when an unreadable "catalog.json" could not be moved aside: writing
  // over it would lose the user's list.
  bool savesBlocked_ = false;
  bool toldSavesBlocked_ = false;
  platform::CallbackList<> itemsChanged_, importsChanged_, progressChanged_;
};

// "Catalog/<name>" when `name` stays inside "Catalog" once normalised.
std::optional<std::filesystem::path> insideFolder(const std::filesystem::path& folder, std::string_view name);

}  // namespace chorvale::catalogue
