/*
 * Reads regular files into memory, giving failures as a status and an errno instead of throwing
 * for them. Both readers pass one FileBytes through two steps: open_regular opens the path and
 * sets the status, then read_up_to appends blocks, but only if that status is ok. The type and
 * size checks use fstat on the open descriptor, so they describe the very file that is read, even
 * if the path is renamed meanwhile.
 */
#include "core/file_read.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kyv::core {
namespace {

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  // The source gives up its descriptor, so only one destructor closes it.
  Descriptor(Descriptor&& other) noexcept : fd(other.fd) { other.fd = -1; }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
};

// Opens a regular file for reading; on failure the status says why.
Descriptor open_regular(const std::string& path, FileBytes& out, struct stat& st) {
  // Non-blocking: opening a FIFO without a writer would otherwise wait for ever.
  Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (file.fd < 0) {
    out.status = ReadStatus::cannot_open;
    out.error = errno;
  } else if (::fstat(file.fd, &st) != 0) {
    out.status = ReadStatus::cannot_read;
    out.error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    out.status = ReadStatus::directory;
  } else if (!S_ISREG(st.st_mode)) {
    out.status = ReadStatus::not_regular;
  } else {
    // Must be set here, since a new FileBytes starts as cannot_open.
    out.status = ReadStatus::ok;
  }
  return file;
}

// Appends what the file holds up to `max_bytes` bytes in all. With `whole`,
// a file that yields more is too large; otherwise the rest is left unread.
void read_up_to(int fd, std::uint64_t max_bytes, bool whole, FileBytes& out) {
  char block[1 << 16];
  for (;;) {
    const std::uint64_t room = max_bytes - out.bytes.size();
    // With `whole`, a full block is requested even when no room is left: at a limit of 100 with
    // 100 bytes held, a read of 0 confirms the end, while 1 more byte means too large. Without it,
    // the request shrinks to the room and reaches 0 at the limit.
    const std::size_t want = whole || room >= sizeof block ? sizeof block : static_cast<std::size_t>(room);
    if (want == 0) return;
    const ssize_t got = ::read(fd, block, want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      out.status = ReadStatus::cannot_read;
      out.error = errno;
      return;
    }
    if (got == 0) return;
    // The file may grow while it is read.
    if (static_cast<std::uint64_t>(got) > room) {
      out.status = ReadStatus::too_large;
      return;
    }
    out.bytes.append(block, static_cast<std::size_t>(got));
  }
}

}  // namespace

FileBytes read_regular_file(const std::string& path, std::uint64_t max_bytes) {
  FileBytes out;
  struct stat st {};
  const Descriptor file = open_regular(path, out, st);
  if (out.status != ReadStatus::ok) return out;
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) {
    out.status = ReadStatus::too_large;
    return out;
  }
  // Only a hint: the loop reads to the end whatever size was reported.
  out.bytes.reserve(static_cast<std::size_t>(st.st_size));
  read_up_to(file.fd, max_bytes, true, out);
  // A failed read leaves no partial content, unlike read_file_head, which keeps the bytes that
  // came before an error.
  if (out.status != ReadStatus::ok) out.bytes.clear();
  return out;
}

FileBytes read_file_head(const std::string& path, std::size_t max_bytes) {
  FileBytes out;
  struct stat st {};
  const Descriptor file = open_regular(path, out, st);
  if (out.status == ReadStatus::ok) read_up_to(file.fd, max_bytes, false, out);
  return out;
}

// Uses a larger unit only when it divides evenly: 1572864 gives "1536 KiB", 1536 gives "1536
// bytes".
std::string byte_count_text(std::uint64_t bytes) {
  if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string read_problem(const FileBytes& file, std::uint64_t max_bytes) {
  switch (file.status) {
    case ReadStatus::ok:
      return {};
    case ReadStatus::cannot_open:
      return file.error == ENOENT ? "it does not exist" : std::strerror(file.error);
    case ReadStatus::directory:
      return "it is a directory";
    case ReadStatus::not_regular:
      return "it is not a regular file";
    case ReadStatus::too_large:
      return "it is larger than " + byte_count_text(max_bytes);
    case ReadStatus::cannot_read:
      break;
  }
  return std::strerror(file.error);
}

}  // namespace kyv::core
