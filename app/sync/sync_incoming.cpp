// What records from other computers do here: pieces decided and filed into
// the catalogue (renamed where their names are taken), kept back until their
// files are here, deletions applied, and the account document merged.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <thread>

#include "catalogue/footprint.hpp"
#include "platform/files.hpp"
#include "player/host_state.hpp"
#include "player/plate.hpp"
#include "sync/cloud_catalog_sync.hpp"

namespace chorvale::sync {

namespace fs = std::filesystem;
using detail::logLine;
using platform::PendingRecordZoneChange;
using platform::Task;

namespace {

// A view, not a copy: the bytes have to outlive it.
std::string_view asView(const platform::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Paths with equal content share one digest, and with it one inbox file and one cloud record. For
// a.pdf and b.pdf of the same content the set holds a single element.
std::set<std::string> distinctDigests(const std::map<std::string, std::string>& files) {
  std::set<std::string> out;
  for (const auto& [path, sha] : files) out.insert(sha);
  return out;
}

// The words a singer reads for a file that could not be written.
std::string plainWords(int error) {
  // EEXIST and EIO, which runFileWork sets itself, have no words of their own and end in the
  // default.
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return "This computer's disk is full";
    case EACCES:
    case EPERM:
    case EROFS:
      return "This computer does not let the sync write into the library";
    case ELOOP:
      return "The library holds a link where a file of the piece belongs";
    default:
      return "A file of the piece could not be written";
  }
}

// For "a.pdf" this gives something like ".a.pdf.sync-52817.tmp". The generator is thread-local
// because placeCopy runs on a background thread while the inbox functions build names elsewhere,
// and a shared one would need a lock.
std::string tempName(const fs::path& destination) {
  static thread_local std::mt19937_64 random{std::random_device{}()};
  return "." + destination.filename().string() + ".sync-" + std::to_string(random() % 1000000000) + ".tmp";
}

// No existing component from `root` down to `path` may be a symbolic link,
// so that a link planted in the folder cannot carry a write outside it.
bool holdsNoLink(const fs::path& root, const std::string& relative) {
  // The root itself is not examined, just what is appended to it: for "a/b.pdf" first root/a, then
  // root/a/b.pdf.
  fs::path at = root;
  for (const auto& part : fs::path(relative)) {
    at /= part;
    struct stat info {};
    // lstat describes the link itself, where stat would follow it and report its target.
    if (::lstat(at.c_str(), &info) != 0) return true;  // nothing further exists
    if (S_ISLNK(info.st_mode)) return false;
  }
  return true;
}

}  // namespace

// --- writing files ---

int CloudCatalogSync::placeCopy(const fs::path& source, const fs::path& destination) {
  // Beside the destination under a hidden name, then renamed over it: a kill
  // at any point leaves the old file or the new one.
  std::error_code ec;
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return ec.value();
  // In the destination's own folder, since a rename cannot cross from one file system to another.
  auto temp = destination.parent_path() / tempName(destination);
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  // O_EXCL makes the open fail if the name exists, be it a file or a link, instead of writing into
  // what is there.
  int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (out < 0) {
    // Saved first, because close may overwrite errno.
    int e = errno;
    ::close(in);
    return e;
  }
  int failure = 0;
  char buffer[1 << 16];
  for (;;) {
    ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = errno;
      break;
    }
    if (n == 0) break;
    // A write may take less than it was given: of 65536 bytes it may accept 40000, and the next
    // round offers the remaining 25536 from there.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      // A write of zero bytes sets no errno and would repeat for ever, so it is turned into EIO.
      if (w <= 0) {
        failure = w < 0 ? errno : EIO;
        break;
      }
      done += w;
    }
    if (failure) break;
  }
  ::close(in);
  // Before the rename, so that after a power cut the destination's name does not stand for data
  // that never reached the disk.
  if (!failure && ::fsync(out) != 0) failure = errno;
  // Closing can report a late write error, and then the rename is skipped. An earlier failure
  // keeps precedence, being the cause.
  if (::close(out) != 0 && !failure) failure = errno;
  if (!failure && ::rename(temp.c_str(), destination.c_str()) != 0) failure = errno;
  if (failure) ::unlink(temp.c_str());
  return failure;
}

