/*
 * Runs HTTP requests on one worker thread built around a curl multi handle. A request becomes a
 * Transfer, queued under Core's mutex; the worker takes the queue over, configures an easy handle
 * for each, drives them together and passes the results to the completions through finish. The
 * curl callbacks leave flags in their Transfer that outcomeOf later turns into a failure kind.
 * Completions run with the mutex free, usually on the worker, so they may start further requests.
 * Stopping cancels what is still active and joins the thread before the multi handle is freed.
 */
#include "platform/linux/http_client_linux.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/files.hpp"
#include "platform/linux/xdg.hpp"

namespace chorvale::platform {
namespace {

using Clock = std::chrono::steady_clock;

void globalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpFailure failure(HttpFailure::Kind kind, std::string text) { return HttpFailure{kind, std::move(text)}; }

bool holdsLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

// One request, shared by the caller, who holds it as the task to cancel, and the worker. Once it
// is queued the worker alone changes its fields, apart from `cancelled`, which is atomic because
// cancel may come from another thread.
struct Transfer : HttpTask, std::enable_shared_from_this<Transfer> {
  HttpRequest request;
  HttpClient::Completion done;
  bool toFile = false;
  // Weak, so that a task the caller keeps does not keep the Core alive after its client is gone.
  std::weak_ptr<LinuxHttpClient::Core> core;
  std::atomic<bool> cancelled{false};

  CURL* easy = nullptr;
  curl_slist* headerList = nullptr;
  char errorText[CURL_ERROR_SIZE] = {};
  HttpResponse response;
  int fd = -1;
  int bodyFd = -1;  // a body streamed from a file
  bool writeFailed = false;
  std::uint64_t received = 0;  // decoded body bytes so far
  std::uint64_t cap = 0;       // the most the decoded body may hold
  bool tooLarge = false;
  bool timedOut = false;
  // Bytes moved at the last look; -1 matches no real total, so the first progress call counts as
  // activity.
  curl_off_t moved = -1;
  Clock::time_point lastActivity = Clock::now();

  // The easy handle goes first, since it still points at the header list, which curl does not
  // copy. It must have left the multi handle by now; run sees to that before it drops a transfer.
  ~Transfer() override {
    if (easy) curl_easy_cleanup(easy);
    if (headerList) curl_slist_free_all(headerList);
    if (fd >= 0) ::close(fd);
    if (bodyFd >= 0) ::close(bodyFd);
  }
  void cancel() override;
};

struct LinuxHttpClient::Core {
  Options options;
  std::mutex mutex;
  std::deque<std::shared_ptr<Transfer>> incoming;
  bool stopping = false;
  CURLM* multi = nullptr;
  std::thread worker;

  ~Core() {
    if (multi) curl_multi_cleanup(multi);
  }

  // The mutex guards the look at `multi`, which is null until the first request. A wake that comes
  // before the worker polls is not lost: curl lets the next poll return at once.
  void wake() {
    std::lock_guard lock(mutex);
    if (multi) curl_multi_wakeup(multi);
  }

  void ensureRunning() {
    // Called with the mutex held.
    if (worker.joinable()) return;
    // Set before the thread starts, so run may use `multi` without the lock.
    multi = curl_multi_init();
    worker = std::thread([this] { run(); });
  }

  // `stopping` is set under the mutex that begin also takes, so nothing is queued after the
  // worker's last look. The join waits for the completions of cancelled requests, so the client
  // must not be destroyed from a completion on the worker.
  void stop() {
    {
      std::lock_guard lock(mutex);
      stopping = true;
      if (multi) curl_multi_wakeup(multi);
    }
    if (worker.joinable()) worker.join();
    // Whatever never reached the thread ends here.
    std::deque<std::shared_ptr<Transfer>> rest;
    {
      std::lock_guard lock(mutex);
      rest.swap(incoming);
    }
    for (auto& t : rest) finish(*t, failure(HttpFailure::Kind::cancelled, "The request was cancelled."));
  }

  // The file is closed before the completion sees it, and that of a failed download is deleted.
  // `done` is moved out first, so it runs at most once and what it captured is freed here, even if
  // the caller keeps the task.
  void finish(Transfer& t, HttpOutcome outcome) {
    if (t.fd >= 0) {
      ::close(t.fd);
      t.fd = -1;
    }
    if (std::holds_alternative<HttpFailure>(outcome) && t.response.file) {
      ::unlink(t.response.file->c_str());
    }
    auto done = std::move(t.done);
    t.done = nullptr;
    if (done) done(std::move(outcome));
  }

