/*
 * Finds the SHA-256 of catalogue files, reading a file only when its size or modification time no
 * longer matches the table. A lookup stamps the file, compares the stamp with the entry under the
 * same path, and hashes on a mismatch; a copy the sync places itself is entered under a digest
 * already known. The table goes to and from JSON as a whole: one bad entry makes the load return
 * an empty table.
 */
#include "sync/file_hashes.hpp"

#include <sys/stat.h>

#include <cmath>

#include "platform/files.hpp"
#include "platform/json.hpp"
#include "platform/sha256.hpp"

namespace chorvale::sync {

namespace jr = platform::json_read;

// Upper-case A to F fails too: digests are compared as text and used as file names, so one content
// must have one spelling.
bool isContentDigest(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

FileHashes FileHashes::load(const std::filesystem::path& file) {
  auto bytes = platform::readWholeFile(file, platform::kCatalogueFileCap);
  if (!bytes) return {};
  try {
    return decode(*bytes);
  } catch (const std::exception&) {
    return {};
  }
}

void FileHashes::save(const std::filesystem::path& file) const {
  try {
    platform::writeFileAtomically(file, encoded());
  } catch (const std::exception&) {}
}

std::string FileHashes::encoded() const {
  nlohmann::json table = nlohmann::json::object();
  for (const auto& [path, entry] : entries)
    table[path] = {{"size", entry.size}, {"modified", entry.modified}, {"sha", entry.sha}};
  return platform::writeJson({{"entries", std::move(table)}}, platform::kCompactJson);
}

FileHashes FileHashes::decode(std::string_view json) {
  auto document = nlohmann::json::parse(json);
  const auto& table = jr::object(jr::required(jr::object(document, "hashes"), "entries"), "entries");
  FileHashes out;
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (!isSafeRelativePath(it.key()))
      throw platform::JsonDecodingError("The path \"" + it.key() + "\" is not a catalogue path.");
    const auto& value = jr::object(it.value(), it.key());
    Entry entry;
    entry.size = jr::integer(jr::required(value, "size"), "size");
    const auto& modified = jr::required(value, "modified");
    // The modification time is later compared with ==, which NaN would never satisfy.
    if (!modified.is_number() || !std::isfinite(modified.get<double>()))
      throw platform::JsonDecodingError("The value of \"modified\" is not a finite number.");
    entry.modified = modified.get<double>();
    entry.sha = jr::text(jr::required(value, "sha"), "sha");
    out.entries.emplace(it.key(), std::move(entry));
  }
  return out;
}

std::optional<FileHashes::Stamp> FileHashes::stamp(const std::filesystem::path& file) {
  struct stat info {};
  if (::lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  Stamp out;
  out.size = static_cast<std::int64_t>(info.st_size);
  // Seconds plus nanoseconds as a fraction: 1700000000 s and 500000000 ns give 1700000000.5. A
  // double of this size moves in steps of about 0.24 microseconds.
  out.modified = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return out;
}

std::optional<std::string> FileHashes::sha256Hex(const std::filesystem::path& file) {
  auto digest = platform::sha256OfFile(file, kHashChunkBytes);
  if (!digest) return std::nullopt;
  return platform::hexLowercase(*digest);
}

std::optional<std::string> FileHashes::digest(const std::string& path, const std::filesystem::path& url) {
  // Stamped before hashing: if the file changes while it is read, the entry keeps the older stamp,
  // and the next lookup hashes again.
  auto now = stamp(url);
  if (!now) {
    entries.erase(path);
    return std::nullopt;
  }
  if (auto it = entries.find(path);
      it != entries.end() && it->second.size == now->size && it->second.modified == now->modified)
    return it->second.sha;
  auto sha = sha256Hex(url);
  if (!sha) return std::nullopt;
  entries[path] = Entry{now->size, now->modified, *sha};
  return sha;
}

void FileHashes::remember(const std::string& path, const std::optional<Stamp>& placed, const std::string& sha) {
  // Without a stamp the entry could never be matched against the file, so none is made.
  if (!placed) return;
  entries[path] = Entry{placed->size, placed->modified, sha};
}

std::optional<std::string> FileHashes::path(std::string_view forDigest) const {
  // Several paths may hold the same content; the first in path order is returned.
  for (const auto& [p, entry] : entries)
    if (entry.sha == forDigest) return p;
  return std::nullopt;
}

void FileHashes::prune(const std::set<std::string>& keeping) {
  std::erase_if(entries, [&](const auto& member) { return !keeping.contains(member.first); });
}

}  // namespace chorvale::sync