// Named, not anonymous: the filing's coroutine frame holds them.
namespace incoming_detail {

// What the background job needs, copied in beforehand, and what it found out. The job touches no
// member of the sync; fileIncoming fills the inputs and reads the results after the job has
// answered.
struct FileWork {
  struct Write {
    std::string path, digest;
    fs::path source;
    std::optional<FileHashes::Entry> known;  // the hashes entry for the path
  };
  fs::path catalog;
  std::vector<Write> writes;
  // Catalogue paths the replaced piece held and that no piece needs any more.
  std::vector<std::string> stale;
  // Copies source to destination and returns 0 or an errno value, as placeCopy does.
  std::function<int(const fs::path&, const fs::path&)> place;
  // Results.
  std::map<std::string, FileHashes::Entry> entries;  // path to what it holds now
  std::set<std::string> gone;                        // paths whose entry goes
  // The first path that failed, with its errno value. The entries and gone paths collected before
  // it still hold.
  std::optional<std::pair<std::string, int>> failure;
};

// Takes the writes in order and stops at the first failure without undoing earlier ones. That is
// harmless to a later attempt: files already placed are recognised by their digest and passed
// over. The stale files are then still there, because their removal comes after the last write.
void runFileWork(FileWork& work) {
  for (const auto& w : work.writes) {
    auto destination = work.catalog / w.path;
    if (!holdsNoLink(work.catalog, w.path)) {
      work.failure = {w.path, ELOOP};
      return;
    }
    auto stamp = FileHashes::stamp(destination);
    std::error_code ec;
    if (!stamp && fs::exists(fs::symlink_status(destination, ec))) {
      // A folder or another kind of file has the name.
      work.failure = {w.path, EEXIST};
      return;
    }
    if (stamp) {
      std::optional<std::string> digest;
      // The known digest stands in for reading the whole file, provided size and modification time
      // are still those it was taken at.
      if (w.known && w.known->size == stamp->size && w.known->modified == stamp->modified) digest = w.known->sha;
      if (!digest) digest = FileHashes::sha256Hex(destination);
      // Noted even if the file is about to be replaced: should the placing fail, the entry
      // describes what is still there.
      if (digest) work.entries[w.path] = FileHashes::Entry{stamp->size, stamp->modified, *digest};
      // A file that could not be hashed has an empty digest, which equals no string, so it is not
      // taken for being in place.
      if (digest == w.digest) continue;  // already in place
    } else {
      // Nothing is at the path, so an old hashes entry for it would be wrong. A successful placing
      // below takes this back.
      work.gone.insert(w.path);
    }
    // An inbox file is used only when it holds what its name says.
    if (FileHashes::sha256Hex(w.source) != w.digest) {
      // gatherFiles accepts an inbox file because it exists, so a wrong one has to go, or the next
      // attempt would pick it up again instead of looking elsewhere.
      std::error_code removed;
      fs::remove(w.source, removed);
      work.failure = {w.path, EIO};
      return;
    }
    if (int e = work.place(w.source, destination)) {
      work.failure = {w.path, e};
      return;
    }
    // Stamped anew, since the placed file has a modification time of its own; the digest is the
    // one just verified on the source.
    if (auto placed = FileHashes::stamp(destination)) {
      work.entries[w.path] = FileHashes::Entry{placed->size, placed->modified, w.digest};
      work.gone.erase(w.path);
    }
  }
  // The replaced piece's stale files go only once every new file is in place.
  for (const auto& path : work.stale) {
    // A link on the way to a stale file leaves that file where it is. Unlike for a write, the
    // piece does not fail over it.
    if (!holdsNoLink(work.catalog, path)) continue;
    std::error_code ec;
    // remove answers false for a file that was not there, so the entry is dropped for files
    // deleted here.
    if (fs::remove(work.catalog / path, ec)) work.gone.insert(path);
  }
}

}  // namespace incoming_detail

