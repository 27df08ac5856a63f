// The store's operations on pieces: imports, pieces made from pages, joins,
// rescans, renames and deletes.

#include <algorithm>
#include <cmath>

#include "catalogue/catalog_store.hpp"
#include "catalogue/footprint.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "platform/sha256.hpp"
#include "player/plate.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::catalogue {

namespace fs = std::filesystem;
using platform::isBelow;
using recognition::RecognitionRun;

namespace {

// Tries the kinds from PDF and image to the MusicXML types, and gives nothing when none fits. A
// type conforms to more general ones but not the other way round, which is why the fallbacks go
// from specific to general.
std::optional<ScoreKind> kindOfType(const platform::ContentTypes& types, const platform::ContentType& type) {
  using platform::KnownType;
  if (types.conforms(type, KnownType::pdf)) return ScoreKind::pdf;
  if (types.conforms(type, KnownType::image)) return ScoreKind::image;
  // The MusicXML types, each falling back to what the platform knows of it.
  auto musicXML = types.known(KnownType::musicXML);
  if (!musicXML) musicXML = types.forExtension("musicxml");
  if (!musicXML) musicXML = types.known(KnownType::xml);
  if (musicXML && types.conforms(type, *musicXML)) return ScoreKind::musicxml;
  auto compressed = types.known(KnownType::compressedMusicXML);
  if (!compressed) compressed = types.forExtension("mxl");
  // The last resort where neither the compressed type nor the "mxl" extension is known: a type
  // that conforms to zip then counts as a score.
  if (!compressed) compressed = types.known(KnownType::zip);
  if (compressed && types.conforms(type, *compressed)) return ScoreKind::musicxml;
  // Still needed after the MusicXML test: where that type is known, a file typed as plain XML does
  // not conform to it.
  if (types.conforms(type, KnownType::xml)) return ScoreKind::musicxml;
  return std::nullopt;
}

std::optional<ScoreKind> kindOfExtension(std::string_view extension) {
  if (extension.empty()) return std::nullopt;
  return scoreKindForExtension(extension);
}

}  // namespace

// Files already held are skipped, and the caller is not told which, as only the taken ones are
// returned.
std::vector<fs::path> CatalogStore::importFiles(const std::vector<fs::path>& files) {
  return importChecked(files, false).taken;
}

// Compares by content and not by name. `items` is the caller's working list, which already has the
// pieces made earlier in the same import, so a file given twice is found the second time.
std::optional<ImportOutcome::Duplicate> CatalogStore::heldAlready(const fs::path& file,
                                                                  const std::vector<ScoreItem>& items) const {
  std::error_code ec;
  auto size = fs::file_size(file, ec);
  if (ec) return std::nullopt;
  // Computed when the first file of equal size turns up and then reused, so an import that matches
  // nothing in size reads no content here. If the new file cannot be hashed, it counts as not
  // held.
  std::optional<platform::Sha256Digest> digest;
  for (const auto& item : items) {
    if (item.parentID) continue;
    std::vector<std::string> names{item.fileName};
    // The scan is compared as well, so a picture or PDF is recognised even after its piece has
    // become a score.
    if (item.sourceFileName) names.push_back(*item.sourceFileName);
    for (const auto& name : names) {
      auto held = insideFolder(disk_.catalogFolder(), name);
      // A collection's `fileName` is a folder and drops out here, while its scan is still
      // compared.
      if (!held || !fs::is_regular_file(*held, ec)) continue;
      // The size first: most files differ in it, and it costs no read.
      if (fs::file_size(*held, ec) != size || ec) continue;
      if (!digest) digest = platform::sha256OfFile(file);
      if (!digest) return std::nullopt;
      if (platform::sha256OfFile(*held) == digest) return ImportOutcome::Duplicate{file, item.id, item.title};
    }
  }
  return std::nullopt;
}

