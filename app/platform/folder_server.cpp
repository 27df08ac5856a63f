/*
 * Turns the address of a web view request into a regular file under one folder and answers with
 * its bytes. The address is decoded first and split second, so an escaped ".." is refused like a
 * plain one; the joined pieces are then resolved, checked against the folder and opened. Failures
 * travel as empty optionals until the handler makes them a 404. The open descriptor passes from
 * step to step, and whoever holds it last closes it.
 */
#include "platform/folder_server.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace chorvale::platform {
namespace fs = std::filesystem;

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `inner` is `outer` or lies below it; both are canonical.
bool isWithin(const fs::path& inner, const fs::path& outer) {
  // Compares whole components, not characters, so "/a/bc" is not taken to lie within "/a/b".
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> decodedURLPath(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  auto rest = url.substr(colon + 1);
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    auto slash = rest.find_first_of("/?#");
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
  }
  auto end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  std::string path;
  path.reserve(rest.size());
  for (std::size_t i = 0; i < rest.size(); ++i) {
    char c = rest[i];
    if (c == '%') {
      // Both digits must be there: "%41" passes with i = 0 and size 3, "%4" is refused.
      if (i + 2 >= rest.size()) return std::nullopt;
      int hi = hexValue(rest[i + 1]);
      int lo = hexValue(rest[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      // "%2F" gives 2 * 16 + 15 = 47, a "/", which pathPieces later splits at like any other.
      c = static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    // Tested after decoding, so that "%00" is caught as well as a raw NUL.
    if (c == '\0') return std::nullopt;
    path += c;
  }
  return path;
}

std::optional<std::vector<std::string>> pathPieces(std::string_view path) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // `start` may equal the size, after a final slash or for an empty path; the last piece is then
  // empty and dropped. "/a//b/" gives "a" and "b".
  while (start <= path.size()) {
    auto slash = path.find('/', start);
    auto piece = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (piece == "..") return std::nullopt;
    if (!piece.empty()) pieces.emplace_back(piece);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return pieces;
}

std::optional<fs::path> fileInsideFolder(const fs::path& folder, std::string_view relative) {
  if (relative.find('\0') != std::string_view::npos) return std::nullopt;
  fs::path rel{std::string(relative)};
  // Joining an absolute path to `root` would discard `root`.
  if (rel.is_absolute()) return std::nullopt;
  for (const auto& piece : rel) {
    if (piece == "..") return std::nullopt;
  }
  std::error_code ec;
  // The folder is resolved too; otherwise one reached through a link would not match the start of
  // the resolved file.
  auto root = fs::canonical(folder, ec);
  if (ec) return std::nullopt;
  // Every link along the way is resolved; the result must still lie inside.
  auto file = fs::canonical(root / rel, ec);
  if (ec || !isWithin(file, root)) return std::nullopt;
  return file;
}

std::optional<OpenedFile> openFileInsideFolder(const fs::path& folder, std::string_view relative) {
  auto file = fileInsideFolder(folder, relative);
  if (!file) return std::nullopt;
  // The path has no link left in it; one swapped in since is not followed.
  // Non-blocking, so that a pipe without a writer never holds the answer.
  int fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // Asks the descriptor, not the path, so that type and size belong to the file actually opened.
  // This also turns away the folder itself, which an empty `relative` resolves to.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return OpenedFile{fd, static_cast<std::uint64_t>(st.st_size)};
}

std::optional<Bytes> readOpenFile(int fd, std::uint64_t maxBytes) {
  Bytes bytes;
  std::uint8_t block[65536];
  for (;;) {
    auto n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) return bytes;
    // `bytes` never outgrows `maxBytes`, so the subtraction cannot wrap. With a cap of 10 and 6
    // bytes held, a block of 5 is refused and one of 4 is kept.
    if (static_cast<std::uint64_t>(n) > maxBytes - bytes.size()) return std::nullopt;
    bytes.insert(bytes.end(), block, block + n);
  }
}

std::optional<Bytes> readFileInsideFolder(const fs::path& folder, std::string_view relative, std::uint64_t maxBytes) {
  auto opened = openFileInsideFolder(folder, relative);
  if (!opened) return std::nullopt;
  std::optional<Bytes> bytes;
  // The size spares reading a file already too large; the cap is passed on because the file may
  // grow meanwhile.
  if (opened->size <= maxBytes) bytes = readOpenFile(opened->fd, maxBytes);
  ::close(opened->fd);
  return bytes;
}

void UrlSchemeTask::respondWithFile(int status, const HeaderFields& headers, int fd, std::uint64_t size) {
  // Holds the whole file in memory before responding. With `size` as the cap, a file that has
  // grown since it was opened fails the task.
  auto bytes = readOpenFile(fd, size);
  ::close(fd);
  if (!bytes) {
    fail(Failure::badServerResponse);
    return;
  }
  respond(status, headers, std::move(*bytes));
}

void answerWithBytes(UrlSchemeTask& task, Bytes body, const std::string& contentType) {
  HeaderFields headers{{"Content-Type", contentType},
                       {"Content-Length", std::to_string(body.size())},
                       {"Access-Control-Allow-Origin", "*"}};
  task.respond(200, headers, std::move(body));
}

void answerWithFile(UrlSchemeTask& task, OpenedFile file, const std::string& contentType) {
  HeaderFields headers{{"Content-Type", contentType},
                       {"Content-Length", std::to_string(file.size)},
                       {"Access-Control-Allow-Origin", "*"}};
  task.respondWithFile(200, headers, file.fd, file.size);
}

void answerNotFound(UrlSchemeTask& task) {
  HeaderFields headers{{"Content-Type", "text/plain"}, {"Content-Length", "0"}, {"Access-Control-Allow-Origin", "*"}};
  task.respond(404, headers, {});
}

FolderSchemeHandler::FolderSchemeHandler(fs::path folder, std::function<std::string(const fs::path&)> contentType)
    : folder_(std::move(folder)), contentType_(std::move(contentType)) {}

void FolderSchemeHandler::start(std::shared_ptr<UrlSchemeTask> task) {
  if (task->url().empty()) {
    task->fail(UrlSchemeTask::Failure::badURL);
    return;
  }
  auto path = decodedURLPath(task->url());
  auto pieces = path ? pathPieces(*path) : std::nullopt;
  if (!pieces) {
    answerNotFound(*task);
    return;
  }
  std::string relative = pieces->empty() ? "index.html" : "";
  // The pieces "a" and "b" become "a/b", with no leading slash, which fileInsideFolder would
  // refuse as absolute.
  for (const auto& p : *pieces) relative += (relative.empty() ? "" : "/") + p;
  auto file = openFileInsideFolder(folder_, relative);
  if (!file) {
    answerNotFound(*task);
    return;
  }
  // The type is chosen from the requested path, not the resolved one, so a link counts by its own
  // name.
  answerWithFile(*task, *file, contentType_(relative));
}

}  // namespace chorvale::platform