using incoming_detail::FileWork;

namespace {

// Runs the job away from the actor and resumes the coroutine with the same object. Job and
// coroutine share ownership of it but do not use it at once: the job writes, and the caller reads
// after the answer. Without a background runner a detached thread does the work.
Task<std::shared_ptr<FileWork>> fileWorkOffMain(platform::Executor& actor,
                                                std::function<void(std::function<void()>)> background,
                                                std::shared_ptr<FileWork> work) {
  co_return co_await platform::answerOf<std::shared_ptr<FileWork>>(
      actor, [&](platform::Resume<std::shared_ptr<FileWork>> resume) {
        // Captured by value, because the job runs after this lambda has returned.
        auto job = [resume, work] {
          runFileWork(*work);
          resume(work);
        };
        if (background)
          background(std::move(job));
        else
          std::thread(std::move(job)).detach();
      });
}

}  // namespace

// --- records from elsewhere ---

void CloudCatalogSync::receiveFileRecord(const CloudRecord& record) {
  // Puts a fetched file into the inbox under its digest. It reports nothing on failure;
  // gatherFiles looks for the file afterwards.
  const auto* sha = record.text("sha");
  const auto* asset = record.asset("asset");
  // The digest becomes a file name: only 64 lower-case hexadecimal digits do.
  if (!sha || !isContentDigest(*sha) || !asset || asset->fileURL.empty() || asset->sha256 != *sha) return;
  std::error_code ec;
  auto destination = inbox() / *sha;
  // The name is the digest, so a file already there stands for the same content.
  if (fs::exists(destination, ec)) return;
  auto temp = inbox() / tempName(destination);
  // A hard link costs no copying; where linking fails, as across file systems, the file is copied.
  if (::link(asset->fileURL.c_str(), temp.c_str()) != 0) {
    fs::copy_file(asset->fileURL, temp, ec);
    if (ec) {
      fs::remove(temp, ec);
      return;
    }
  }
  // The digest's name appears with the complete file behind it. A half-written copy under that
  // name would count as gathered.
  fs::rename(temp, destination, ec);
  if (ec) fs::remove(temp, ec);
}

// Answers the inbox path for each distinct digest of the piece, or nothing if even one file cannot
// be had. It looks in the inbox, then in the catalogue, and asks the cloud for the rest in one
// request.
Task<std::optional<std::map<std::string, fs::path>>> CloudCatalogSync::gatherFiles(
    const SyncRules::Incoming& incoming) {
  // Keeps this object alive while the coroutine is suspended.
  auto self = shared_from_this();
  if (!store_) co_return std::nullopt;
  std::map<std::string, fs::path> gathered;
  std::vector<std::string> missing;
  std::error_code ec;
  for (const auto& sha : distinctDigests(incoming.piece.files)) {
    auto inInbox = inbox() / sha;
    if (fs::exists(inInbox, ec)) {
      gathered[sha] = inInbox;
      continue;
    }
    // A catalogue file with that content, taken only while its stamp still
    // says it holds what the hashes say.
    if (auto path = hashes_.path(sha); path && isSafeRelativePath(*path)) {
      auto source = catalogFolder() / *path;
      auto stamp = FileHashes::stamp(source);
      const auto& entry = hashes_.entries.at(*path);
      if (stamp && stamp->size == entry.size && stamp->modified == entry.modified) {
        auto temp = inbox() / tempName(inInbox);
        // The inbox name keeps the content even after the catalogue file is replaced. If a new
        // version swaps the contents of a.pdf and b.pdf, both are in the inbox before the first is
        // overwritten, so neither is lost.
        if (::link(source.c_str(), temp.c_str()) != 0) fs::copy_file(source, temp, ec);
        fs::rename(temp, inInbox, ec);
        if (ec) fs::remove(temp, ec);
      }
    }
    if (fs::exists(inInbox, ec))
      gathered[sha] = inInbox;
    else
      missing.push_back(sha);
  }
  if (missing.empty()) co_return gathered;
  std::vector<RecordID> ids;
  for (const auto& sha : missing) ids.push_back(fileRecordID(incoming.key, sha));
  auto answer = co_await database_->records(std::move(ids));
  // Failures are just logged here; the look into the inbox below decides.
  if (auto* e = std::get_if<platform::CloudError>(&answer)) {
    logLine("files not fetched: " + e->description);
  } else {
    for (const auto& [id, outcome] : std::get<0>(answer)) {
      if (auto* e = std::get_if<platform::CloudError>(&outcome))
        logLine(id.recordName + " not fetched: " + e->description);
      else
        receiveFileRecord(std::get<CloudRecord>(outcome));
    }
  }
  // The disk is asked, not the answer, since receiveFileRecord may have turned a fetched record
  // down. Files that did arrive stay in the inbox for the next attempt.
  for (const auto& sha : missing) {
    if (!fs::exists(inbox() / sha, ec)) co_return std::nullopt;
    gathered[sha] = inbox() / sha;
  }
  co_return gathered;
}