ImportOutcome CatalogStore::importChecked(const std::vector<fs::path>& files, bool addDuplicates) {
  ImportOutcome outcome;
  auto& taken = outcome.taken;
  std::vector<ScoreItem> made;
  // New pieces gather in a copy of the list, which replaces `items_` once at the end, so a batch
  // of ten files costs one change and one save.
  auto items = items_;
  for (const auto& file : files) {
    // Files carry no security scope here: access is never obtained, so it
    // needs no end.
    std::optional<platform::ContentType> type;
    if (environment_.contentTypes) type = environment_.contentTypes->ofFile(file);
    // The extension decides first; the platform's content type is asked for a kind only when the
    // extension gives none. A file with no kind either way is passed over and appears in neither
    // list of the outcome.
    auto kind = kindOfExtension(pathExtension(file.filename().string()));
    if (!kind && type && environment_.contentTypes) kind = kindOfType(*environment_.contentTypes, *type);
    if (!kind) continue;
    if (!addDuplicates)
      if (auto held = heldAlready(file, items)) {
        outcome.duplicates.push_back(std::move(*held));
        continue;
      }
    std::optional<std::string> preferred;
    if (type && environment_.contentTypes) preferred = environment_.contentTypes->preferredExtension(*type);
    auto stored = ScoreItem::storedFileName(file.filename().string(), *kind,
                                            preferred ? std::optional<std::string_view>(*preferred) : std::nullopt);
    auto destination = disk_.freeFileURL(stored);
    std::error_code ec;
    // A failed copy keeps the file out of `taken`, and so `importOpenedChecked` leaves it in the
    // inbox.
    if (!fs::copy_file(file, destination, ec) || ec) continue;
    ScoreItem item;
    item.id = Uuid::random();
    item.title = ScoreItem::displayTitle(stored);
    item.fileName = destination.filename().string();
    item.kind = *kind;
    item.addedAt = now();
    items.push_back(item);
    made.push_back(std::move(item));
    taken.push_back(file);
  }
  if (made.empty()) return outcome;
  setItems(std::move(items));
  save();
  // Recognition starts only after the pieces are in the list and saved. The loop runs over its own
  // copies and does not depend on `items_` staying unchanged.
  for (const auto& item : made)
    if (item.kind == ScoreKind::pdf || item.kind == ScoreKind::image) recognize(item, false);
  return outcome;
}

int CatalogStore::importOpened(const std::vector<fs::path>& files) {
  return static_cast<int>(importOpenedChecked(files, false).taken.size());
}

ImportOutcome CatalogStore::importOpenedChecked(const std::vector<fs::path>& files, bool addDuplicates) {
  auto outcome = importChecked(files, addDuplicates);
  const auto& imported = outcome.taken;
  auto inbox = environment_.storageRoot / "Inbox";
  // Only files that were really copied are removed, and only below the inbox; a file opened from
  // elsewhere stays where it is. Duplicates stay in the inbox until they are imported after all or
  // given to `dropOpened`.
  for (const auto& file : imported)
    if (isBelow(file, inbox)) {
      std::error_code ec;
      fs::remove(file, ec);
    }
  if (!imported.empty()) {
    // Counts once for a call that took something, not once for each file.
    ++inboundImports_;
    importsChanged_.call();
  }
  return outcome;
}

// Clears opened files that are not to be imported, such as reported duplicates. Paths outside the
// inbox are left alone, and a failed removal is ignored.
void CatalogStore::dropOpened(const std::vector<fs::path>& files) {
  auto inbox = environment_.storageRoot / "Inbox";
  for (const auto& file : files)
    if (isBelow(file, inbox)) {
      std::error_code ec;
      fs::remove(file, ec);
    }
}

// Writes the pages as one PDF and adds its piece, but leaves recognition to the caller. The page
// pictures are deleted only after the piece is saved, so a failed write leaves them for another
// try.
std::optional<ScoreItem> CatalogStore::writeScannedPiece(const std::vector<ScanPage>& pages, std::string_view title) {
  auto name = platform::text::trimmingWhitespaceAndNewlines(title);
  if (name.empty()) name = scanTitle(now());
  auto destination = disk_.freeFileURL(ScoreItem::scanFileName(name));
  try {
    // Thrown so that an absent writer takes the same way out as a failed one: logged, with nothing
    // added to the list.
    if (!environment_.writeScanPages) throw std::runtime_error("The pages could not be written.");
    environment_.writeScanPages(pages, destination);
  } catch (const std::exception& e) {
    platform::log("[scan] " + name + ": pages not written: " + e.what());
    std::error_code ec;
    // The writer may have left part of a file, which would otherwise keep its name occupied and
    // could be adopted by a rebuild.
    fs::remove(destination, ec);
    return std::nullopt;
  }
  ScoreItem item;
  item.id = Uuid::random();
  item.title = name;
  item.fileName = destination.filename().string();
  item.kind = ScoreKind::pdf;
  item.addedAt = now();
  auto items = items_;
  items.push_back(item);
  setItems(std::move(items));
  save();
  auto folder = environment_.scanPagesFolder ? *environment_.scanPagesFolder : capture::ScanPage::folder();
  for (const auto& page : pages) {
    if (page.source.kind != ScanPage::Source::Kind::image) continue;
    std::error_code ec;
    // Only pictures in the scan folder are removed; a page that refers to a picture elsewhere
    // leaves it untouched.
    if (isBelow(page.source.file, folder)) fs::remove(page.source.file, ec);
  }
  return item;
}