  std::optional<HttpFailure> configure(Transfer& t);
  HttpOutcome outcomeOf(Transfer& t, CURLcode code);
  void run();
};

// The flag is set before the wake, so the woken worker finds it. The completion is not run here
// but by the worker.
void Transfer::cancel() {
  cancelled = true;
  if (auto c = core.lock()) c->wake();
}

namespace {

// Returning anything but the count given makes curl end the transfer with CURLE_WRITE_ERROR; the
// flag set here tells outcomeOf why.
size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  // curl hands the body over decoded: a small compressed answer may inflate
  // without end, so the cap counts what it becomes.
  if (n > t.cap - t.received) {
    t.tooLarge = true;
    return 0;
  }
  // `received` never passes `cap`, so the subtraction above cannot wrap: with a cap of 100 and 90
  // received, 10 more bytes fit and 11 are refused.
  t.received += n;
  if (t.fd < 0) {
    t.response.body.append(data, n);
    return n;
  }
  size_t left = n;
  // write may take only part of the data; the rest is offered again from where it stopped.
  while (left > 0) {
    ssize_t w = ::write(t.fd, data + (n - left), left);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      t.writeFailed = true;
      return 0;
    }
    left -= static_cast<size_t>(w);
  }
  return n;
}

size_t onBodyFile(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  for (;;) {
    ssize_t n = ::read(t.bodyFd, data, size * count);
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? CURL_READFUNC_ABORT : static_cast<size_t>(n);
  }
}

// Takes one header line per call. "Content-Type: text/html" is kept as "content-type" and
// "text/html"; a repeated header gets an entry of its own. The blank line that ends the headers
// has no colon and is passed over.
size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  // A new status line (after a redirect or "100 Continue") starts the headers afresh.
  if (line.rfind("HTTP/", 0) == 0) {
    t.response.headers.clear();
    return n;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string value(line.substr(colon + 1));
  auto first = value.find_first_not_of(" \t");
  value = first == std::string::npos ? "" : value.substr(first);
  t.response.headers.emplace_back(lower(std::string(line.substr(0, colon))), value);
  return n;
}

// A return other than 0 aborts the transfer. The timeout here measures stillness, not total
// length: with 30 seconds, a download may run for an hour as long as bytes keep coming less than
// 30 seconds apart.
int onProgress(void* user, curl_off_t dltotal, curl_off_t dlnow, curl_off_t ultotal, curl_off_t ulnow) {
  (void)dltotal;
  (void)ultotal;
  auto& t = *static_cast<Transfer*>(user);
  if (t.cancelled) return 1;
  if (dlnow + ulnow != t.moved) {
    t.moved = dlnow + ulnow;
    t.lastActivity = Clock::now();
  } else if (Clock::now() - t.lastActivity > t.request.timeout) {
    t.timedOut = true;
    return 1;
  }
  return 0;
}

}  // namespace

