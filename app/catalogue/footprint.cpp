/*
 * Works out which catalogue, module and work entries belong to one piece and deletes those that no
 * other piece claims. The lists are built from names alone; only removeFiles reads a folder or
 * deletes. namesKept gathers the claims of the other pieces, and that set goes to removeFiles,
 * which passes it on to catalogFiles and moduleFiles. Entries under "Work" go by piece id and do
 * not consult the set.
 */
#include "catalogue/footprint.hpp"

#include <algorithm>

#include "catalogue/catalog_disk.hpp"
#include "catalogue/catalog_store.hpp"
#include "platform/log.hpp"
#include "player/plate.hpp"

namespace chorvale::catalogue {

namespace fs = std::filesystem;

std::vector<Uuid> PieceFootprint::ids() const {
  std::vector<Uuid> out{top.id};
  for (const auto& m : members) out.push_back(m.id);
  return out;
}

// A PDF or picture piece is its own source; the search avoids listing it twice when sourceFileName
// names the same file.
std::vector<std::string> PieceFootprint::scanSources() const {
  std::vector<std::string> out;
  if (top.sourceFileName) out.push_back(*top.sourceFileName);
  if ((top.kind == ScoreKind::pdf || top.kind == ScoreKind::image) &&
      std::find(out.begin(), out.end(), top.fileName) == out.end())
    out.push_back(top.fileName);
  return out;
}

// Files beside a score share its stem: "Suite.musicxml" also claims "Suite.ink.json" and
// "Suite.plate.json".
std::set<std::string> PieceFootprint::ownFileNames() const {
  std::set<std::string> out{top.fileName};
  if (top.kind == ScoreKind::musicxml) {
    auto stem = deletingPathExtension(top.fileName);
    out.insert(stem + ".ink.json");
    out.insert(stem + ".plate.json");
  }
  for (auto& s : scanSources()) out.insert(std::move(s));
  return out;
}

std::set<std::string> PieceFootprint::namesKept(const ScoreItem& piece, const std::vector<ScoreItem>& items) {
  std::set<std::string> out;
  for (const auto& item : items) {
    // The piece and its numbers are left out, since their own claims would otherwise protect the
    // files about to go.
    if (item.id == piece.id || item.parentID == piece.id) continue;
    out.merge(PieceFootprint{item, {}}.ownFileNames());
  }
  return out;
}

std::vector<std::string> PieceFootprint::catalogFiles(const std::vector<std::string>& listing,
                                                      const std::set<std::string>& kept) const {
  // Pictures made from a source follow it: while another piece claims "Suite.pdf", its preview,
  // upright and plate pictures stay too.
  std::set<std::string> sources;
  for (const auto& s : scanSources())
    if (!kept.count(s)) sources.insert(s);
  std::set<std::string> result;
  for (const auto& name : ownFileNames())
    if (!kept.count(name)) result.insert(name);
  for (const auto& s : sources) {
    result.insert(s + ".preview.png");
    result.insert(s + ".upright.png");
  }
  for (const auto& f : listing)
    if (auto picture = player::PlatePictures::parsePictureName(f); picture && sources.count(picture->source))
      result.insert(f);
  // A name may lie in a folder, as "Suite/1.musicxml" does, so only its first component is looked
  // up in the listing.
  std::set<std::string> listed(listing.begin(), listing.end());
  std::vector<std::string> out;
  // A std::set of std::string is already in plain byte order, which is
  // code point order for UTF-8.
  for (const auto& name : result)
    if (listed.count(name.substr(0, name.find('/')))) out.push_back(name);
  return out;
}

std::vector<std::string> PieceFootprint::moduleFiles(const std::set<std::string>& kept) const {
  std::vector<std::string> out;
  auto add = [&](const ScoreItem& piece) {
    if (kept.count(piece.fileName)) return;
    // The player keeps the singer's account and a pending proposal here.
    if (isReservedModuleName(piece.fileName)) return;
    out.push_back(piece.fileName + ".json");
  };
  add(top);
  for (const auto& m : members) add(m);
  // For a collection the bare name is added as well: the folder that holds the module files of its
  // numbers.
  if (top.kind == ScoreKind::collection && !kept.count(top.fileName) && !isReservedModuleName(top.fileName))
    out.push_back(top.fileName);
  return out;
}

void PieceFootprint::removeFiles(const fs::path& catalog, const fs::path& modules, const std::set<std::string>& kept,
                                 const fs::path& documents) const {
  std::vector<std::string> listing;
  std::error_code ec;
  for (fs::directory_iterator it(catalog, ec), end; !ec && it != end; it.increment(ec))
    listing.push_back(it->path().filename().string());
  // A listing cut short by an error is dropped, so no catalogue file goes on partial knowledge;
  // module and "Work" entries still do.
  if (ec) listing.clear();
  auto remove = [](const fs::path& folder, const std::string& name) {
    auto path = insideFolder(folder, name);
    if (!path) {
      platform::log("[catalog] skipped removing a name that leads out of " + folder.filename().string());
      return;
    }
    std::error_code error;
    fs::remove_all(*path, error);
  };
  for (const auto& name : catalogFiles(listing, kept)) remove(catalog, name);
  for (const auto& name : moduleFiles(kept)) remove(modules, name);
  for (const auto& id : ids()) remove(documents / "Work", id.text());
}

}  // namespace chorvale::catalogue
