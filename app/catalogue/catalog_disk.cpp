/*
 * Loads the stored list of pieces, turns it back into text, and rebuilds items from the folder's
 * files where the list does not account for them. Loading ends with the repaired list, with the
 * file moved aside, or with word that it could not be moved, so a caller has to look at the
 * result's case before it writes. The object holds the storage root and two callables but no list:
 * items come in as arguments and go out as new vectors. Free names are only looked up and not
 * reserved, so a caller creates the file before asking for the next name.
 */
#include "catalogue/catalog_disk.hpp"

#include <algorithm>
#include <map>

#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/log.hpp"
#include "platform/unicode_text.hpp"
#include "player/plate.hpp"

namespace chorvale::catalogue {

namespace fs = std::filesystem;
using nlohmann::json;

bool isReservedModuleName(std::string_view name) { return name == "account" || name == "voice-proposal"; }

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

bool isSafeRelativePath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  // Walks the path one component at a time. "Lieder/no1.musicxml" gives "Lieder" and
  // "no1.musicxml" and passes at the last one. "a//b" fails on the empty part between the slashes,
  // and "a/" fails because the part after its last slash is empty.
  std::size_t start = 0;
  while (true) {
    auto end = path.find('/', start);
    auto part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The parameters share the members' names, and inside each initializer the parameter is the one
// moved from. `moveAside` starts as the platform's own move and can be replaced afterwards, as it
// is a public member. `filing` may be empty; `orphans` tests it before calling.
CatalogDisk::CatalogDisk(fs::path documents, Filing filing)
    : documents(std::move(documents)),
      filing(std::move(filing)),
      moveAside([](const fs::path& file, Date now, std::string* why) { return platform::setAside(file, now, why); }) {}

CatalogDisk::LoadResult CatalogDisk::load(Date now) const {
  std::error_code ec;
  auto file = catalogFile();
  // Looks at the entry itself and not at a link's target, so a link that points nowhere is not
  // reported as a missing catalogue. The empty braces give `Case::missing`, the default of
  // `LoadResult`.
  if (!fs::exists(fs::symlink_status(file, ec))) return {};
  // A read that gives nothing and a decoding that throws both end at the move below. Neither
  // returns an empty list as `loaded`, which a later save would write over the user's file.
  if (auto bytes = platform::readWholeFile(file, platform::kCatalogueFileCap)) {
    try {
      std::vector<std::string> refused;
      auto items = settled(decoded(*bytes, &refused));
      // The copy is made before the shortened list is handed out, because the next write of that
      // list would drop the refused pieces from the file. The file itself stays in place here.
      if (!refused.empty()) keepAside(file, *bytes, refused, now);
      return {LoadResult::Case::loaded, std::move(items), {}};
    } catch (const std::exception&) {
      // set aside below
    }
  }
  std::string why;
  if (auto moved = moveAside(file, now, &why)) return {LoadResult::Case::setAside, {}, moved->filename().string()};
  return {LoadResult::Case::unmovable, {}, why};
}

std::string CatalogDisk::encoded(const std::vector<ScoreItem>& items) {
  auto list = json::array();
  for (const auto& item : items) list.push_back(item.encoded());
  return platform::writeJson(list, platform::kCatalogJson);
}

std::vector<ScoreItem> CatalogDisk::decoded(std::string_view bytes) { return decoded(bytes, nullptr); }

std::vector<ScoreItem> CatalogDisk::decoded(std::string_view bytes, std::vector<std::string>* refused) {
  // Malformed text throws and fails the list as a whole, as does any exception from decoding one
  // element. A path that leaves the folder is milder: it costs only the piece that has it.
  auto root = json::parse(bytes);
  if (!root.is_array()) throw platform::JsonDecodingError("The catalogue is not a list.");
  std::vector<ScoreItem> items;
  items.reserve(root.size());
  for (const auto& element : root) {
    auto item = ScoreItem::decode(element);
    // The same rule the sync holds a payload to: a piece whose file names
    // climb out of the catalogue would be read, listed and sent from there.
    std::string why;
    // The first fault found is the one reported, so a piece with two bad names gets the reason for
    // its `fileName` only.
    if (!isSafeRelativePath(item.fileName))
      why = "its fileName \"" + item.fileName + "\" leaves the catalogue folder";
    else if (item.sourceFileName && !isSafeRelativePath(*item.sourceFileName))
      why = "its sourceFileName \"" + *item.sourceFileName + "\" leaves the catalogue folder";
    if (why.empty()) {
      items.push_back(std::move(item));
    } else if (refused) {
      refused->push_back("\"" + item.title + "\" (" + item.id.text() + "): " + why);
    }
  }
  return items;
}

void CatalogDisk::keepAside(const fs::path& file, std::string_view bytes, const std::vector<std::string>& refused,
                            Date now) const {
  // The list as it was stays beside it, so that no piece is lost; the
  // catalogue goes on without the refused ones.
  std::string where = "nowhere, since the copy could not be written";
  // Looks for a free name: the first try ends in the time alone, the second adds "-2", the third
  // "-3". The loop ends after the first write it attempts, whether that succeeded or not, so a
  // full disk is not tried a thousand times.
  for (int n = 1; n <= 1000; ++n) {
    auto copy = file;
    copy += ".unreadable-" + platform::internetDateTime(now) + (n == 1 ? "" : "-" + std::to_string(n));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(copy, ec))) continue;
    try {
      // Mode 0600 lets only the file's owner read and write the copy.
      platform::writeFileAtomically(copy, bytes, 0600);
      where = copy.filename().string();
    } catch (const platform::FileWriteError& e) {
      where = std::string("nowhere: ") + e.what();
    }
    break;
  }
  for (const auto& why : refused)
    platform::log("[catalog] a piece is kept aside, " + why + "; the list as it was is kept as " + where);
}

