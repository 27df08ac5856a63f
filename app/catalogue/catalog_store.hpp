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

#include "catalogue/scan_pages.hpp"
#include "catalogue/catalog_disk.hpp"
#include "catalogue/score_item.hpp"
#include "platform/callback_list.hpp"
#include "platform/main_actor.hpp"
#include "player/host_state_store.hpp"
#include "platform/content_types.hpp"
#include "platform/http_client.hpp"
#include "platform/image_service.hpp"
#include "platform/platform_facts.hpp"
#include "platform/pdf_service.hpp"
#include "platform/settings_store.hpp"
#include "recognition/cloud_reader.hpp"
#include "recognition/cloud_recognition.hpp"
#include "recognition/key_stack.hpp"
#include "recognition/recognition_run.hpp"
#include "recognition/recognition_service.hpp"
#include "catalogue/catalog_sync.hpp"

namespace chorvale::recognition {
class CloudKey;
}

namespace chorvale::catalogue {

// What the routing reads of the cloud access keys and what it writes back.
class CloudKeyState {
 public:
  virtual ~CloudKeyState() = default;
  virtual std::vector<std::string> keys() const = 0;
  virtual std::vector<recognition::KeyStack::Entry> keyEntries() const = 0;
  virtual std::optional<recognition::CloudRecognition::Usage> combinedUsage() const = 0;
  virtual std::optional<bool> alwaysChoice() const = 0;
  virtual void setLastRoute(std::string route) = 0;
  // Asks the service again; nobody waits for it.
  virtual void refreshUsage() = 0;
};
std::shared_ptr<CloudKeyState> cloudKeyState(std::shared_ptr<recognition::CloudKey> keys);

// A page handed over by the capture screens: a picture file, or a page of
// a PDF file.
using ScanPage = capture::ScanPage;

// Writes the pages as one PDF; throws with the reason when it cannot.
using ScanPagesWriter = std::function<void(const std::vector<ScanPage>&, const std::filesystem::path&)>;

// What an import did: the files taken, and those skipped because a piece
// holds the same bytes already.
struct ImportOutcome {
  struct Duplicate {
    std::filesystem::path file;
    Uuid holder;
    std::string title;  // the piece holding it
    bool operator==(const Duplicate&) const = default;
  };
  std::vector<std::filesystem::path> taken;
  std::vector<Duplicate> duplicates;
};

class CatalogStore {
 public:
  // How pieces are read: on the device through the engine or on the cloud
  // service. Missing services read nothing: no keys, no pages.
  struct Recognition {
    std::shared_ptr<recognition::RecognitionService> service;  // the stand-in when empty
    std::shared_ptr<recognition::FastModels> fastModels;       // the defaults when empty
    std::shared_ptr<recognition::NativeCollection> native;     // the engine's when empty
    std::shared_ptr<CloudKeyState> cloudKeys;
    std::shared_ptr<platform::SettingsStore> settings;
    std::shared_ptr<platform::PdfService> pdf;
    std::shared_ptr<platform::HttpClient> http;
    std::string cloudBase;
    // Pages whose checkpoints are in a run's work folder; the engine's when empty.
    std::function<int(const std::filesystem::path& work, int pageCount)> pagesDone;
    // The cloud read; CloudReader::read when empty.
    std::function<recognition::CollectionFiling(const recognition::CloudReader::Read&)> cloudRead;
    // Runs blocking work off the main actor; a thread of its own when empty.
    std::function<void(std::function<void()>)> background;
  };

  struct Environment {
    std::filesystem::path storageRoot;
    // The application's resource folder; the starter pieces lie in its "Starter".
    std::optional<std::filesystem::path> resourceFolder;
    // The filing of a manifest text; nothing files when empty (the
    // application's is the engine's collection view).
    CatalogDisk::Filing filing;
    std::shared_ptr<platform::Executor> mainActor;
    bool syncEnabled = false;
    // Makes the sync for the store; called once, when the sync is enabled.
    std::function<std::shared_ptr<sync::CatalogSync>(CatalogStore&)> makeSync;
    // False for a tool that opens the catalogue beside the application:
    // pieces being read are left as they are.
    bool resumeReading = true;
    Recognition recognition;
    std::shared_ptr<platform::ContentTypes> contentTypes;
    std::shared_ptr<platform::ImageService> images;  // encodes the previews
    // The capture's PDF writer (ScanPagesPDF::write); every write fails
    // without one.
    ScanPagesWriter writeScanPages;
    // Where the capture leaves its page pictures; the temporary folder's
    // "scan-pages" when empty.
    std::optional<std::filesystem::path> scanPagesFolder;
    std::function<Date()> now;  // the clock; the system's when empty
    // How an unreadable file is moved aside; the platform's when empty.
    CatalogDisk::MoveAside moveAside;
  };

