/*
 * Turns a top-level catalogue item with its members, files and state documents into a SyncPiece,
 * and a received payload back into one. assemble reads the disk and brings the items into sync
 * form; fingerprint digests that content, while encoded and decode are the two ends of the JSON
 * form. A bad id, path, digest or module is refused with a JsonDecodingError. For clashes on
 * arrival, topNames gives the names to test, renames finds free ones, and refiled applies the map
 * to the whole piece or not at all.
 */
#include "sync/sync_score.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/sha256.hpp"
#include "player/host_state_sync.hpp"
#include "player/plate.hpp"

namespace chorvale::sync {

namespace fs = std::filesystem;
namespace jr = platform::json_read;
using nlohmann::json;

namespace {

[[noreturn]] void refuse(const std::string& field, std::string_view value, std::string_view why) {
  throw platform::JsonDecodingError("The piece's " + field + " \"" + std::string(value) + "\" " + std::string(why) +
                                    ".");
}

void requireSafePath(const std::string& field, std::string_view path) {
  if (!isSafeRelativePath(path)) refuse(field, path, "is not a safe catalogue-relative path");
}

std::string digestHex(std::string_view bytes) { return platform::hexLowercase(platform::sha256(bytes)); }

// The view borrows the bytes, so it must not outlive them.
std::string_view asText(const platform::Bytes& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// "Bach/p1.pdf" gives "Bach"; a path without a slash is returned whole.
std::string topLevelName(std::string_view path) { return std::string(path.substr(0, path.find('/'))); }

// Only a full first component matches. With "Bach" mapped to "Bach 2", "Bach/p1.pdf" becomes "Bach
// 2/p1.pdf", while "Bachs/p1.pdf" is returned unchanged.
std::string topLevelRenamed(const std::string& path, const RenameMap& map) {
  auto slash = path.find('/');
  auto it = map.find(path.substr(0, slash));
  if (it == map.end()) return path;
  return slash == std::string::npos ? it->second : it->second + path.substr(slash);
}

std::string newRenameTag() { return Uuid::random().text().substr(0, 8); }

// --- JSON form ---

json SyncPiece::encoded() const {
  // Module bytes go out as Base64 because JSON strings cannot hold arbitrary bytes. decode reads
  // the same four fields, so a change here needs its match there.
  json list = json::array();
  for (const auto& item : items) list.push_back(item.encoded());
  json fileMap = json::object();
  for (const auto& [path, digest] : files) fileMap[path] = digest;
  json moduleMap = json::object();
  for (const auto& [name, bytes] : modules) moduleMap[name] = platform::base64Encode(bytes);
  return {
      {"id", id.text()}, {"items", std::move(list)}, {"files", std::move(fileMap)}, {"modules", std::move(moduleMap)}};
}

std::string SyncPiece::payload() const { return platform::writeJson(encoded(), platform::kSyncJson); }

// Reads the form that encoded writes and checks each path and digest before it enters the piece.
// The first bad value throws, so a caller never gets a half-filled piece.
SyncPiece SyncPiece::decode(const json& value) {
  jr::object(value, "piece");
  SyncPiece piece;
  auto idText = jr::text(jr::required(value, "id"), "id");
  auto id = Uuid::parse(idText);
  if (!id) refuse("id", idText, "is not a UUID");
  piece.id = *id;
  for (const auto& element : jr::array(jr::required(value, "items"), "items")) {
    auto item = ScoreItem::decode(element);
    requireSafePath("fileName", item.fileName);
    if (item.sourceFileName) requireSafePath("sourceFileName", *item.sourceFileName);
    piece.items.push_back(std::move(item));
  }
  const auto& fileMap = jr::object(jr::required(value, "files"), "files");
  for (auto it = fileMap.begin(); it != fileMap.end(); ++it) {
    requireSafePath("files key", it.key());
    auto digest = jr::text(it.value(), "files");
    if (!isContentDigest(digest)) refuse("digest of " + it.key(), digest, "is not a SHA-256 digest");
    piece.files.emplace(it.key(), std::move(digest));
  }
  const auto& moduleMap = jr::object(jr::required(value, "modules"), "modules");
  for (auto it = moduleMap.begin(); it != moduleMap.end(); ++it) {
    requireSafePath("modules key", it.key());
    auto bytes = platform::base64Decode(jr::text(it.value(), "modules"));
    if (!bytes) refuse("module", it.key(), "is not held as Base64");
    piece.modules.emplace(it.key(), std::move(*bytes));
  }
  return piece;
}

SyncPiece SyncPiece::decodePayload(std::string_view payload) {
  json value;
  // Only the parsing is wrapped, to turn the library's exception into the error type that refuse
  // throws. Errors from decode below pass through as they are.
  try {
    value = json::parse(payload);
  } catch (const json::exception& e) {
    throw platform::JsonDecodingError(std::string("The piece's payload is not JSON: ") + e.what());
  }
  return decode(value);
}

// --- file list ---

bool SyncPiece::isSyncedFile(std::string_view path, const fs::path& catalog) {
  // The name is tested before the disk is touched. The last test then drops folders and names with
  // nothing behind them, which lets fileNames propose files that may not exist.
  auto name = catalogue::lastPathComponent(path);
  if (name.starts_with('.') || name.ends_with(".preview.png") || name.ends_with(".upright.png")) return false;
  if (player::PlatePictures::parsePictureName(name)) return false;
  struct stat info {};
  // Follows a link: a link to a file is listed (and finds no digest later).
  if (::stat((catalog / std::string(path)).c_str(), &info) != 0) return false;
  return !S_ISDIR(info.st_mode);
}

// Gathers candidate paths by the item's kind, then filters them in one place. The result is
// sorted, free of duplicates and relative to the catalogue folder.
std::vector<std::string> SyncPiece::fileNames(const ScoreItem& item, const fs::path& catalog) {
  std::vector<std::string> candidates;
  switch (item.kind) {
    case catalogue::ScoreKind::pdf:
    case catalogue::ScoreKind::image:
      candidates.push_back(item.fileName);
      break;
    case catalogue::ScoreKind::musicxml: {
      candidates.push_back(item.fileName);
      // The companion files share the score's stem: "Suite.musicxml" proposes "Suite.ink.json" and
      // "Suite.plate.json" too.
      auto stem = catalogue::deletingPathExtension(item.fileName);
      candidates.push_back(stem + ".ink.json");
      candidates.push_back(stem + ".plate.json");
      break;
    }
    case catalogue::ScoreKind::collection: {
      if (!isSafeRelativePath(item.fileName)) break;
      std::error_code error;
      // Links to folders are not followed, so a loop of links cannot hang a scan.
      fs::recursive_directory_iterator walk(catalog / item.fileName, fs::directory_options::skip_permission_denied,
                                            error);
      for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        auto inside = walk->path().lexically_relative(catalog / item.fileName).generic_string();
        bool hidden = false;
        // Checks each component of the path below the collection folder for a leading dot.
        // "a/.b/c.pdf" is cut into "a", ".b" and "c.pdf", and the second makes it hidden.
        for (std::size_t start = 0; start <= inside.size();) {
          auto end = std::min(inside.find('/', start), inside.size());
          if (end > start && inside[start] == '.') hidden = true;
          start = end + 1;
        }
        if (hidden) {
          // Keeps the walk out of a hidden folder. The error is cleared afterwards because the
          // loop condition would otherwise end the whole walk over one entry.
          if (walk->is_directory(error)) walk.disable_recursion_pending();
          error.clear();
          continue;
        }
        candidates.push_back(item.fileName + "/" + inside);
      }
      break;
    }
  }
  if (item.sourceFileName) candidates.push_back(*item.sourceFileName);
  std::vector<std::string> out;
  // A name that would leave the catalogue folder is never read or sent.
  for (auto& c : candidates)
    if (isSafeRelativePath(c) && isSyncedFile(c, catalog)) out.push_back(std::move(c));
  // unique removes only neighbours, so the sort must come first. A source file can be proposed
  // twice, once by the collection walk and once by its own field.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// --- assembly ---

ScoreItem SyncPiece::syncForm(ScoreItem item, std::string_view deviceKind) {
  // A pending reading is work of this device, so it travels as no recognition plus the name of the
  // device kind. splitPageCount is left out too, so a change in it alone does not alter the
  // fingerprint.
  if (item.recognition.state == catalogue::RecognitionState::Case::pending) {
    item.recognition = catalogue::RecognitionState::none();
    item.readingOn = std::string(deviceKind);
  }
  item.splitPageCount.reset();
  return item;
}

platform::Bytes SyncPiece::stateDocumentSyncForm(const platform::Bytes& read) {
  // A document that has no sync form is passed on byte for byte.
  if (auto form = player::hostStateSyncForm(asText(read))) return platform::Bytes(form->begin(), form->end());
  return read;
}

// Puts the top item first and its direct members after it. Files are listed from the top item
// alone, while state documents are looked up for every item. The paths found are added to listed,
// which the caller shares across pieces and later uses to prune the hashes.
SyncPiece SyncPiece::assemble(const ScoreItem& top, const std::vector<ScoreItem>& all, const fs::path& catalog,
                              std::set<std::string>& listed, FileHashes& hashes, const fs::path& stateFolder,
                              std::string_view deviceKind) {
  SyncPiece piece;
  piece.id = top.id;
  std::vector<const ScoreItem*> members;
  for (const auto& item : all)
    if (item.parentID && *item.parentID == top.id) members.push_back(&item);
  // canonicalText writes the items as an array, so their order counts in the fingerprint. A
  // missing manifest index sorts as 0, and the id text settles ties, which keeps the order
  // independent of the store's.
  std::sort(members.begin(), members.end(), [](const ScoreItem* a, const ScoreItem* b) {
    auto ia = a->manifestIndex.value_or(0), ib = b->manifestIndex.value_or(0);
    if (ia != ib) return ia < ib;
    return a->id.text() < b->id.text();
  });
  piece.items.push_back(top);
  for (const auto* m : members) piece.items.push_back(*m);

  for (const auto& path : fileNames(top, catalog)) {
    // Listed even if no digest can be had, so the path still counts as present when the hashes are
    // pruned.
    listed.insert(path);
    if (auto digest = hashes.digest(path, catalog / path)) piece.files[path] = *digest;
  }
  for (const auto& item : piece.items) {
    if (!isSafeRelativePath(item.fileName)) continue;
    auto read = platform::readWholeFile(stateFolder / (item.fileName + ".json"), platform::kRecordFileCap);
    // An item without a readable state document simply has no module entry.
    if (!read) continue;
    piece.modules[item.fileName] = stateDocumentSyncForm(platform::Bytes(read->begin(), read->end()));
  }
  for (auto& item : piece.items) item = syncForm(std::move(item), deviceKind);
  return piece;
}

// --- fingerprint and names ---

std::string SyncPiece::canonicalText() const {
  // The text behind the fingerprint. It differs from the payload in two ways: the piece's id is
  // not a field of its own, and modules appear as digests, which keeps the text short. Changing
  // this form changes the fingerprints, so pieces would no longer match the ones in the ledger.
  json list = json::array();
  for (const auto& item : items) list.push_back(item.encoded());
  json fileMap = json::object();
  for (const auto& [path, digest] : files) fileMap[path] = digest;
  json moduleMap = json::object();
  for (const auto& [name, bytes] : modules) moduleMap[name] = digestHex(asText(bytes));
  return platform::writeJson(
      {{"items", std::move(list)}, {"files", std::move(fileMap)}, {"modules", std::move(moduleMap)}},
      platform::kSyncJson);
}

std::string SyncPiece::fingerprint() const { return digestHex(canonicalText()); }

// Files in one folder fold into one name: "Bach/1.pdf" and "Bach/2.pdf" both give "Bach". The
// items' own names are added because an item may have no listed file.
std::set<std::string> SyncPiece::topNames() const {
  std::set<std::string> out;
  for (const auto& [path, digest] : files) out.insert(topLevelName(path));
  for (const auto& item : items) {
    out.insert(topLevelName(item.fileName));
    if (item.sourceFileName) out.insert(*item.sourceFileName);
  }
  return out;
}

// --- arrival renames ---

namespace {

// Cuts at the first dot, not the last, so companion files keep a common stem: with " 2",
// "Suite.musicxml" and "Suite.ink.json" become "Suite 2.musicxml" and "Suite 2.ink.json".
std::string withSuffix(const std::string& name, const std::string& suffix) {
  auto dot = name.find('.');
  if (dot == std::string::npos) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

bool anyTaken(const std::vector<std::pair<std::string, std::string>>& pairs,
              const std::function<bool(const std::string&)>& isTaken) {
  return std::any_of(pairs.begin(), pairs.end(), [&](const auto& p) { return isTaken(p.second); });
}

// A random tag is all but never taken; give up testing after this many draws.
constexpr int kTagDraws = 64;

}  // namespace

std::vector<std::pair<std::string, std::string>> SyncPiece::numberedNames(const std::set<std::string>& names,
                                                                          int number) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& n : names) out.emplace_back(n, withSuffix(n, " " + std::to_string(number)));
  return out;
}

std::vector<std::pair<std::string, std::string>> SyncPiece::taggedNames(const std::set<std::string>& names,
                                                                        std::string_view tag) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& n : names) out.emplace_back(n, withSuffix(n, " " + std::string(tag)));
  return out;
}