Date CatalogDisk::decodeDate(const json& value) { return decodeIsoDate(value); }

std::optional<Date> CatalogDisk::parseDate(std::string_view text) { return parseIsoDate(text); }

// Works together with `resumable`: a pending piece without a `splitPageCount` goes back to none,
// while one that has the count stays pending and can be picked up again from there.
std::vector<ScoreItem> CatalogDisk::settled(std::vector<ScoreItem> items) {
  for (auto& item : items)
    if (item.recognition.state == RecognitionState::Case::pending && !item.splitPageCount)
      item.recognition = RecognitionState::none();
  return items;
}

std::vector<ScoreItem> CatalogDisk::resumable(const std::vector<ScoreItem>& items) {
  std::vector<ScoreItem> out;
  for (const auto& item : items)
    if ((item.kind == ScoreKind::pdf || item.kind == ScoreKind::image) &&
        item.recognition.state == RecognitionState::Case::pending && item.splitPageCount)
      out.push_back(item);
  return out;
}

std::vector<ScoreItem> CatalogDisk::starterPieces(const std::optional<fs::path>& folder,
                                                  const std::vector<ScoreItem>& beside) const {
  // Starter pieces are for an empty catalogue only; a single item in `beside` is enough to leave
  // them out.
  if (!beside.empty() || !folder) return {};
  std::error_code ec;
  std::vector<fs::path> entries;
  // The listing is complete before the first copy is made, so an error while reading the folder
  // returns nothing and leaves no half set of copies behind.
  for (fs::directory_iterator it(*folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return {};
  std::vector<ScoreItem> out;
  for (const auto& entry : sortedByName(entries)) {
    auto name = entry.filename().string();
    if (platform::text::lowercased(pathExtension(name)) != "musicxml") continue;
    auto destination = freeFileURL(name);
    std::error_code copyError;
    // Without options `copy_file` refuses to overwrite, so an existing file keeps its content. A
    // piece that cannot be copied is skipped and the others go on.
    if (!fs::copy_file(entry, destination, copyError) || copyError) continue;
    ScoreItem item;
    item.id = Uuid::random();
    item.title = ScoreItem::displayTitle(name);
    // The stored name can differ from the title's source: if "Aria.musicxml" is taken, the file
    // becomes "Aria 2.musicxml" while the title is still made from "Aria.musicxml".
    item.fileName = destination.filename().string();
    item.kind = ScoreKind::musicxml;
    item.addedAt = std::chrono::system_clock::now();
    out.push_back(std::move(item));
  }
  return out;
}

namespace {
// A link whose target is gone still takes its name, since the link itself is examined.
bool taken(const fs::path& p) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(p, ec));
}
}  // namespace