bool CloudCatalogSync::isNameTaken(const std::string& name, const std::set<std::string>& replacedNames,
                                   const std::set<std::string>& otherNames,
                                   const std::map<std::string, std::string>& otherFiles,
                                   const SyncPiece& incoming) const {
  // The replaced piece gives its names up, so they are free to the incoming one.
  if (replacedNames.contains(name)) return false;
  auto own = incoming.files.find(name);
  // Two pieces may share a path if both hold a file there with the same digest. With different
  // digests, or where one side has the name without a file, it is taken.
  if (otherNames.contains(name)) {
    auto theirs = otherFiles.find(name);
    return own == incoming.files.end() || theirs == otherFiles.end() || theirs->second != own->second;
  }
  std::error_code ec;
  auto onDisk = catalogFolder() / name;
  // symlink_status does not follow links, so a dangling link also occupies the name.
  if (!fs::exists(fs::symlink_status(onDisk, ec))) return false;
  if (own == incoming.files.end()) return true;
  // A folder has no stamp and therefore no digest, and its name counts as taken. A file left over
  // with exactly the incoming content does not block the name.
  auto digest = FileHashes::stamp(onDisk) ? FileHashes::sha256Hex(onDisk) : std::nullopt;
  return !digest || *digest != own->second;
}

// Queues the deletion of the piece's record and one file record per distinct digest; the engine
// carries it out later. Local files and the ledger are not touched here.
void CloudCatalogSync::queueRecordDeletions(const std::string& key, const std::map<std::string, std::string>& files) {
  if (!engine_) return;
  std::vector<PendingRecordZoneChange> changes{{PendingRecordZoneChange::Kind::deleteRecord, pieceRecordID(key)}};
  for (const auto& sha : distinctDigests(files))
    changes.push_back({PendingRecordZoneChange::Kind::deleteRecord, fileRecordID(key, sha)});
  engine_->state().add(changes);
}

// Answers what is wrong with the piece, or nothing if it can be filed: the top item comes first
// and has no parent, members point to it, and no id occurs twice, neither within the piece nor
// against other pieces in the store. A piece without items passes.
std::optional<std::string> CloudCatalogSync::breaksOneIdPerItem(const SyncPiece& piece,
                                                                const std::optional<SyncPiece>& replaced) const {
  if (piece.items.empty()) return std::nullopt;
  const auto& top = piece.items.front();
  if (top.id != piece.id || top.parentID) return "its first item is not the piece itself";
  std::set<Uuid> ids;
  for (const auto& item : piece.items)
    if (!ids.insert(item.id).second) return "it holds the id " + item.id.text() + " twice";
  for (std::size_t i = 1; i < piece.items.size(); ++i)
    if (piece.items[i].parentID != top.id) return "a member does not belong to its top item";
  // Ids of the replaced piece may come back, because replacePieces takes its items out as the new
  // ones go in.
  std::set<Uuid> replacing;
  if (replaced)
    for (const auto& item : replaced->items) replacing.insert(item.id);
  if (store_)
    for (const auto& item : store_->items())
      if (ids.contains(item.id) && !replacing.contains(item.id))
        return "the id " + item.id.text() + " belongs to another piece here";
  return std::nullopt;
}