// Fills in the easy handle, or returns why the request cannot be sent. A handle left by a failure
// halfway is freed with the Transfer.
std::optional<HttpFailure> LinuxHttpClient::Core::configure(Transfer& t) {
  const auto& r = t.request;
  const bool https = r.url.rfind("https://", 0) == 0;
  if (!https && r.url.rfind("http://", 0) != 0) {
    return failure(HttpFailure::Kind::badURL, "The address is not an http or https address.");
  }
  // A line break would make the rest a header line of its own; a colon would move part of the name
  // into the value.
  for (const auto& [k, v] : r.headers) {
    if (k.empty() || holdsLineBreak(k) || holdsLineBreak(v) || k.find(':') != std::string::npos) {
      return failure(HttpFailure::Kind::other, "A request header holds a line break or an empty or bad name.");
    }
  }
  if (r.method.empty() || holdsLineBreak(r.method) || r.method.find(' ') != std::string::npos) {
    return failure(HttpFailure::Kind::other, "The request method is not a single word.");
  }
  t.easy = curl_easy_init();
  if (!t.easy) return failure(HttpFailure::Kind::other, "The request could not be made.");
  CURL* e = t.easy;
  t.cap = r.maxBodyBytes.value_or(t.toFile ? kMaxDownloadBytes : kMaxAnswerBytes);
  curl_easy_setopt(e, CURLOPT_URL, r.url.c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Decided by the first address: from https, a redirect to http ends in
  // CURLE_UNSUPPORTED_PROTOCOL, which outcomeOf reports as badURL.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, r.followRedirects ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.errorText);
  // A caller that names its own Accept-Encoding gets the body as sent.
  bool ownEncoding = std::any_of(r.headers.begin(), r.headers.end(),
                                 [](const auto& h) { return lower(h.first) == "accept-encoding"; });
  if (!ownEncoding) curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_USERAGENT, "chorvale");
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.timeout.count()));
  if (options.extraCertificates) curl_easy_setopt(e, CURLOPT_CAINFO, options.extraCertificates->c_str());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &t);

  if (r.bodyFile) {
    t.bodyFd = ::open(r.bodyFile->c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (t.bodyFd < 0 || ::fstat(t.bodyFd, &info) != 0)
      return failure(HttpFailure::Kind::other,
                     "The file to send could not be read: " + std::string(std::strerror(errno)) + ".");
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    // An upload is a PUT to curl; another method only changes the word sent.
    if (r.method != "PUT") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl_easy_setopt(e, CURLOPT_READFUNCTION, onBodyFile);
    curl_easy_setopt(e, CURLOPT_READDATA, &t);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(info.st_size));
  } else if (r.method == "GET" && r.body.empty()) {
    curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  } else if (r.method == "HEAD") {
    curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
  } else {
    // A DELETE without a body or a GET with one also comes this way: curl handles it as a POST and
    // only the method word differs.
    if (r.method != "POST") curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.method.c_str());
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    // curl keeps the pointer and copies nothing, so `request.body` must stay as it is until the
    // transfer ends.
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
  }
  for (const auto& [k, v] : r.headers) t.headerList = curl_slist_append(t.headerList, (k + ": " + v).c_str());
  // curl would otherwise wait for "100 Continue" before sending a large body.
  t.headerList = curl_slist_append(t.headerList, "Expect:");
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, t.headerList);

  if (t.toFile) {
    // Left to the last step, so that an earlier failure leaves no file behind. mkostemp writes the
    // final name over the X's in `name`, and `response.file` is set only once the file exists,
    // since finish deletes what it names on failure.
    auto folder = options.downloadFolder.empty() ? xdg::temporary() : options.downloadFolder;
    std::string name = (folder / "chorvale-download-XXXXXX").string();
    t.fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (t.fd < 0) {
      return failure(HttpFailure::Kind::cannotWriteFile,
                     "The download could not be written: " + std::string(std::strerror(errno)) + ".");
    }
    t.response.file = name;
  }
  return std::nullopt;
}

// An HTTP status such as 404 is still an answer and comes back as a response; failures are those
// of the transfer itself.
HttpOutcome LinuxHttpClient::Core::outcomeOf(Transfer& t, CURLcode code) {
  using K = HttpFailure::Kind;
  std::string detail = t.errorText[0] ? std::string(" (") + t.errorText + ")" : std::string();
  switch (code) {
    case CURLE_OK: {
      long status = 0;
      curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
      t.response.status = static_cast<int>(status);
      return std::move(t.response);
    }
    case CURLE_ABORTED_BY_CALLBACK:
      if (t.timedOut) return failure(K::timedOut, "The request timed out.");
      return failure(K::cancelled, "The request was cancelled.");
    case CURLE_OPERATION_TIMEDOUT:
      return failure(K::timedOut, "The request timed out" + detail + ".");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return failure(K::cannotFindHost, "A server with the specified host name could not be found" + detail + ".");
    case CURLE_COULDNT_CONNECT:
      return failure(K::cannotConnect, "Could not connect to the server" + detail + ".");
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      return failure(K::secureConnectionFailed, "A secure connection to the server could not be made" + detail + ".");
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return failure(K::connectionLost, "The network connection was lost" + detail + ".");
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return failure(K::badURL, "The address is not a valid http or https address" + detail + ".");
    case CURLE_TOO_MANY_REDIRECTS:
      return failure(K::tooManyRedirects, "There were too many redirects" + detail + ".");
    case CURLE_WRITE_ERROR:
      if (t.tooLarge)
        return failure(K::tooLarge, "The answer is larger than " + byteCountText(t.cap) + " once decoded.");
      if (t.writeFailed) return failure(K::cannotWriteFile, "The download could not be written to disk.");
      [[fallthrough]];
    default:
      return failure(K::other, std::string(curl_easy_strerror(code)) + detail + ".");
  }
}