namespace {
// The stem cut at a character boundary so that stem, suffix and extension
// fit the file system's name length.
std::string fitted(const std::string& stem, const std::string& suffix, const std::string& extension) {
  // The suffix and extension are kept and only the stem gives way, so numbered names stay
  // distinct. With " 2" and "pdf" the tail " 2.pdf" has 6 bytes, which leaves the stem 249 of the
  // 255.
  auto tail = suffix + (extension.empty() ? "" : "." + extension);
  if (stem.size() + tail.size() <= CatalogDisk::kMaxNameBytes) return stem + tail;
  // Compared before subtracting, as the sizes are unsigned and a tail longer than the limit would
  // wrap around to a huge number.
  auto keep = CatalogDisk::kMaxNameBytes > tail.size() ? CatalogDisk::kMaxNameBytes - tail.size() : 0;
  return std::string(platform::text::utf8Prefix(stem, keep)) + tail;
}
}  // namespace

fs::path CatalogDisk::freeFileURL(std::string_view name) const {
  auto folder = catalogFolder();
  auto stem = deletingPathExtension(name);
  auto extension = pathExtension(name);
  auto first = fitted(stem, "", extension);
  if (!taken(folder / first)) return folder / first;
  for (std::uint64_t n = 2;; ++n) {
    // Fitted anew for each number: " 10" is a byte longer than " 9", so a long stem may have to
    // lose another character.
    auto candidate = fitted(stem, " " + std::to_string(n), extension);
    if (!taken(folder / candidate)) return folder / candidate;
  }
}

fs::path CatalogDisk::freeFolderURL(std::string_view name) const {
  auto folder = catalogFolder();
  auto title = ScoreItem::titleFromFileName(name);
  // A reserved title is numbered even when no such folder exists: "account" becomes "account 2",
  // which is no longer reserved.
  if (!isReservedModuleName(title) && !taken(folder / title)) return folder / title;
  for (std::uint64_t n = 2;; ++n) {
    auto candidate = title + " " + std::to_string(n);
    if (!taken(folder / candidate)) return folder / candidate;
  }
}

Date CatalogDisk::modificationDate(const fs::path& path) {
  std::error_code ec;
  auto t = fs::last_write_time(path, ec);
  if (ec) return std::chrono::system_clock::now();
  // The file clock may count from another epoch than the system clock, so the time is converted
  // before it is cast to the precision of `Date`.
  return std::chrono::time_point_cast<Date::duration>(std::chrono::file_clock::to_sys(t));
}

std::vector<fs::path> CatalogDisk::sortedByName(std::vector<fs::path> urls) {
  // A directory listing comes in no promised order; sorting makes the results repeatable. Only the
  // last path component is compared, and equal names keep the order they came in.
  std::stable_sort(urls.begin(), urls.end(), [](const fs::path& a, const fs::path& b) {
    return platform::text::compareCanonically(a.filename().string(), b.filename().string()) < 0;
  });
  return urls;
}

