#include "platform/files.hpp"

#include "platform/unicode_text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace chorvale::platform {
namespace {

std::string errnoText(int e) { return std::strerror(e); }

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// umask() can only be read by setting it, which races with other threads
// creating files; the kernel reports it in /proc instead.
mode_t processUmask() {
  static const mode_t mask = [] {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    }
    return static_cast<mode_t>(022);
  }();
  return mask;
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, unsigned mode) {
  const auto folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // The temporary name stays within the 255 bytes a name may take, so that
  // a file whose own name is near that can still be written.
  std::string name = path.filename().string();
  const std::string tail = ".tmp-XXXXXX";
  std::string tmpl = (folder / ("." + std::string(text::utf8Prefix(name, 255 - tail.size() - 1)) + tail)).string();
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) {
    throw FileWriteError("Could not write " + path.string() + ": " + errnoText(errno) + ".");
  }
  auto fail = [&](int e) {
    ::close(fd);
    ::unlink(tmpl.c_str());
    throw FileWriteError("Could not write " + path.string() + ": " + errnoText(e) + ".");
  };
  // mkostemp makes the file 0600; widen it only as far as the umask allows.
  if (::fchmod(fd, static_cast<mode_t>(mode) & ~processUmask()) != 0) fail(errno);
  if (!writeAll(fd, bytes)) fail(errno);
  if (::fsync(fd) != 0) fail(errno);
  if (::close(fd) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    throw FileWriteError("Could not write " + path.string() + ": " + errnoText(e) + ".");
  }
  if (::rename(tmpl.c_str(), path.c_str()) != 0) {
    int e = errno;
    ::unlink(tmpl.c_str());
    throw FileWriteError("Could not write " + path.string() + ": " + errnoText(e) + ".");
  }
  // The rename itself reaches the disk with the folder.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

std::string internetDateTime(std::chrono::system_clock::time_point t) {
  std::time_t secs = std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(t));
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return buf;
}

std::optional<std::filesystem::path> setAside(const std::filesystem::path& file,
                                              std::chrono::system_clock::time_point now, std::string* why) {
  const std::string base = file.filename().string() + ".unreadable-" + internetDateTime(now);
  const auto folder = file.parent_path();
  for (int n = 1; n <= 1000; ++n) {
    auto target = folder / (n == 1 ? base : base + "-" + std::to_string(n));
    // Never replaces a file: a second set-aside within the same second takes the next number.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return target;
    if (errno == EEXIST) continue;
    if (why) *why = errnoText(errno);
    return std::nullopt;
  }
  if (why) *why = "every name for it is taken";
  return std::nullopt;
}

std::string byteCountText(std::uintmax_t bytes) {
  if (bytes >= (std::uintmax_t{1} << 20) && bytes % (std::uintmax_t{1} << 20) == 0)
    return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::uintmax_t maxBytes, std::string* why) {
  auto refuse = [why](std::string reason) -> std::optional<std::string> {
    if (why) *why = std::move(reason);
    return std::nullopt;
  };
  // Non-blocking: opening a pipe without a writer would otherwise wait for ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return refuse(errno == ENOENT ? "it does not exist" : errnoText(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return refuse(errnoText(errno));
  if (!S_ISREG(st.st_mode)) return refuse("it is not a regular file");
  const std::string tooLarge = "it is larger than " + byteCountText(maxBytes);
  if (static_cast<std::uintmax_t>(st.st_size) > maxBytes) return refuse(tooLarge);
  std::string out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(errnoText(errno));
    if (n == 0) break;
    // The file may grow while it is read.
    if (static_cast<std::uintmax_t>(n) > maxBytes - out.size()) return refuse(tooLarge);
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path) { return readWholeFile(path, kAnyFileCap); }

bool isBelow(const std::filesystem::path& path, const std::filesystem::path& folder) {
  auto p = path.lexically_normal().string();
  auto f = (folder.lexically_normal() / "").string();
  return p.size() > f.size() && p.compare(0, f.size(), f) == 0;
}

}  // namespace chorvale::platform