// Files a decided piece and answers whether it did. The order matters: files first, then the
// ledger, the store last, so that a file that cannot be written leaves the catalogue's items as
// they were. A failed write puts the record back among the deferred ones.
Task<bool> CloudCatalogSync::fileIncoming(const SyncRules::Incoming& incoming, const CloudRecord& record,
                                          const std::optional<SyncPiece>& replaced,
                                          const std::vector<SyncPiece>& others,
                                          const std::map<std::string, fs::path>& files, bool retiringTwin) {
  auto self = shared_from_this();
  if (!store_) co_return false;
  // 1. What the other pieces and the replaced one hold.
  std::set<std::string> replacedNames = replaced ? replaced->topNames() : std::set<std::string>{};
  std::set<std::string> otherNames;
  std::map<std::string, std::string> otherFiles;
  for (const auto& other : others) {
    otherNames.merge(other.topNames());
    // Where several pieces share a path the first digest stays; isNameTaken compares against that
    // one.
    for (const auto& [path, sha] : other.files) otherFiles.emplace(path, sha);
  }
  // 2. New names where the piece's are taken.
  auto map = SyncPiece::renames(incoming.piece.topNames(), [&](const std::string& name) {
    return isNameTaken(name, replacedNames, otherNames, otherFiles, incoming.piece);
  });
  auto filed = incoming.piece.refiled(map);
  // No names could be found that keep the piece's files apart. The record is not deferred for
  // this.
  if (!filed) {
    logLine("piece-" + incoming.key + " not written: its files would share a name");
    co_return false;
  }
  // 3 and 4. The files, off the main thread; the stale ones go last.
  auto work = std::make_shared<FileWork>();
  work->catalog = catalogFolder();
  work->place = environment_.placeFile ? environment_.placeFile : placeCopy;
  for (const auto& [path, sha] : filed->files) {
    auto source = files.find(sha);
    if (source == files.end()) continue;
    FileWork::Write w{path, sha, source->second, std::nullopt};
    // A copy of the entry, so that the job need not read hashes_ while the main thread may change
    // it.
    if (auto known = hashes_.entries.find(path); known != hashes_.entries.end()) w.known = known->second;
    work->writes.push_back(std::move(w));
  }
  // If the replaced piece held a.pdf and b.pdf and the new one holds a.pdf and c.pdf, b.pdf is
  // stale, unless another piece holds it too.
  if (replaced)
    for (const auto& [path, sha] : replaced->files)
      if (!filed->files.contains(path) && !otherFiles.contains(path) && isSafeRelativePath(path))
        work->stale.push_back(path);
  // The last suspension in this function. What follows runs in one stretch, so ledger, queue and
  // store change without other work on the actor in between. The store may have gone during the
  // wait, hence the check after it.
  work = co_await fileWorkOffMain(*environment_.mainActor, environment_.background, work);
  if (!store_) co_return false;
  // Taken over before the failure is looked at: files placed ahead of it are in the catalogue, and
  // the hashes must say so.
  for (const auto& [path, entry] : work->entries) hashes_.entries[path] = entry;
  for (const auto& path : work->gone)
    if (!work->entries.contains(path)) hashes_.entries.erase(path);
  if (work->failure) {
    // Nothing more of the piece is filed: sending it on without that file
    // would delete the file everywhere. It waits and is tried again.
    auto why = plainWords(work->failure->second);
    platform::log("[sync] " + work->failure->first + " not written: " + std::strerror(work->failure->second));
    writeProblem_ = why;
    fail(why, false);
    ledger_.deferred[incoming.key] = record.archived();
    saveLedger();
    co_return false;
  }
  // The twin this piece stands in for leaves the cloud, once the piece is here.
  if (retiringTwin && replaced) {
    auto twinKey = replaced->key();
    auto twinEntry = ledger_.pieces.find(twinKey);
    // The ledger's files come first, as they name what the cloud holds; the local piece may have
    // changed since.
    queueRecordDeletions(twinKey, twinEntry != ledger_.pieces.end() ? twinEntry->second.files : replaced->files);
    // With entry, change mark and outgoing copy gone, nothing of the twin remains here to be sent
    // again.
    ledger_.pieces.erase(twinKey);
    ledger_.dirty.erase(twinKey);
    outgoing_.erase(twinKey);
  }
  // 5. Page-picture records follow renamed files.
  if (!map.empty())
    for (const auto& [path, sha] : filed->files) {
      if (!path.ends_with(".plate.json")) continue;
      auto bytes = platform::readWholeFile(catalogFolder() / path, platform::kRecordFileCap);
      if (!bytes) continue;
      if (auto rewritten = player::Plate::refiled(*bytes, map)) {
        try {
          platform::writeFileAtomically(catalogFolder() / path, *rewritten);
        } catch (const std::exception&) {}
      }
    }
  // 6. Module documents.
  auto& modules = store_->modules();
  std::error_code ec;
  // Documents the new version no longer has are removed. For a retired twin they stay, like the
  // rest of its player state.
  if (replaced && !retiringTwin)
    for (const auto& [key, bytes] : replaced->modules)
      if (!filed->modules.contains(key))
        if (auto file = modules.stateFile(key); file && holdsNoLink(modules.directory, key + ".json"))
          fs::remove(*file, ec);
  for (const auto& [key, bytes] : filed->modules) {
    auto file = modules.stateFile(key);
    if (!file || !holdsNoLink(modules.directory, key + ".json")) continue;
    // A retired twin's player state stays as it was here.
    if (retiringTwin && fs::exists(*file, ec)) continue;
    // A module document that cannot be written does not hold the piece back, unlike one of its
    // files.
    try {
      fs::create_directories(file->parent_path(), ec);
      platform::writeFileAtomically(*file, asView(bytes));
    } catch (const std::exception&) {}
  }
  writeProblem_.reset();
  // 7. The ledger, with the names as received.
  ledger_.pieces[incoming.key] = SyncEntry{incoming.fingerprint, incoming.piece.files, record.systemFields()};
  ledger_.dirty.erase(incoming.key);
  ledger_.deferred.erase(incoming.key);
  outgoing_.erase(incoming.key);
  // Sends still queued for this piece describe the version just replaced, so its own record and
  // its file records leave the queue. Changes queued for other pieces stay.
  if (engine_) {
    std::vector<PendingRecordZoneChange> ours;
    for (const auto& change : engine_->state().pendingRecordZoneChanges()) {
      const auto& name = change.recordID.recordName;
      auto file = parseFileRecordName(name);
      if (name == "piece-" + incoming.key || (file && file->first == incoming.key)) ours.push_back(change);
    }
    engine_->state().remove(ours);
  }
  saveLedger();
  // 8.
  auto title = filed->items.empty() ? incoming.key : filed->items.front().title;
  logLine("filed " + title + (map.empty() ? "" : " under new names"));
  if (filed->items.empty()) logLine("piece " + incoming.key + " has no items");
  // 9. The store.
  std::set<Uuid> replacedIDs;
  // Empty when the piece is new here, and then the call below just adds.
  if (replaced)
    for (const auto& item : replaced->items) replacedIDs.insert(item.id);
  store_->replacePieces(replacedIDs, filed->items);
  // 10. The inbox keeps nothing of it.
  for (const auto& sha : distinctDigests(filed->files)) fs::remove(inbox() / sha, ec);
  co_return true;
}