std::vector<fs::path> CatalogDisk::candidates(const std::vector<fs::path>& entries,
                                              const std::set<std::string>& known) {
  // Endings of files that belong to another piece. Without this check the "scan.pdf.preview.png"
  // that `previewFileName` writes could be taken up as a picture of its own.
  static constexpr std::string_view kSidecars[] = {".preview.png", ".plate.json", ".ink.json", ".upright.png"};
  std::vector<fs::path> out;
  for (const auto& entry : entries) {
    auto name = entry.filename().string();
    // The name is composed before the lookup because the set holds composed names; an accented
    // letter can otherwise be spelled in two ways that compare unequal.
    if (known.count(platform::text::composed(name)) || name.starts_with(".")) continue;
    if (std::any_of(std::begin(kSidecars), std::end(kSidecars), [&](auto s) { return name.ends_with(s); })) continue;
    if (player::PlatePictures::parsePictureName(name)) continue;
    out.push_back(entry);
  }
  return out;
}

// Finds the scan a score came from by way of the picture on its plate's first page. The numbers
// are tried in order, and one without a readable plate, pages or a recognisable picture name
// passes the search on to the next. The result is only a name: callers check that such a file
// exists.
std::optional<std::string> CatalogDisk::collectionSource(
    const fs::path& folder, const std::vector<recognition::CollectionFiling::Number>& numbers) {
  for (const auto& number : numbers) {
    if (!isPlainFileName(number.file)) continue;
    auto bytes = platform::readWholeFile(folder / (deletingPathExtension(number.file) + ".plate.json"),
                                         platform::kRecordFileCap);
    if (!bytes) continue;
    std::optional<player::Plate> plate;
    try {
      plate = player::Plate::decode(*bytes);
    } catch (const std::exception&) {
      continue;
    }
    if (plate->pages.empty()) continue;
    const auto& picture = plate->pages.front().picture;
    // The last component is cut off before percent-decoding, so an encoded slash within the name
    // is not taken for a separator. A component that cannot be decoded is used as it stands.
    auto slash = picture.rfind('/');
    std::string component = slash == std::string::npos ? picture : picture.substr(slash + 1);
    auto decodedName = player::removingPercentEncoding(component).value_or(component);
    if (auto parsed = player::PlatePictures::parsePictureName(decodedName)) return parsed->source;
    static constexpr std::string_view kUpright = ".upright.png";
    if (decodedName.ends_with(kUpright)) return decodedName.substr(0, decodedName.size() - kUpright.size());
  }
  return std::nullopt;
}

