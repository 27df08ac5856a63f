#pragma once
// Writing files so that a reader only ever sees the old file or the new one,
// and setting aside a file that cannot be read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace chorvale::platform {

// A file that could not be written; the old file, if any, is left as it was.
class FileWriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Writes `bytes` into a temporary file in the same folder, flushes it to disk
// and renames it over `path`. The temporary name begins with ".", so that a
// write cut short never leaves a file that looks like one of ours. `mode` is
// the new file's permission bits (0600 for files only the user may read).
// Throws FileWriteError, naming the file and the reason.
void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);

// Moves an unreadable file aside to its own name followed by ".unreadable-"
// and `now` in ISO 8601 (UTC, whole seconds): "settings.json.unreadable-2026-03-01T09:05:00Z".
// When that name is taken, "-2", "-3", ... follow it; no file is ever
// replaced. Gives the new path, or nothing when the file could not be moved
// (`why` then holds the reason when given).
std::optional<std::filesystem::path> setAside(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now, std::string* why = nullptr);

// ISO 8601 internet date-time in UTC with whole seconds and "Z".
std::string internetDateTime(std::chrono::system_clock::time_point t);

// What a file of each kind may hold at most when it is read whole. A file
// above its cap is refused before a byte is read, never taken in part.
inline constexpr std::uintmax_t kCatalogueFileCap = std::uintmax_t{64} << 20;  // catalog.json, hashes.json
inline constexpr std::uintmax_t kRecordFileCap = std::uintmax_t{16} << 20;     // state, settings, plates, manifests
inline constexpr std::uintmax_t kSmallFileCap = std::uintmax_t{1} << 20;       // keys, secrets, resume notes
inline constexpr std::uintmax_t kScoreFileCap = std::uintmax_t{256} << 20;     // MusicXML scores
inline constexpr std::uintmax_t kDocumentFileCap = std::uintmax_t{1} << 30;    // PDFs and pictures
// What readWholeFile(path) takes: any file of no kind of its own.
inline constexpr std::uintmax_t kAnyFileCap = kDocumentFileCap;

// A regular file read whole, at most `maxBytes` of it. Nothing when it is
// missing, is not a regular file (a pipe or a device is never waited on or
// read), is larger than the cap, or cannot be read; `why`, when given, then
// says which: "it does not exist", "it is not a regular file", "it is larger
// than 16 MiB", or the system's error text.
std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes,
                                         std::string* why = nullptr);
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// Whether `path` lies below `folder`, both taken as written (".." steps
// resolved, links not followed).
bool isBelow(const std::filesystem::path& path, const std::filesystem::path& folder);

// "16 MiB", "512 KiB", "300 bytes": a cap in the words of a message.
std::string byteCountText(std::uintmax_t bytes);

}  // namespace chorvale::platform
