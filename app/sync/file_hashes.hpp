#pragma once
// The sync's cache of file digests: a file is read again only when its size
// or modification time differs from what the table holds. Stored as
// "hashes.json"; losing it costs only the time to hash everything again.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "catalogue/catalog_disk.hpp"

namespace chorvale::sync {

struct FileHashes {
  struct Stamp {
    std::int64_t size = -1;  // -1: no size reported
    double modified = 0;     // seconds since 1970; 0: no time reported
    bool operator==(const Stamp&) const = default;
  };
  struct Entry {
    std::int64_t size = -1;
    double modified = 0;
    std::string sha;  // 64 lower-case hexadecimal digits
    bool operator==(const Entry&) const = default;
  };

  // Catalogue-relative path to its entry.
  std::map<std::string, Entry> entries;

  bool operator==(const FileHashes&) const = default;

  // Missing, unreadable or undecodable: an empty table.
  static FileHashes load(const std::filesystem::path& file);
  // Atomically; a failure is ignored (the next save tries again).
  void save(const std::filesystem::path& file) const;

  // Compact, in the table's order.
  std::string encoded() const;
  // Throws platform::JsonDecodingError or the parser's error when any entry is bad.
  static FileHashes decode(std::string_view json);

  // The item itself, a link not followed; nothing unless it is a regular file.
  static std::optional<Stamp> stamp(const std::filesystem::path& file);
  static std::optional<std::string> sha256Hex(const std::filesystem::path& file);

  // The digest of the file at `url`, known under `path`; hashes it only when
  // its stamp changed. A file that is gone (or not a regular file) loses its
  // entry; one that cannot be read keeps it.
  std::optional<std::string> digest(const std::string& path, const std::filesystem::path& url);
  // A placed copy's digest, taken from what it was sent under.
  void remember(const std::string& path, const std::optional<Stamp>& stamp, const std::string& sha);
  std::optional<std::string> path(std::string_view forDigest) const;
  void prune(const std::set<std::string>& keeping);
};

inline constexpr std::size_t kHashChunkBytes = 1024 * 1024;

// The catalogue's rule for a path that cannot leave its folder, which its
// decoder holds catalog.json to as well.
using catalogue::isSafeRelativePath;
// 64 lower-case hexadecimal digits.
bool isContentDigest(std::string_view text);

}  // namespace chorvale::sync