// Runs in three passes over the sorted candidates: collections, scans claimed by loose scores,
// then the remaining files. `known` grows as scans are claimed, so the first claimant by name gets
// a scan and no later pass takes it again. Each collection is followed directly by its numbers,
// and the loose pieces come last.
std::vector<ScoreItem> CatalogDisk::orphans(const std::vector<ScoreItem>& beside) const {
  using platform::text::composed;
  std::set<std::string> known;
  for (const auto& item : beside) {
    // Only the first component matters, as the folder's top level is what gets listed:
    // "Lieder/no1.musicxml" accounts for the entry "Lieder".
    known.insert(composed(item.fileName.substr(0, item.fileName.find('/'))));
    if (item.sourceFileName) known.insert(composed(*item.sourceFileName));
  }
  struct Entry {
    fs::path path;
    // Empty when the type could not be read. Such an entry is not treated as a collection but can
    // still be adopted as a loose file by its extension.
    std::optional<bool> directory;
    std::optional<Date> modified;
  };
  std::error_code ec;
  std::vector<fs::path> listing;
  std::vector<Entry> entries;
  for (fs::directory_iterator it(catalogFolder(), ec), end; !ec && it != end; it.increment(ec)) {
    Entry e{it->path(), {}, {}};
    std::error_code typeError, timeError;
    bool directory = it->is_directory(typeError);
    if (!typeError) e.directory = directory;
    auto t = it->last_write_time(timeError);
    if (!timeError) e.modified = std::chrono::time_point_cast<Date::duration>(std::chrono::file_clock::to_sys(t));
    listing.push_back(e.path);
    entries.push_back(std::move(e));
  }
  // A listing broken off halfway is discarded, since claims are checked against the names it
  // holds.
  if (ec) return {};
  // Holds the names of the whole listing, including those that `candidates` leaves out, to tell
  // whether a claimed scan is really there.
  std::set<std::string> allNames;
  for (const auto& p : listing) allNames.insert(composed(p.filename().string()));
  auto chosen = sortedByName(candidates(listing, known));
  auto entryOf = [&](const fs::path& p) -> const Entry& {
    // Dereferenced without a test for the end: each path in `chosen` comes from `listing`, which
    // is filled in step with `entries`.
    return *std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.path == p; });
  };

  std::vector<ScoreItem> collections;
  for (const auto& path : chosen) {
    const auto& entry = entryOf(path);
    if (!entry.directory || !*entry.directory) continue;
    auto manifest = platform::readWholeFile(path / "manifest.json", platform::kRecordFileCap);
    if (!manifest || !filing) continue;
    auto filed = filing(*manifest);
    if (!filed) continue;
    // A number whose file is no plain name would lead out of the folder.
    if (!std::all_of(filed->numbers.begin(), filed->numbers.end(),
                     [](const auto& n) { return isPlainFileName(n.file); }))
      continue;
    auto folderName = path.filename().string();
    ScoreItem collection;
    collection.id = Uuid::random();
    collection.title = folderName;
    collection.fileName = folderName;
    collection.kind = ScoreKind::collection;
    collection.addedAt = modificationDate(path);
    if (auto source = collectionSource(path, filed->numbers);
        source && allNames.count(composed(*source)) && !known.count(composed(*source))) {
      collection.sourceFileName = *source;
      known.insert(composed(*source));
    }
    if (!filed->failedPages.empty()) collection.failedPages = filed->failedPages;
    if (!filed->barNumberDisagreements.empty()) collection.barNumberDisagreements = filed->barNumberDisagreements;
    // Stored as a copy, because the numbers added next still need its id and date, and growing the
    // vector would invalidate a reference into it.
    collections.push_back(collection);
    for (const auto& number : filed->numbers)
      collections.emplace_back(number, folderName, collection.addedAt, collection.id);
  }

  // A loose score claims the scan its plate names, as a collection does,
  // so that the scan is not adopted again as a piece of its own.
  std::map<std::string, std::string> claimed;
  for (const auto& path : chosen) {
    const auto& entry = entryOf(path);
    auto name = path.filename().string();
    if ((entry.directory && *entry.directory) || known.count(composed(name))) continue;
    if (scoreKindForExtension(pathExtension(name)) != ScoreKind::musicxml) continue;
    // The loose score poses as a collection of one number, so that "Aria.musicxml" leads to
    // "Aria.plate.json" beside it.
    recognition::CollectionFiling::Number self;
    self.file = name;
    if (auto source = collectionSource(catalogFolder(), {self});
        source && allNames.count(composed(*source)) && !known.count(composed(*source))) {
      claimed[name] = *source;
      known.insert(composed(*source));
    }
  }

  // Adoption waits until the claims are complete. "Aria.jpg" sorts before "Aria.musicxml", so in a
  // single pass the scan would become a piece before its score could claim it.
  std::vector<ScoreItem> loose;
  for (const auto& path : chosen) {
    const auto& entry = entryOf(path);
    if (entry.directory && *entry.directory) continue;
    auto name = path.filename().string();
    if (known.count(composed(name))) continue;
    auto kind = scoreKindForExtension(pathExtension(name));
    if (!kind) continue;
    ScoreItem item;
    item.id = Uuid::random();
    item.title = ScoreItem::displayTitle(name);
    item.fileName = name;
    item.kind = *kind;
    item.addedAt = entry.modified.value_or(std::chrono::system_clock::now());
    if (auto it = claimed.find(name); it != claimed.end()) item.sourceFileName = it->second;
    loose.push_back(std::move(item));
  }
  collections.insert(collections.end(), std::make_move_iterator(loose.begin()), std::make_move_iterator(loose.end()));
  return collections;
}

}  // namespace chorvale::catalogue