// Takes the record by value, since the coroutine frame must own it across the waits. A record goes
// through reading, the check against the ledger, gathering, the decision and the filing, and may
// leave at each of these.
Task<void> CloudCatalogSync::applyPieceRecord(CloudRecord record) {
  auto self = shared_from_this();
  if (!store_ || !engine_) co_return;
  auto incoming = readIncoming(record);
  if (!incoming) co_return;
  const auto& key = incoming->key;
  // 3. A version the ledger knows.
  if (auto entry = ledger_.pieces.find(key);
      entry != ledger_.pieces.end() && entry->second.fingerprint == incoming->fingerprint) {
    // The content is known, but the system fields may be newer, and recordToSave builds the next
    // save on them.
    entry->second.systemFields = record.systemFields();
    ledger_.deferred.erase(key);
    co_return;
  }
  // 4 and 5. Its files, or it waits for them.
  auto files = co_await gatherFiles(*incoming);
  if (!store_ || !engine_) co_return;
  if (!files) {
    logLine("piece " + key + " waits for its files");
    // Kept by piece key, so a later version takes the place of one still waiting.
    ledger_.deferred[key] = record.archived();
    co_return;
  }
  // 6. The decision, on the local pieces as they stand now.
  auto local = localPieces();
  // Looked up after the wait, because the ledger may have changed while the files were being
  // fetched.
  std::optional<SyncEntry> entry;
  if (auto it = ledger_.pieces.find(key); it != ledger_.pieces.end()) entry = it->second;
  std::optional<SyncRules::Time> dirty;
  if (auto it = ledger_.dirty.find(key); it != ledger_.dirty.end()) dirty = timeOf(it->second);
  auto arrival = SyncRules::arrival(*incoming, entry, dirty, local);
  // 7. Acting on it.
  switch (arrival.fate) {
    // The local piece stays, yet the ledger takes the received version as what the cloud holds, so
    // that the next save starts from its system fields. The change mark is left alone.
    case SyncRules::Arrival::Case::keepLocal:
      ledger_.pieces[key] = SyncEntry{incoming->fingerprint, incoming->piece.files, record.systemFields()};
      ledger_.deferred.erase(key);
      scheduleScan();
      co_return;
    // The incoming piece leaves the cloud; nothing local changes.
    case SyncRules::Arrival::Case::dropIncoming:
      queueRecordDeletions(key, incoming->piece.files);
      ledger_.deferred.erase(key);
      co_return;
    case SyncRules::Arrival::Case::file:
      break;
  }
  std::optional<SyncPiece> replaced;
  // If no local piece has that id, replaced stays empty and the piece is filed as an addition,
  // without retiring a twin.
  if (arrival.replacing)
    for (const auto& p : local)
      if (p.id == *arrival.replacing) {
        replaced = p;
        break;
      }
  if (auto why = breaksOneIdPerItem(incoming->piece, replaced)) {
    // Filed, it would break the catalogue; kept aside, it would wait for ever.
    logLine("piece " + key + " refused: " + *why);
    ledger_.deferred.erase(key);
    co_return;
  }
  bool retiring = arrival.retiringTwin && replaced;
  // Neither the piece's own earlier version nor the replaced one counts as another piece;
  // otherwise their names would seem taken and the files would be renamed.
  std::vector<SyncPiece> others;
  for (const auto& p : local)
    if (p.id != incoming->piece.id && (!replaced || p.id != replaced->id)) others.push_back(p);
  // The answer is not needed: fileIncoming defers the record itself when a file cannot be written.
  co_await fileIncoming(*incoming, record, replaced, others, *files, retiring);
}

