#pragma once
// HTTP and HTTPS requests. Every request runs on the client's own thread;
// the blocking forms are for worker threads and are refused on the main
// thread, so that the interface never waits on the network.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/threads.hpp"

namespace chorvale::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

enum class CachePolicy {
  useProtocol,               // the default: what the protocol allows
  reloadIgnoringLocalCache,  // never answer from locally cached data
};

// The most an answer's body may hold once decoded (a compressed answer is
// measured as it inflates), by kind of request: what comes back whole in
// memory, a file of a cloud result, and a download written to a file.
inline constexpr std::uint64_t kMaxAnswerBytes = std::uint64_t{16} << 20;
inline constexpr std::uint64_t kMaxResultFileBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxDownloadBytes = std::uint64_t{2} << 30;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  HttpHeaders headers;
  std::string body;
  // The body streamed from this file instead, for a large upload.
  std::optional<std::filesystem::path> bodyFile;
  // False: a redirect is answered as it is, never followed.
  bool followRedirects = true;
  // The longest wait for the connection or for the next bytes to move.
  std::chrono::milliseconds timeout{std::chrono::seconds(60)};
  CachePolicy cachePolicy = CachePolicy::useProtocol;
  // The cap of the decoded body; none takes kMaxAnswerBytes, or for a
  // download kMaxDownloadBytes. A larger answer fails with `tooLarge`.
  std::optional<std::uint64_t> maxBodyBytes;
};

struct HttpResponse {
  // The HTTP status, or 0 when the answer was not an HTTP response.
  int status = 0;
  HttpHeaders headers;  // names in lower case
  std::string body;     // empty for a download
  // A download's body: a new temporary file that the caller moves or removes.
  std::optional<std::filesystem::path> file;

  std::optional<std::string> header(std::string_view name) const;
};

struct HttpFailure {
  enum class Kind {
    cancelled,
    timedOut,
    cannotFindHost,
    cannotConnect,
    connectionLost,
    secureConnectionFailed,
    badURL,
    tooManyRedirects,
    cannotWriteFile,
    tooLarge,  // the decoded body passed the request's cap
    other,
  };
  Kind kind = Kind::other;
  std::string description;  // a full sentence, for logs and error texts
};

using HttpOutcome = std::variant<HttpResponse, HttpFailure>;

// A request on its way; cancelling ends it with `cancelled` unless it has
// already finished.
class HttpTask {
 public:
  virtual ~HttpTask() = default;
  virtual void cancel() = 0;
};

class HttpClient {
 public:
  using Completion = std::function<void(HttpOutcome)>;

  virtual ~HttpClient() = default;

  // Starts the request; `done` is called once, on the client's thread (or at
  // once when the request cannot start).
  virtual std::shared_ptr<HttpTask> start(HttpRequest request, Completion done) = 0;
  // The same, with the body written into a new temporary file.
  virtual std::shared_ptr<HttpTask> startDownload(HttpRequest request, Completion done) = 0;

  // Blocking forms for worker threads; `cancel`, when given, ends the request.
  // Throws std::logic_error on the main thread.
  HttpOutcome perform(HttpRequest request, const CancelToken* cancel = nullptr);
  HttpOutcome download(HttpRequest request, const CancelToken* cancel = nullptr);

 private:
  HttpOutcome wait(bool toFile, HttpRequest request, const CancelToken* cancel);
};

}  // namespace chorvale::platform