  // Builds the store and loads the catalogue; cannot fail.
  explicit CatalogStore(Environment environment);
  // Tells the sync, which may outlive it for a moment.
  ~CatalogStore();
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

  // Starts (or hands out the running) recognition of a scan; nothing for
  // another kind or a piece that is not in the list.
  std::shared_ptr<recognition::RecognitionRun> recognize(const ScoreItem& item, bool rescan);
  // Whether the piece is read on the cloud service; sets the route line.
  bool routesToCloud(const ScoreItem& item, bool rescan);
  // Makes the run, enters it in `runs` and starts its task.
  std::shared_ptr<recognition::RecognitionRun> startRun(const ScoreItem& item, bool cloud);
  // Puts a run's result into the catalogue.
  void fileResult(const recognition::CollectionFiling& filing, const Uuid& id, const std::string& title,
                  const std::filesystem::path& out, const std::shared_ptr<recognition::RecognitionRun>& run);
  void setRecognition(RecognitionState state, const Uuid& id);
  std::filesystem::path workFolder(const Uuid& id) const;

  // Copies the files into "Catalog" as new pieces and starts reading the
  // scans among them; the files taken, in the given order. A file whose
  // bytes a top-level piece holds already (its file or its scan) is
  // skipped, unless duplicates are to be added.
  std::vector<std::filesystem::path> importFiles(const std::vector<std::filesystem::path>& files);
  ImportOutcome importChecked(const std::vector<std::filesystem::path>& files, bool addDuplicates);
  // Files handed over by the desktop; their copies in "Inbox" go once taken.
  int importOpened(const std::vector<std::filesystem::path>& files);
  ImportOutcome importOpenedChecked(const std::vector<std::filesystem::path>& files, bool addDuplicates);
  // Files handed over that are not to be taken: their copies in "Inbox" go.
  void dropOpened(const std::vector<std::filesystem::path>& files);

  // The name in "Catalog" of the picture of the piece's scan, made on first
  // demand; nothing when there is none.
  std::optional<std::string> previewFileName(const ScoreItem& item);
  // The name in "Catalog" of the piece's page-picture record.
  std::optional<std::string> plate(const ScoreItem& item) const;
  std::optional<std::string> scoreText(const ScoreItem& item) const;

  std::shared_ptr<recognition::RecognitionRun> addScannedPiece(const std::vector<ScanPage>& pages,
                                                               std::string_view title);
  std::vector<ScoreItem> joinableItems() const;
  std::shared_ptr<recognition::RecognitionRun> join(const std::vector<ScoreItem>& scans,
                                                    const std::vector<ScanPage>& pages, std::string_view title);
  bool canRescan(const ScoreItem& item) const;
  std::shared_ptr<recognition::RecognitionRun> rescan(const ScoreItem& item);
  void rename(const Uuid& id, std::string_view title);
  // Removes the piece, its numbers and the files no other piece claims.
  void deletePiece(const ScoreItem& item);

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
  struct RunContext;
  void loadCatalog();
  Date now() const;
  void performRun(std::shared_ptr<RunContext> context);
  void readOnDevice(std::shared_ptr<RunContext> context);
  void readInCloud(std::shared_ptr<RunContext> context);
  void deviceFailed(const std::shared_ptr<RunContext>& context, const std::string& message);
  void cloudFailed(std::shared_ptr<RunContext> context, const std::string& description);
  void saveFailed(const Uuid& id, const std::shared_ptr<recognition::RecognitionRun>& run, const std::string& message);
  void endRun(const Uuid& id, const std::shared_ptr<recognition::RecognitionRun>& run);
  void tidyUp(const Uuid& id, const std::shared_ptr<recognition::RecognitionRun>& run);
  // Posts work to the main actor that runs only while the store is there;
  // any thread may call it.
  using Poster = std::function<void(std::function<void(CatalogStore&)>)>;
  Poster poster();
  void inBackground(std::function<void()> work);
  int pdfPageCount(const std::filesystem::path& file) const;
  // The piece among `items` that holds these bytes already, compared by
  // size and then by SHA-256.
  std::optional<ImportOutcome::Duplicate> heldAlready(const std::filesystem::path& file,
                                                      const std::vector<ScoreItem>& items) const;
  std::optional<ScoreItem> writeScannedPiece(const std::vector<ScanPage>& pages, std::string_view title);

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
