#pragma once
// Serving the files of a folder to a web view's custom scheme, and only the
// files inside it.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_view.hpp"

namespace chorvale::platform {

// The path of an address ("chorvale://player/a%20b/c.png?x=1" gives
// "/a b/c.png"), percent-decoded; nothing when the address has no scheme
// or holds a bad escape or a NUL.
std::optional<std::string> decodedURLPath(std::string_view url);

// The pieces of a path split at "/" with the empty ones dropped, so that
// leading, trailing and doubled slashes vanish; nothing when a piece is "..".
std::optional<std::vector<std::string>> pathPieces(std::string_view path);

// The file that `relative` names inside `folder`, with every symbolic link
// resolved; nothing when that file would lie outside the folder (a ".."
// piece, an absolute path, a link along the way that leads out), holds a
// NUL, or does not exist.
std::optional<std::filesystem::path> fileInsideFolder(const std::filesystem::path& folder, std::string_view relative);

// The regular file that `relative` names inside `folder`, opened without
// following a link that was swapped in after the check: its descriptor,
// which the caller closes, and its size. Nothing for everything
// fileInsideFolder refuses, and for a folder, a pipe, a device or a socket,
// which is never waited on.
struct OpenedFile {
  int fd = -1;
  std::uint64_t size = 0;
};
std::optional<OpenedFile> openFileInsideFolder(const std::filesystem::path& folder, std::string_view relative);

// The whole of that file, read; nothing for everything openFileInsideFolder
// refuses, a file larger than `maxBytes`, or a read error.
std::optional<Bytes> readFileInsideFolder(const std::filesystem::path& folder, std::string_view relative,
                                          std::uint64_t maxBytes = std::uint64_t{1} << 30);

// Reads an open file whole, at most `maxBytes`; nothing on a read error or a
// larger file. The descriptor stays open.
std::optional<Bytes> readOpenFile(int fd, std::uint64_t maxBytes);

// The answers of a file server: 200 with the bytes or with an opened file's
// bytes (streamed; the task takes the descriptor), and 404 with an empty
// body. All carry "Content-Type", "Content-Length" and
// "Access-Control-Allow-Origin: *".
void answerWithBytes(UrlSchemeTask& task, Bytes body, const std::string& contentType);
void answerWithFile(UrlSchemeTask& task, OpenedFile file, const std::string& contentType);
void answerNotFound(UrlSchemeTask& task);

// A scheme handler that answers every request with the file its path names
// inside one folder (an empty path names "index.html"), streamed, the content type
// coming from `contentType` (given the file's path), and 404 for everything
// else.
class FolderSchemeHandler : public UrlSchemeHandler {
 public:
  FolderSchemeHandler(std::filesystem::path folder,
                      std::function<std::string(const std::filesystem::path&)> contentType);
  void start(std::shared_ptr<UrlSchemeTask> task) override;

 private:
  std::filesystem::path folder_;
  std::function<std::string(const std::filesystem::path&)> contentType_;
};

}  // namespace chorvale::platform
