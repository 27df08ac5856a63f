// The store's side of recognition: which way a piece is read, the run that
// reads it, and how its result is filed.

#include <algorithm>
#include <cmath>
#include <future>
#include <thread>

#include "catalogue/catalog_store.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "recognition/cloud_estimate.hpp"
#include "recognition/cloud_key.hpp"
#include "recognition/kyv_engine.hpp"

namespace chorvale::catalogue {

namespace fs = std::filesystem;
using recognition::CollectionFiling;
using recognition::RecognitionRun;

namespace {

// The device estimate must exceed this before speed alone sends a piece to the cloud, so an
// estimate of exactly 60 stays here. A rescan or the every-piece choice skips the comparison.
constexpr double kDeviceSecondsBeforeCloud = 60;
// The page cap for one cloud job when the usage report gives no maximum of its own.
constexpr std::int64_t kCloudJobPages = 40;
// Stands in for an engine count that is unset or below 1. It appears in the route line and has no
// part in the choice.
constexpr std::int64_t kShownEngines = 25;
constexpr const char* kNothingFound = "No sheet music was found in this file.";
constexpr const char* kSaveFailed = "Could not save the result: ";

// Narrows the shared key object to what the routing needs. It shares ownership of the keys, and
// cloudKeyState turns null away before building one, so the forwarding calls do not check the
// pointer.
class CloudKeyAdapter : public CloudKeyState {
 public:
  explicit CloudKeyAdapter(std::shared_ptr<recognition::CloudKey> keys) : keys_(std::move(keys)) {}
  std::vector<std::string> keys() const override { return keys_->keys(); }
  std::vector<recognition::KeyStack::Entry> keyEntries() const override { return keys_->keyEntries(); }
  std::optional<recognition::CloudRecognition::Usage> combinedUsage() const override { return keys_->combinedUsage(); }
  std::optional<bool> alwaysChoice() const override { return keys_->alwaysChoice(); }
  void setLastRoute(std::string route) override { keys_->setLastRoute(std::move(route)); }
  void refreshUsage() override { keys_->refreshUsage(); }