// One turn takes the new requests, ends cancelled ones, lets curl move data, reports what finished
// and then sleeps. `active` belongs to this thread alone, so a completion that starts a request
// cannot disturb the loops over it; the new one lands in `incoming`.
void LinuxHttpClient::Core::run() {
  std::vector<std::shared_ptr<Transfer>> active;
  for (;;) {
    std::deque<std::shared_ptr<Transfer>> fresh;
    bool stop = false;
    {
      std::lock_guard lock(mutex);
      fresh.swap(incoming);
      stop = stopping;
    }
    if (stop) {
      for (auto& t : active) {
        curl_multi_remove_handle(multi, t->easy);
        finish(*t, failure(HttpFailure::Kind::cancelled, "The request was cancelled."));
      }
      for (auto& t : fresh) finish(*t, failure(HttpFailure::Kind::cancelled, "The request was cancelled."));
      return;
    }
    for (auto& t : fresh) {
      if (t->cancelled) {
        finish(*t, failure(HttpFailure::Kind::cancelled, "The request was cancelled."));
        continue;
      }
      if (auto bad = configure(*t)) {
        finish(*t, std::move(*bad));
        continue;
      }
      // Time spent waiting in the queue does not count towards the timeout.
      t->lastActivity = Clock::now();
      curl_multi_add_handle(multi, t->easy);
      active.push_back(t);
    }
    // A cancelled request stops at once, not at its next callback.
    for (auto it = active.begin(); it != active.end();) {
      if ((*it)->cancelled) {
        curl_multi_remove_handle(multi, (*it)->easy);
        finish(**it, failure(HttpFailure::Kind::cancelled, "The request was cancelled."));
        it = active.erase(it);
      } else {
        ++it;
      }
    }
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      if (msg->msg != CURLMSG_DONE) continue;
      for (auto it = active.begin(); it != active.end(); ++it) {
        if ((*it)->easy != msg->easy_handle) continue;
        // A copy keeps the transfer alive when erase drops the list's reference.
        auto t = *it;
        active.erase(it);
        // Read first: removing the handle makes `msg` invalid.
        CURLcode code = msg->data.result;
        curl_multi_remove_handle(multi, t->easy);
        finish(*t, outcomeOf(*t, code));
        break;
      }
    }
    // Returns early on network activity or a wake. With transfers active the sleep is at most 50
    // ms, so that onProgress gets to check the timeout.
    curl_multi_poll(multi, nullptr, 0, active.empty() ? 1000 : 50, nullptr);
  }
}

LinuxHttpClient::LinuxHttpClient() : LinuxHttpClient(Options{}) {}

LinuxHttpClient::LinuxHttpClient(Options options) : core_(std::make_shared<Core>()) {
  globalInit();
  core_->options = std::move(options);
}

LinuxHttpClient::~LinuxHttpClient() { core_->stop(); }

std::shared_ptr<HttpTask> LinuxHttpClient::start(HttpRequest request, Completion done) {
  return begin(std::move(request), std::move(done), false);
}

std::shared_ptr<HttpTask> LinuxHttpClient::startDownload(HttpRequest request, Completion done) {
  return begin(std::move(request), std::move(done), true);
}

// The check of `stopping` and the queueing share one lock. After a stop the completion runs on the
// caller's thread, before this returns.
std::shared_ptr<HttpTask> LinuxHttpClient::begin(HttpRequest request, Completion done, bool toFile) {
  auto t = std::make_shared<Transfer>();
  t->request = std::move(request);
  t->done = std::move(done);
  t->toFile = toFile;
  t->core = core_;
  {
    std::lock_guard lock(core_->mutex);
    if (!core_->stopping) {
      core_->ensureRunning();
      core_->incoming.push_back(t);
      curl_multi_wakeup(core_->multi);
      return t;
    }
  }
  core_->finish(*t, failure(HttpFailure::Kind::cancelled, "The request was cancelled."));
  return t;
}

}  // namespace chorvale::platform
