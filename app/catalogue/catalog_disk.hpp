#pragma once
// The catalogue's places and file work: "catalog.json" in the storage root,
// the pieces in its folder "Catalog", setting an unreadable file aside, the
// file's coding, free names, the starter pieces and the rebuild from files.

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/score_item.hpp"
#include "recognition/collection_filing.hpp"

namespace chorvale::catalogue {

class CatalogDisk {
 public:
  // The filing of a collection's "manifest.json" text; nothing when the
  // text cannot be filed.
  using Filing = std::function<std::optional<recognition::CollectionFiling>(const std::string& manifest)>;

  struct LoadResult {
    enum class Case {
      loaded,
      setAside,
      missing,
      // Unreadable, and it could not be moved aside: nothing may be written
      // over it, or the user's list is lost.
      unmovable,
    };
    Case result = Case::missing;
    std::vector<ScoreItem> items;  // loaded
    std::string name;              // setAside: the new file name; unmovable: why
  };

  // Moves an unreadable file aside under a free name made from the time;
  // nothing when it cannot be moved (with the reason in the text).
  using MoveAside =
      std::function<std::optional<std::filesystem::path>(const std::filesystem::path&, Date, std::string*)>;

  CatalogDisk(std::filesystem::path documents, Filing filing);

  std::filesystem::path documents;
  Filing filing;
  MoveAside moveAside;

  std::filesystem::path catalogFile() const { return documents / "catalog.json"; }
  std::filesystem::path catalogFolder() const { return documents / "Catalog"; }

  LoadResult load(Date now) const;
  // The file's bytes; throws platform::JsonDecodingError when the list
  // cannot be written.
  static std::string encoded(const std::vector<ScoreItem>& items);
  static std::vector<ScoreItem> decoded(std::string_view bytes);

  // The pieces of a catalogue text; a piece whose file names would lead out
  // of the catalogue folder is left out, its reason in `refused` when given.
  static std::vector<ScoreItem> decoded(std::string_view bytes, std::vector<std::string>* refused);

  // decodeIsoDate and parseIsoDate of score_item.hpp, which a piece's
  // record reads its date with.
  static Date decodeDate(const nlohmann::json& value);
  static std::optional<Date> parseDate(std::string_view text);

  static std::vector<ScoreItem> settled(std::vector<ScoreItem> items);
  // Keeps the list's bytes beside it when pieces were refused from it, with
  // one log line each.
  void keepAside(const std::filesystem::path& file, std::string_view bytes, const std::vector<std::string>& refused,
                 Date now) const;
  static std::vector<ScoreItem> resumable(const std::vector<ScoreItem>& items);

  std::vector<ScoreItem> starterPieces(const std::optional<std::filesystem::path>& folder,
                                       const std::vector<ScoreItem>& beside) const;

  // The longest file name the file systems take, in bytes.
  static constexpr std::size_t kMaxNameBytes = 255;
  // The name in "Catalog", or the first free one with " 2", " 3" ... before
  // its extension; a long stem is cut at a character boundary to fit.
  std::filesystem::path freeFileURL(std::string_view name) const;
  std::filesystem::path freeFolderURL(std::string_view name) const;

  static Date modificationDate(const std::filesystem::path& path);
  static std::vector<std::filesystem::path> sortedByName(std::vector<std::filesystem::path> urls);

  // The rebuild: items for the entries of "Catalog" that no item accounts for.
  std::vector<ScoreItem> orphans(const std::vector<ScoreItem>& beside) const;
  // `known` holds composed names.
  static std::vector<std::filesystem::path> candidates(const std::vector<std::filesystem::path>& entries,
                                                       const std::set<std::string>& known);
  static std::optional<std::string> collectionSource(const std::filesystem::path& folder,
                                                     const std::vector<recognition::CollectionFiling::Number>& numbers);
};

// Names that the player keeps in "Modules" for itself; no collection folder
// may take them, or its footprint would name those files.
bool isReservedModuleName(std::string_view name);
// A name from a record that may be joined to a folder: not empty, ".",
// "..", absolute, and without "/" or NUL.
bool isPlainFileName(std::string_view name);
// A catalogue-relative path that cannot leave its folder: not empty, no
// leading "/", no empty, "." or ".." component, no backslash, no NUL.
bool isSafeRelativePath(std::string_view path);

}  // namespace chorvale::catalogue