std::shared_ptr<RecognitionRun> CatalogStore::addScannedPiece(const std::vector<ScanPage>& pages,
                                                              std::string_view title) {
  auto item = writeScannedPiece(pages, title);
  return item ? recognize(*item, false) : nullptr;
}

std::vector<ScoreItem> CatalogStore::joinableItems() const {
  std::vector<ScoreItem> out;
  for (const auto& item : items_)
    if (!item.parentID && item.recognition.state != RecognitionState::Case::pending && scanSource(item))
      out.push_back(item);
  return out;
}

std::shared_ptr<RecognitionRun> CatalogStore::join(const std::vector<ScoreItem>& scans,
                                                   const std::vector<ScanPage>& pages, std::string_view title) {
  // The joined piece is written before anything is deleted, so if that fails the old scans are all
  // still there.
  auto item = writeScannedPiece(pages, title);
  if (!item) return nullptr;
  for (const auto& scan : scans) {
    // Looked up again by id each time round, because `deletePiece` replaces `items_` and a scan
    // may have gone meanwhile.
    auto it = std::find_if(items_.begin(), items_.end(), [&](const ScoreItem& i) { return i.id == scan.id; });
    // The temporary copy keeps the argument from referring into the list that `deletePiece`
    // replaces.
    if (it != items_.end()) deletePiece(ScoreItem(*it));
  }
  return recognize(*item, false);
}

bool CatalogStore::canRescan(const ScoreItem& item) const {
  if (item.parentID) return false;
  if (item.kind != ScoreKind::musicxml && item.kind != ScoreKind::collection) return false;
  if (item.recognition.state == RecognitionState::Case::pending) return false;
  if (!scanSource(item)) return false;
  // The map goes from the id of a rescan's copy to that of the piece it was made for, so the piece
  // is searched among the values. While an entry names it, a second rescan is refused.
  return std::none_of(rescans_.begin(), rescans_.end(), [&](const auto& r) { return r.second == item.id; });
}

// Works on a copy of the scan under a new item, so the existing score keeps its files and its
// place in the list. If "Lied.pdf" is taken in the catalogue folder, the copy becomes "Lied 2.pdf"
// but carries the old piece's title.
std::shared_ptr<RecognitionRun> CatalogStore::rescan(const ScoreItem& item) {
  if (!canRescan(item)) return nullptr;
  auto source = scanSource(item);
  if (!source) return nullptr;
  auto destination = disk_.freeFileURL(source->filename().string());
  std::error_code ec;
  if (!fs::copy_file(*source, destination, ec) || ec) {
    platform::log("[rescan] " + item.title + ": scan not copied: " + (ec ? ec.message() : "the copy failed"));
    return nullptr;
  }
  ScoreItem copy;
  copy.id = Uuid::random();
  copy.title = item.title;
  copy.fileName = destination.filename().string();
  copy.kind = scoreKindForExtension(pathExtension(copy.fileName)).value_or(ScoreKind::pdf);
  copy.addedAt = now();
  auto items = items_;
  items.push_back(copy);
  setItems(std::move(items));
  // Noted before recognition starts, so that the link between copy and piece is there from the
  // beginning of the run.
  rescans_[copy.id] = item.id;
  save();
  return recognize(copy, true);
}

