#pragma once
// One piece as it travels between devices: the top-level item with its
// members, the digests of its files and its player state documents; its JSON
// payload, its fingerprint, and the renaming of an arriving piece whose names
// are taken here.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "catalogue/score_item.hpp"
#include "platform/value.hpp"
#include "sync/file_hashes.hpp"

namespace chorvale::sync {

using catalogue::ScoreItem;
using platform::Uuid;
// Old top-level name to new one.
using RenameMap = std::map<std::string, std::string>;

struct SyncPiece {
  Uuid id;
  std::vector<ScoreItem> items;                    // the top item first, then its members
  std::map<std::string, std::string> files;        // catalogue-relative path to content digest
  std::map<std::string, platform::Bytes> modules;  // item fileName to its state document

  bool operator==(const SyncPiece&) const = default;

  // The piece key: the id's upper-case text.
  std::string key() const { return id.text(); }

  // The payload form: "id", "items", "files" and "modules" (Base64).
  nlohmann::json encoded() const;
  // The payload text, written as the sync writes it.
  std::string payload() const;
  // Refuses the whole piece (platform::JsonDecodingError naming the field)
  // when a key is missing, a value has the wrong type, a name could leave
  // its folder or a digest is malformed.
  static SyncPiece decode(const nlohmann::json& value);
  static SyncPiece decodePayload(std::string_view payload);

  // What travels with a top-level item, catalogue-relative, sorted.
  static std::vector<std::string> fileNames(const ScoreItem& item, const std::filesystem::path& catalog);
  static bool isSyncedFile(std::string_view path, const std::filesystem::path& catalog);

  // Never fails: what cannot be read is left out. Adds each listed path to
  // `listed` and brings `hashes` up to date for them.
  static SyncPiece assemble(const ScoreItem& top, const std::vector<ScoreItem>& all,
                            const std::filesystem::path& catalog, std::set<std::string>& listed, FileHashes& hashes,
                            const std::filesystem::path& stateFolder, std::string_view deviceKind);
  // The item as it is sent: pending recognition as none read on this
  // device, and never a split page count.
  static ScoreItem syncForm(ScoreItem item, std::string_view deviceKind);
  static platform::Bytes stateDocumentSyncForm(const platform::Bytes& read);

  // The text the fingerprint hashes, and the fingerprint (64 hex digits).
  std::string canonicalText() const;
  std::string fingerprint() const;

  // The names the piece takes at the top of the catalogue folder.
  std::set<std::string> topNames() const;

  // Arrival renames: every name gets the same number, or failing that a tag.
  static RenameMap renames(const std::set<std::string>& names, const std::function<bool(const std::string&)>& isTaken);
  static std::vector<std::pair<std::string, std::string>> numberedNames(const std::set<std::string>& names, int number);
  static std::vector<std::pair<std::string, std::string>> taggedNames(const std::set<std::string>& names,
                                                                      std::string_view tag);
  // Nothing when the map would file two keys onto one name.
  std::optional<SyncPiece> refiled(const RenameMap& map) const;
  static std::optional<std::map<std::string, std::string>> refiledFiles(const std::map<std::string, std::string>& files,
                                                                        const RenameMap& map);
  static std::optional<std::map<std::string, platform::Bytes>> refiledModules(
      const std::map<std::string, platform::Bytes>& modules, const RenameMap& map);
};

// The text before the first "/", or the whole path.
std::string topLevelName(std::string_view path);
// `path` with its top-level name replaced when the map has it.
std::string topLevelRenamed(const std::string& path, const RenameMap& map);
// The first eight digits of a new random UUID.
std::string newRenameTag();

}  // namespace chorvale::sync