 private:
  std::shared_ptr<recognition::CloudKey> keys_;
};

std::string describe(const std::exception& e) {
  // The pointer form of dynamic_cast gives null for other exceptions, which then fall through to
  // their plain text. A cloud failure gets its kind in front, so the log tells a refusal from an
  // outage.
  if (auto* f = dynamic_cast<const recognition::CloudReader::Failure*>(&e))
    return std::string(f->kind() == recognition::CloudReader::Failure::Case::refused ? "refused: " : "unavailable: ") +
           f->what();
  return e.what();
}

// A number's file is joined to the out folder, so it must name a file there.
std::optional<std::string> unplainNumberFile(const CollectionFiling& filing) {
  // Stops at the first name that fails, which fileResult quotes in its message. A filing with no
  // numbers passes.
  for (const auto& n : filing.numbers)
    if (!isPlainFileName(n.file)) return n.file;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<CloudKeyState> cloudKeyState(std::shared_ptr<recognition::CloudKey> keys) {
  if (!keys) return nullptr;
  return std::make_shared<CloudKeyAdapter>(std::move(keys));
}

// Everything a run's task holds from its start to its filing.
struct CatalogStore::RunContext {
  std::shared_ptr<RecognitionRun> run;
  // Decided in startRun and cleared by cloudFailed when the same run goes on to the device.
  bool cloud = false;
  fs::path source;
  // A copy, because the elements of items_ move or vanish when the list is replaced during a read.
  ScoreItem item;
  fs::path work, out;
  Uuid id;
  std::string title;
};

// Named by the piece's id alone, so a run started after a restart finds the checkpoints and the
// cloud resume file of the earlier one.
fs::path CatalogStore::workFolder(const Uuid& id) const { return environment_.storageRoot / "Work" / id.text(); }

int CatalogStore::pdfPageCount(const fs::path& file) const {
  // Zero stands both for no PDF service and for a file that does not open. routesToCloud needs at
  // least one page, so either case is read on the device.
  if (!environment_.recognition.pdf) return 0;
  auto document = environment_.recognition.pdf->open(file);
  return document ? document->pageCount() : 0;
}

CatalogStore::Poster CatalogStore::poster() {
  // The bare store pointer is used only after the weak pointer locks. The executor is copied in,
  // so the poster can still be called from a thread that outlives the store.
  return [executor = environment_.mainActor, alive = std::weak_ptr<int>(alive_),
          store = this](std::function<void(CatalogStore&)> work) {
    if (!executor) return;
    // The store lives and dies on the main actor, so the check holds for
    // the whole of the work.
    executor->post([alive, store, work = std::move(work)] {
      if (alive.lock()) work(*store);
    });
  };
}

void CatalogStore::inBackground(std::function<void()> work) {
  // The fallback thread is detached and nobody joins it, so the work has to own what it uses and
  // come back through poster().
  if (environment_.recognition.background)
    environment_.recognition.background(std::move(work));
  else
    std::thread(std::move(work)).detach();
}

std::shared_ptr<RecognitionRun> CatalogStore::recognize(const ScoreItem& item, bool rescan) {
  if (item.kind != ScoreKind::pdf && item.kind != ScoreKind::image) return nullptr;
  auto it = std::find_if(items_.begin(), items_.end(), [&](const ScoreItem& i) { return i.id == item.id; });
  if (it == items_.end()) return nullptr;
  // A second request for a piece being read gets the run already under way instead of starting
  // another one in the same work folder.
  if (it->recognition.state == RecognitionState::Case::pending) {
    auto run = runs_.find(item.id);
    return run == runs_.end() ? nullptr : run->second;
  }
  bool cloud = routesToCloud(item, rescan);
  // The routing may have changed the list's observers' world, not the list.
  it = std::find_if(items_.begin(), items_.end(), [&](const ScoreItem& i) { return i.id == item.id; });
  // Cleared before setRecognition, whose notification and save then cover both changes.
  if (it != items_.end()) it->readingOn.reset();
  setRecognition(RecognitionState::pending(), item.id);
  return startRun(item, cloud);
}

// Three tests must hold together: the job fits, the cloud is wanted, and the allowance is not
// short. Take 30 pages, 90 s here, 40 s in the cloud, the every-piece choice off and a largest
// allowance of 20. The piece fits under 40 and is wanted, since 90 > 60 and 40 < 90, but 20 < 30
// keeps it here. Had its digest been in the list of scans read before, it would go to the cloud.
bool CatalogStore::routesToCloud(const ScoreItem& item, bool rescan) {
  if (item.kind != ScoreKind::pdf) return false;
  const auto& r = environment_.recognition;
  auto keys = r.cloudKeys ? r.cloudKeys->keys() : std::vector<std::string>{};
  if (keys.empty()) {
    std::string line = "Read here: no cloud key";
    if (r.cloudKeys) r.cloudKeys->setLastRoute(line);
    platform::log("[cloud] " + line);
    return false;
  }
  auto source = disk_.catalogFolder() / item.fileName;
  std::int64_t pages = pdfPageCount(source);

  recognition::FastModels defaults;
  // Both branches are existing objects, so the reference binds without a copy; the local defaults
  // must therefore outlive its use.
  const recognition::FastModels& models = r.fastModels ? *r.fastModels : defaults;
  double device = models.deviceSeconds(pages);
  std::shared_ptr<platform::SettingsStore> settings = r.settings;
  // Without settings the estimate is 0, and the speed test then rests on the device time alone.
  double cloudSeconds =
      settings ? recognition::CloudRecognition::estimatedSeconds(static_cast<int>(pages), *settings) : 0;

  auto entries = r.cloudKeys->keyEntries();
  auto allowance = recognition::KeyStack::largestAllowance(entries);
  bool readBefore = rescan;
  // Hashing reads the file, so it is done only when the answer can change the outcome: the
  // allowance is short and this is no rescan. Otherwise the route line does not mention an earlier
  // cloud read.
  if (!rescan && allowance && *allowance < pages) {
    auto digest = recognition::CloudRecognition::fileDigest(source);
    std::vector<std::string> read;
    if (settings) read = settings->textList("cloud.readScans").value_or(std::vector<std::string>{});
    readBefore = digest && std::find(read.begin(), read.end(), *digest) != read.end();
  }
  auto usage = r.cloudKeys->combinedUsage();
  std::int64_t most = usage && usage->maxPages ? *usage->maxPages : kCloudJobPages;
  auto always = r.cloudKeys->alwaysChoice();
  // A choice not yet made counts as yes. Only an explicit no brings the time comparison into play.
  bool everyPiece = !always || *always;

  bool fits = pages >= 1 && pages <= most;
  bool wanted = everyPiece || rescan || (device > kDeviceSecondsBeforeCloud && cloudSeconds < device);
  // No allowance means no limit. A rescan counts as read before, so a short allowance does not
  // hold it back.
  bool notShort = readBefore || !allowance || *allowance >= pages;
  bool cloud = fits && wanted && notShort;

  std::int64_t engines = settings ? settings->integer("cloud.engines").value_or(0) : 0;
  if (engines < 1) engines = kShownEngines;
  // Seconds are cut, not rounded: 89.9 is shown as 89.
  std::string line = std::string(cloud ? "Sent to the cloud" : "Read here") + ": " + std::to_string(pages) +
                     " pages, here ~" + std::to_string(static_cast<std::int64_t>(std::trunc(device))) + " s, cloud ~" +
                     std::to_string(static_cast<std::int64_t>(std::trunc(cloudSeconds))) + " s on " +
                     std::to_string(engines) + " engines, ";
  if (auto left = recognition::KeyStack::pagesLeft(entries))
    line += std::to_string(*left) + " pages left";
  else
    line += "no page limit";
  line += ", at most " + std::to_string(most);
  if (everyPiece) line += ", every piece to the cloud";
  if (rescan)
    line += ", a Rescan";
  else if (readBefore)
    line += ", read in the cloud before";
  // Recorded for both outcomes, so the line explains a piece kept here as well as one sent away.
  r.cloudKeys->setLastRoute(line);
  platform::log("[cloud] " + line);
  return cloud;
}

// Reached from recognize with the routing's answer, and from loadCatalog with false for pieces
// that were still being read. It does not set the pending state itself; recognize has done so, or
// the loaded list holds it.
std::shared_ptr<RecognitionRun> CatalogStore::startRun(const ScoreItem& item, bool cloud) {
  auto context = std::make_shared<RunContext>();
  context->id = item.id;
  context->title = item.title;
  context->item = item;
  context->source = disk_.catalogFolder() / item.fileName;
  context->work = workFolder(item.id);
  context->out = context->work / "out";
  context->run = std::make_shared<RecognitionRun>(item.id, item.title);
  // Replaces an earlier entry for the same piece, which is why endRun compares the run and not
  // just the id.
  runs_[item.id] = context->run;

  // A known page count lets the screen show a position before the first report arrives.
  if (item.splitPageCount) {
    // The stored count is 64-bit and the progress takes an int; clamping first keeps the narrowing
    // from wrapping.
    auto n = static_cast<int>(std::clamp<std::int64_t>(*item.splitPageCount, INT32_MIN, INT32_MAX));
    int page = n;
    if (n >= 1) {
      int done = environment_.recognition.pagesDone
                     ? environment_.recognition.pagesDone(context->work, n)
                     : recognition::linkedKyvEngine()->checkpointedPages(context->work, n);
      // Shows the page after the last finished one. With 12 pages, 5 done gives page 6, and 12
      // done gives 12 rather than 13.
      page = std::min(n, done + 1);
    }
    recognition::RecognitionProgress progress;
    progress.stage = recognition::RecognitionProgress::Stage::reading;
    progress.page = page;
    progress.pageCount = n;
    recognitionProgress_[item.id] = progress;
    progressChanged_.call();
  }

  const auto& keys = environment_.recognition.cloudKeys;
  std::error_code ec;
  // A resume file in the work folder leads back to the cloud even when the caller passed false, so
  // an interrupted cloud job is taken up again after a restart. It still takes a PDF and at least
  // one key. The error code keeps the file test from throwing.
  context->cloud = item.kind == ScoreKind::pdf && keys && !keys->keys().empty() &&
                   (cloud || fs::exists(context->work / recognition::CloudReader::kResumeFile, ec));
  performRun(context);
  return context->run;
}

void CatalogStore::performRun(std::shared_ptr<RunContext> context) {
  // The task begins on the main actor, after the caller is done.
  poster()([context = std::move(context)](CatalogStore& store) {
    if (context->cloud)
      store.readInCloud(context);
    else
      store.readOnDevice(context);
  });
}

void CatalogStore::readOnDevice(std::shared_ptr<RunContext> context) {
  auto service = environment_.recognition.service;
  if (!service) service = std::make_shared<recognition::UnavailableRecognitionService>();
  // Built on the main actor because it reads the store's members. The background work below holds
  // copies and touches the store only through the poster.
  recognition::RecognitionRequest request{context->source,        context->item.kind == ScoreKind::image,
                                          context->work,          context->out,
                                          context->item.fileName, progressHandler(context->run)};
  inBackground([post = poster(), service, request, context] {
    // An exception leaving a thread's function would end the process, so failures are caught here
    // and posted as text.
    try {
      auto filing = service->recognize(request);
      post([filing = std::move(filing), context](CatalogStore& store) {
        store.fileResult(filing, context->id, context->title, context->out, context->run);
      });
    } catch (const std::exception& e) {
      post([message = std::string(e.what()), context](CatalogStore& store) { store.deviceFailed(context, message); });
    }
  });
}

void CatalogStore::readInCloud(std::shared_ptr<RunContext> context) {
  const auto& r = environment_.recognition;
  // The page count comes from the PDF itself, then from the count stored on the piece, then is 0.
  std::shared_ptr<platform::PdfDocument> document = r.pdf ? r.pdf->open(context->source) : nullptr;
  int pages = document ? document->pageCount() : static_cast<int>(context->item.splitPageCount.value_or(0));
  // Lets go of the document here, so this function does not hold it through the long read.
  document.reset();
  recognition::CloudReader::Read read;
  // A bare pointer, like the settings further down. The background lambda captures the matching
  // shared pointers, and those captures must stay even though its body does not name them.
  read.http = r.http.get();
  read.base = r.cloudBase;
  read.file = context->source;
  read.name = context->item.fileName;
  read.pages = pages;
  read.keys = recognition::KeyStack::keys(r.cloudKeys->keyEntries(), pages);
  read.work = context->work;
  read.out = context->out;
  read.progress = progressHandler(context->run);
  read.settings = r.settings.get();
  auto native = r.native ? r.native : std::make_shared<recognition::NativeCollection>();
  read.collectionView = [native](const std::string& manifest) { return native->collectionView(manifest); };
  auto service = r.service ? r.service : std::make_shared<recognition::UnavailableRecognitionService>();
  auto cloudRead = r.cloudRead ? r.cloudRead : recognition::CloudReader::read;
  // The settings and services outlive the read: the read holds them.
  inBackground(
      [post = poster(), read, service, native, cloudRead, context, settings = r.settings, http = r.http]() mutable {
        std::error_code ec;
        fs::create_directories(context->work, ec);
        // Without a work folder the cloud read is not tried; the run goes straight to the device
        // path.
        if (ec) {
          post([context, why = ec.message()](CatalogStore& store) { store.cloudFailed(context, why); });
          return;
        }
        // Renders the page pictures while the cloud reads, on a thread of its own. The future is
        // shared because get() on a plain one works only once, while the callback below may be
        // called again and the failure path waits on it too.
        auto pictures = std::async(std::launch::async, [service, source = context->source, work = context->work] {
                          return service->renderPages(source, work);
                        }).share();
        // Blocks until rendering is over. An empty result means success; otherwise it is the
        // reason in words.
        read.pictures = [pictures]() -> std::optional<std::string> {
          try {
            pictures.get();
            return std::nullopt;
          } catch (const std::exception& e) {
            return std::string(e.what());
          }
        };
        try {
          auto filing = cloudRead(read);
          // Hashing a whole PDF is no work for the main thread.
          auto digest = recognition::CloudRecognition::fileDigest(context->source);
          post([filing = std::move(filing), digest = std::move(digest), context](CatalogStore& store) {
            const auto& r = store.environment_.recognition;
            if (r.cloudKeys) r.cloudKeys->refreshUsage();
            // A file that could not be hashed is not noted, but its result is still filed.
            if (digest && r.settings) recognition::CloudRecognition::noteScanRead(*digest, *r.settings);
            store.fileResult(filing, context->id, context->title, context->out, context->run);
          });
        } catch (const std::exception& e) {
          // Rendering works in the same folder the device read will use, so it has to end before
          // the fallback starts. wait() is used because get() would rethrow a rendering error
          // inside this handler.
          pictures.wait();
          post([context, why = describe(e)](CatalogStore& store) { store.cloudFailed(context, why); });
        }
      });
}

// The run is not failed here. The same run object goes on to the device, so whoever holds it sees
// one reading with one ending.
void CatalogStore::cloudFailed(std::shared_ptr<RunContext> context, const std::string& description) {
  platform::log("[cloud] " + context->title + ": read on the phone instead — " + description);
  // Done before the device read, because startRun takes a leftover resume file as a reason to
  // return to the cloud.
  recognition::CloudReader::forgetJob(context->work);
  if (environment_.recognition.cloudKeys) environment_.recognition.cloudKeys->refreshUsage();
  context->cloud = false;
  readOnDevice(std::move(context));
}

void CatalogStore::endRun(const Uuid& id, const std::shared_ptr<RecognitionRun>& run) {
  // A later run of the same piece may have taken the place; it stays.
  auto it = runs_.find(id);
  if (it != runs_.end() && it->second == run) runs_.erase(it);
}

// Progress, run and map entry are settled before the state changes, so observers of the list find
// no run still listed. The work folder stays, and a later run can count its checkpoints.
void CatalogStore::deviceFailed(const std::shared_ptr<RunContext>& context, const std::string& message) {
  if (recognitionProgress_.erase(context->id)) progressChanged_.call();
  context->run->fail(message);
  endRun(context->id, context->run);
  setRecognition(RecognitionState::failed(message), context->id);
}

// Ends a run whose result was read but could not be moved into the catalogue. The scan stays in
// the list as failed.
void CatalogStore::saveFailed(const Uuid& id, const std::shared_ptr<RecognitionRun>& run, const std::string& message) {
  auto text = kSaveFailed + message;
  if (recognitionProgress_.erase(id)) progressChanged_.call();
  run->fail(text);
  endRun(id, run);
  setRecognition(RecognitionState::failed(text), id);
}

void CatalogStore::setRecognition(RecognitionState state, const Uuid& id) {
  auto it = std::find_if(items_.begin(), items_.end(), [&](const ScoreItem& i) { return i.id == id; });
  // The piece may have been deleted while it was read; then nothing is announced or saved.
  if (it == items_.end()) return;
  it->recognition = std::move(state);
  itemsChanged_.call();
  save();
}

// Ends a run in one of three ways: nothing found, a single score, or a collection. Files are moved
// before the list changes, so a failed move leaves the list without a new entry. tidyUp comes last
// because the plates are written with the work folder at hand.
void CatalogStore::fileResult(const CollectionFiling& filing, const Uuid& id, const std::string& title,
                              const fs::path& out, const std::shared_ptr<RecognitionRun>& run) {
  if (recognitionProgress_.erase(id)) progressChanged_.call();
  if (filing.filing == CollectionFiling::Kind::nothing) {
    run->fail(kNothingFound);
    endRun(id, run);
    setRecognition(RecognitionState::failed(kNothingFound), id);
    return;
  }
  // Checks the whole filing before the first move, so a bad name late in the list leaves no
  // half-filed collection.
  if (auto bad = unplainNumberFile(filing)) {
    saveFailed(id, run, "the result file “" + *bad + "” is not a plain file name.");
    return;
  }
  // The scan's entry leaves the list in tidyUp, but the new pieces keep its file name, through
  // which scanSource finds it again.
  std::optional<std::string> scan;
  for (const auto& i : items_)
    if (i.id == id) {
      scan = i.fileName;
      break;
    }
  auto native = environment_.recognition.native ? environment_.recognition.native
                                                : std::make_shared<recognition::NativeCollection>();
  auto work = workFolder(id);
  auto items = items_;
  auto failedPages = filing.failedPages.empty() ? std::nullopt : std::optional(filing.failedPages);
  auto disagreements =
      filing.barNumberDisagreements.empty() ? std::nullopt : std::optional(filing.barNumberDisagreements);

  if (auto number = filing.singleNumber()) {
    // filename() keeps the last part of the path, so the title "Mass/Kyrie" becomes
    // "Kyrie.musicxml" and cannot point into another folder.
    auto name = fs::path(title + ".musicxml").filename().string();
    if (name.empty() || name == "." || name == "..") name = "Score.musicxml";
    auto dest = disk_.freeFileURL(name);
    std::error_code ec;
    fs::rename(out / number->file, dest, ec);
    if (ec) {
      saveFailed(id, run, ec.message() + " (" + number->file + ")");
      return;
    }
    // The ink map follows the score's new name: beside "Kyrie 2.musicxml" it becomes "Kyrie
    // 2.ink.json". If it cannot be moved, that is logged and the score is filed all the same.
    auto ink = out / (deletingPathExtension(number->file) + ".ink.json");
    if (fs::exists(ink, ec)) {
      fs::rename(ink, dest.parent_path() / (dest.stem().string() + ".ink.json"), ec);
      if (ec) platform::log("[plate] " + dest.filename().string() + ": Ink Map not kept, so no plate: " + ec.message());
    }
    native->writePlate({dest, *number, true, scan, work, false});
    auto score = platform::readWholeFile(dest, platform::kScoreFileCap);

    ScoreItem piece;
    piece.id = Uuid::random();
    piece.title = title;
    piece.fileName = dest.filename().string();
    piece.kind = ScoreKind::musicxml;
    piece.addedAt = now();
    piece.sourceFileName = scan;
    piece.failedPages = failedPages;
    piece.barNumberDisagreements = disagreements;
    if (!number->printedPages.empty()) piece.printedPages = number->printedPages;
    items.push_back(std::move(piece));
    setItems(std::move(items));
    // The piece is in the list by now even if its text could not be read back; the run then ends
    // without a text.
    if (score)
      run->finish(*score);
    else
      run->end();
  } else {
    auto folder = disk_.freeFolderURL(CollectionFiling::collectionTitle(title));
    std::error_code ec;
    // Moves the whole output folder in one step, so the numbers' files arrive together or not at
    // all.
    fs::rename(out, folder, ec);
    if (ec) {
      saveFailed(id, run, ec.message() + " (" + out.filename().string() + ")");
      return;
    }
    auto at = now();
    ScoreItem collection;
    collection.id = Uuid::random();
    collection.title = title;
    collection.fileName = folder.filename().string();
    collection.kind = ScoreKind::collection;
    collection.addedAt = at;
    collection.sourceFileName = scan;
    collection.failedPages = failedPages;
    collection.barNumberDisagreements = disagreements;
    // Copied rather than moved, since the numbers below still take its file name and id.
    items.push_back(collection);
    for (const auto& number : filing.numbers) items.emplace_back(number, collection.fileName, at, collection.id);
    setItems(std::move(items));
    for (const auto& number : filing.numbers)
      native->writePlate({folder / number.file, number, false, scan, work, true});
    run->end();
  }
  tidyUp(id, run);
}

// Takes the scan's entry out of the list, then its work folder, and saves at the end. The failure
// paths do not come here, so a failed reading keeps its entry and folder.
void CatalogStore::tidyUp(const Uuid& id, const std::shared_ptr<RecognitionRun>& run) {
  endRun(id, run);
  std::vector<ScoreItem> items;
  for (const auto& i : items_)
    if (i.id != id) items.push_back(i);
  setItems(std::move(items));
  std::error_code ec;
  fs::remove_all(workFolder(id), ec);
  // For a rescan, the piece being replaced is deleted only now that its successor is filed. If the
  // new reading fails, the old piece stays.
  if (auto r = rescans_.find(id); r != rescans_.end()) {
    auto old = r->second;
    rescans_.erase(r);
    auto it = std::find_if(items_.begin(), items_.end(), [&](const ScoreItem& i) { return i.id == old; });
    // Passes a copy, because deletePiece takes a reference and an element of items_ would not
    // survive its own removal.
    if (it != items_.end()) deletePiece(ScoreItem(*it));
  }
  save();
}

}  // namespace chorvale::catalogue