void CloudCatalogSync::applyPieceDeletion(const std::string& key) {
  // Ahead of the early returns, so that a version still waiting for its files is not filed after
  // the deletion.
  ledger_.deferred.erase(key);
  if (!store_) return;
  auto entry = ledger_.pieces.find(key);
  if (entry == ledger_.pieces.end()) return;
  // Copied before the entry goes, as its fingerprint is compared below.
  auto removed = entry->second;
  ledger_.pieces.erase(entry);
  auto local = localPieces();
  auto piece = std::find_if(local.begin(), local.end(), [&](const SyncPiece& p) { return p.key() == key; });
  if (piece == local.end()) return;
  std::set<Uuid> ids;
  for (const auto& item : piece->items) ids.insert(item.id);
  bool busy = store_->isReading(ids);
  // A fingerprint other than the ledger's means the piece changed here since the last exchange. An
  // earlier change date is kept, as try_emplace does not overwrite.
  if (piece->fingerprint() != removed.fingerprint || busy) {
    // A change made here, or a reading running here, wins over a deletion
    // made elsewhere: with its entry gone, the piece is sent as a new one.
    ledger_.dirty.try_emplace(key, now());
    scheduleScan();
    return;
  }
  // Paths other pieces need, which the removal must spare. Both the files in their sync form and
  // the names their items claim are collected, since a file may appear in just one of the two.
  std::set<std::string> kept;
  for (const auto& other : local) {
    if (other.id == piece->id) continue;
    for (const auto& [path, sha] : other.files) kept.insert(path);
    for (const auto& item : other.items) kept.merge(catalogue::PieceFootprint{item, {}}.ownFileNames());
  }
  if (!piece->items.empty()) {
    catalogue::PieceFootprint footprint{
        piece->items.front(), std::vector<catalogue::ScoreItem>(piece->items.begin() + 1, piece->items.end())};
    // The store's own items: what is on disk, not the form that was sent.
    for (const auto& item : store_->items())
      if (item.id == footprint.top.id) footprint.top = item;
    for (auto& member : footprint.members)
      for (const auto& item : store_->items())
        if (item.id == member.id) member = item;
    footprint.removeFiles(catalogFolder(), stateFolder(), kept, store_->storageRoot());
  }
  // Change mark and outgoing copy go too, or the deleted piece could be sent again.
  ledger_.dirty.erase(key);
  outgoing_.erase(key);
  saveLedger();
  store_->replacePieces(ids, {});
}

