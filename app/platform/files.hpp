#pragma once
// Writing files so that a reader only ever sees the old file or the new one,
// and setting aside a file that cannot be read.

#include <chrono>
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

// The whole file as bytes; nothing when it cannot be read.
std::optional<std::string> readWholeFile(const std::filesystem::path& path);

// The bytes of a regular file that holds at most `limit` bytes; nothing for
// anything else (missing, a folder, a FIFO, a device, a read error, or more
// bytes than the limit, which are then never read into memory).
std::optional<std::string> readRegularFile(const std::filesystem::path& path, std::size_t limit);

}  // namespace chorvale::platform