// Changes the title only; the file names stay, and with them whatever refers to the files. A blank
// title or an unknown id leaves everything as it was.
void CatalogStore::rename(const Uuid& id, std::string_view title) {
  auto name = platform::text::trimmingWhitespaceAndNewlines(title);
  if (name.empty()) return;
  auto it = std::find_if(items_.begin(), items_.end(), [&](const ScoreItem& i) { return i.id == id; });
  if (it == items_.end()) return;
  it->title = name;
  // The title is changed in place and not through `setItems`, so the change is announced here.
  itemsChanged_.call();
  save();
}

// Deletes a piece together with the items that name it as their parent. The members and the names
// to keep are worked out from `items_` while the piece is still in it; the files go first, then
// the list is replaced and saved.
void CatalogStore::deletePiece(const ScoreItem& item) {
  PieceFootprint footprint{item, {}};
  for (const auto& i : items_)
    if (i.parentID == item.id) footprint.members.push_back(i);
  auto kept = PieceFootprint::namesKept(item, items_);
  footprint.removeFiles(disk_.catalogFolder(), modules_.directory, kept, environment_.storageRoot);
  auto ids = footprint.ids();
  std::vector<ScoreItem> items;
  for (const auto& i : items_)
    if (std::find(ids.begin(), ids.end(), i.id) == ids.end()) items.push_back(i);
  setItems(std::move(items));
  save();
}

}  // namespace chorvale::catalogue

namespace chorvale::catalogue {

// Gives the name of a picture in the catalogue folder that shows the piece's scan. An image scan
// is its own preview; a PDF gets its first page rendered once, and later calls return the stored
// picture without opening the PDF.
std::optional<std::string> CatalogStore::previewFileName(const ScoreItem& item) {
  if (!item.sourceFileName || !isPlainFileName(*item.sourceFileName)) return std::nullopt;
  const auto& scan = *item.sourceFileName;
  auto kind = scoreKindForExtension(pathExtension(scan));
  if (kind == ScoreKind::image) return scan;
  if (kind != ScoreKind::pdf) return std::nullopt;
  auto name = scan + ".preview.png";
  auto file = disk_.catalogFolder() / name;
  std::error_code ec;
  if (fs::exists(file, ec)) return name;
  const auto& pdf = environment_.recognition.pdf;
  if (!pdf || !environment_.images) return std::nullopt;
  auto document = pdf->open(disk_.catalogFolder() / scan);
  if (!document || document->pageCount() < 1) return std::nullopt;
  auto box = document->box(0, platform::PdfBoxKind::crop);
  // Written as negated comparisons so that a NaN size is refused too. A zero width would otherwise
  // divide by zero below.
  if (!box || !(box->width > 0) || !(box->height > 0)) return std::nullopt;
  constexpr int kWidth = 800;
  // Keeps the page's proportions at a fixed width: a box of 595 by 842 gives 842 * 800 / 595 =
  // 1132.1, so 1132 pixels high.
  int height = static_cast<int>(std::floor(box->height * kWidth / box->width));
  auto picture = document->render(0, platform::PdfBoxKind::crop, kWidth, height);
  if (!picture) return std::nullopt;
  auto png = environment_.images->encodePng(*picture);
  // An empty result must not be stored, as the check for an existing file would then return it
  // from that point on.
  if (!png || png->empty()) return std::nullopt;
  try {
    // Written atomically so that a broken-off write is not found later and taken for a finished
    // preview.
    platform::writeFileAtomically(file, std::string(png->begin(), png->end()));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  return name;
}

std::optional<std::string> CatalogStore::plate(const ScoreItem& item) const {
  if (item.kind != ScoreKind::musicxml) return std::nullopt;
  return player::Plate::sidecarPath(item.fileName, disk_.catalogFolder());
}

std::optional<std::string> CatalogStore::scoreText(const ScoreItem& item) const {
  if (!item.isPlayable()) return std::nullopt;
  auto file = insideFolder(disk_.catalogFolder(), item.fileName);
  if (!file) return std::nullopt;
  auto text = platform::readWholeFile(*file, platform::kScoreFileCap);
  // No other encoding is tried: a UTF-16 file with a byte order mark gives nothing, as those bytes
  // never occur in UTF-8.
  if (!text || !platform::text::isValidUtf8(*text)) return std::nullopt;
  return text;
}

}  // namespace chorvale::catalogue