// One number or tag serves all the names, so files that belong together still match after the
// move. If only "Suite.musicxml" is taken, "Suite.ink.json" is renamed as well. An empty map means
// that no name was taken and nothing has to move.
RenameMap SyncPiece::renames(const std::set<std::string>& names,
                             const std::function<bool(const std::string&)>& isTaken) {
  if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return isTaken(n); })) return {};
  for (int n = 2; n <= 9999; ++n) {
    auto pairs = numberedNames(names, n);
    if (!anyTaken(pairs, isTaken)) return RenameMap(pairs.begin(), pairs.end());
  }
  // Tagged names could clash too; draw again while any is taken.
  auto pairs = taggedNames(names, newRenameTag());
  for (int draw = 1; draw < kTagDraws && anyTaken(pairs, isTaken); ++draw) pairs = taggedNames(names, newRenameTag());
  return RenameMap(pairs.begin(), pairs.end());
}

// Returns nullopt when two paths would meet. With "a" mapped to "b" and both present, each would
// land on "b" and one digest would be lost.
std::optional<std::map<std::string, std::string>> SyncPiece::refiledFiles(
    const std::map<std::string, std::string>& files, const RenameMap& map) {
  std::map<std::string, std::string> out;
  for (const auto& [path, digest] : files)
    if (!out.emplace(topLevelRenamed(path, map), digest).second) return std::nullopt;
  return out;
}

std::optional<std::map<std::string, platform::Bytes>> SyncPiece::refiledModules(
    const std::map<std::string, platform::Bytes>& modules, const RenameMap& map) {
  std::map<std::string, platform::Bytes> out;
  for (const auto& [name, bytes] : modules)
    if (!out.emplace(topLevelRenamed(name, map), bytes).second) return std::nullopt;
  return out;
}

// Files, modules and items are renamed by the same map, since modules are keyed by the items' file
// names. The id stays, but the fingerprint covers the paths and so changes with them.
std::optional<SyncPiece> SyncPiece::refiled(const RenameMap& map) const {
  if (map.empty()) return *this;
  auto newFiles = refiledFiles(files, map);
  auto newModules = refiledModules(modules, map);
  if (!newFiles || !newModules) return std::nullopt;
  SyncPiece out{id, items, std::move(*newFiles), std::move(*newModules)};
  for (auto& item : out.items) {
    item.fileName = topLevelRenamed(item.fileName, map);
    // The source name is looked up whole, in the form in which topNames lists it, not by its first
    // component.
    if (item.sourceFileName)
      if (auto it = map.find(*item.sourceFileName); it != map.end()) item.sourceFileName = it->second;
  }
  return out;
}

}  // namespace chorvale::sync