// --- the account document ---

void CloudCatalogSync::applyAccountRecord(const CloudRecord& record) {
  if (!store_) return;
  const auto* data = record.bytes("data");
  if (!data) return;
  player::HostState::Account incoming;
  try {
    // Decoded before anything is changed: an unreadable document leaves ledger and account as they
    // were.
    incoming = player::HostState::Account::decode(asView(*data));
  } catch (const std::exception&) {
    return;
  }
  const auto* fingerprint = record.text("fingerprint");
  const auto* changed = record.date("changedAt");
  auto changedAt = changed ? *changed : kDistantPast;
  ledger_.account = SyncEntry{fingerprint ? *fingerprint : sha256Hex(*data), {}, record.systemFields()};
  auto& modules = store_->modules();
  auto local = modules.loadAccount().value_or(player::HostState::Account{});
  player::HostState::Account merged;
  // The larger number wins whatever the dates say: 120 here and 90 arriving gives 120, and the
  // other way round too.
  merged.xp = std::max(local.xp, incoming.xp);
  // Without a local change the date is the distant past, so the incoming profile wins; it also
  // wins a tie. With a local change at 200 and a record from 100, the local profile stays.
  auto dirty = ledger_.accountDirty.value_or(kDistantPast);
  merged.profile = changedAt.seconds < dirty.seconds ? local.profile : incoming.profile;
  if (!(merged == local)) {
    try {
      modules.saveAccount(merged);
    } catch (const std::exception&) {}
  }
  // The local change is settled once the cloud holds the merged result. If the larger xp came from
  // here, the two differ and the mark stays for a later send.
  if (merged == incoming) ledger_.accountDirty.reset();
  saveLedger();
}

}  // namespace chorvale::sync
