/*
 * Turns each URL the player page asks for into a folder and a relative path, then answers in one
 * of two ways. A plain file is opened and answered inside start(). A page picture has its task put
 * in live_, is rendered or found by a job on the worker thread, and is answered by a further job
 * on the main actor. Both threads share live_ under liveLock_: a task taken out by stop() or
 * stopAll() gets no picture, and no rendering either if its job has yet to begin. Queued jobs hold
 * the handler weakly, so the queue does not keep it alive.
 */
#include "library/player_scheme_handler.hpp"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <thread>

#include "catalogue/score_item.hpp"
#include "platform/folder_server.hpp"
#include "platform/unicode_text.hpp"

namespace chorvale::player {
namespace fs = std::filesystem;
using platform::Bytes;
using platform::UrlSchemeTask;

// One thread of the handler's own that runs picture jobs in the order they
// came. A job may hold the last reference to the handler: the worker then
// ends without waiting for itself.
class PictureWorker {
 public:
  PictureWorker() : state_(std::make_shared<State>()) {}
  ~PictureWorker() {
    // Dropped jobs are destroyed after the lock is released, since their captures may run
    // destructors of their own.
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
      dropped.swap(state_->jobs);
    }
    state_->wake.notify_all();
    state_->idle.notify_all();
    dropped.clear();
    if (!thread_.joinable()) return;
    // A thread that joins itself gets a std::system_error, and one leaving a destructor ends the
    // process.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  PictureWorker(const PictureWorker&) = delete;
  PictureWorker& operator=(const PictureWorker&) = delete;

  void post(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->jobs.push_back(std::move(job));
    // The thread starts with the first job, so a handler that serves no pictures has none. It
    // captures the state, not this, because a detached thread outlives the worker object.
    if (!thread_.joinable()) thread_ = std::thread([s = state_] { run(s); });
    state_->wake.notify_one();
  }

  // Covers the jobs only: answers they posted to the main actor may still be waiting there.
  void wait() {
    std::unique_lock lock(state_->mutex);
    state_->idle.wait(lock, [&] { return state_->stopping || (state_->jobs.empty() && !state_->busy); });
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake, idle;
    std::deque<std::function<void()>> jobs;
    bool busy = false;
    bool stopping = false;
  };

  static void run(const std::shared_ptr<State>& s) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(s->mutex);
        s->wake.wait(lock, [&] { return s->stopping || !s->jobs.empty(); });
        if (s->stopping) return;
        job = std::move(s->jobs.front());
        s->jobs.pop_front();
        // Set under the same lock as the pop; otherwise wait() could see an empty queue and an
        // idle worker just before the job runs.
        s->busy = true;
      }
      job();
      // Releases the captures before busy clears, so wait() does not return while they live, and
      // without the mutex, because this may destroy the worker on its own thread. The loop then
      // ends on stopping.
      job = nullptr;
      {
        std::lock_guard lock(s->mutex);
        s->busy = false;
      }
      s->idle.notify_all();
    }
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

const std::string& PlayerSchemeHandler::playerPageURL() {
  static const std::string url = "chorvale://player/index.html?open=off&lyrics=1";
  return url;
}

const std::string& PlayerSchemeHandler::rootURL() {
  static const std::string url = "chorvale://player/";
  return url;
}

const std::string& PlayerSchemeHandler::modulePageURL() {
  static const std::string url = "chorvale://player/module.html";
  return url;
}

const std::map<std::string, std::string, std::less<>>& PlayerSchemeHandler::mimeTypes() {
  // Keys are lower case and have no dot, as mimeType() looks them up; a key with a capital would
  // never be found.
  static const std::map<std::string, std::string, std::less<>> types{
      {"html", "text/html"},
      {"js", "application/javascript"},
      {"mjs", "application/javascript"},
      {"css", "text/css"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"musicxml", "application/xml"},
      {"xml", "application/xml"},
      {"png", "image/png"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"svg", "image/svg+xml"},
      {"json", "application/json"},
      {"map", "application/json"},
      {"wasm", "application/wasm"},
      {"mp3", "audio/mpeg"},
  };
  return types;
}

std::string PlayerSchemeHandler::mimeType(const fs::path& file) {
  auto extension = file.extension().string();
  // extension() keeps the dot: "Page.PNG" gives ".PNG", then "PNG", found as "png".
  if (!extension.empty()) extension.erase(0, 1);
  auto it = mimeTypes().find(platform::text::lowercased(extension));
  return it == mimeTypes().end() ? "application/octet-stream" : it->second;
}

std::optional<PlayerSchemeHandler::Route> PlayerSchemeHandler::route(std::string_view urlPath) {
  if (urlPath.find('\0') != std::string_view::npos) return std::nullopt;
  auto pieces = platform::pathPieces(urlPath);
  if (!pieces) return std::nullopt;
  if (pieces->empty()) return Route{Folder::web, ""};
  auto joined = [&](std::size_t from) {
    std::string out;
    for (std::size_t i = from; i < pieces->size(); ++i) out += (out.empty() ? "" : "/") + (*pieces)[i];
    return out;
  };
  // The first piece picks the folder and is dropped: catalog, a, b.pdf become the catalog path
  // "a/b.pdf". For the web folder it stays part of the path, so a top-level "catalog" or "modules"
  // inside that folder cannot be reached.
  if (pieces->front() == "catalog") return Route{Folder::catalog, joined(1)};
  if (pieces->front() == "modules") return Route{Folder::modules, joined(1)};
  return Route{Folder::web, joined(0)};
}

// The handler must be owned by a shared_ptr: startPicture() relies on weak_from_this(), and with
// an empty weak pointer its jobs would end without an answer.
std::shared_ptr<PlayerSchemeHandler> PlayerSchemeHandler::make(Environment environment) {
  return std::shared_ptr<PlayerSchemeHandler>(new PlayerSchemeHandler(std::move(environment)));
}

PlayerSchemeHandler::PlayerSchemeHandler(Environment environment)
    : environment_(std::move(environment)), worker_(std::make_shared<PictureWorker>()) {
  if (environment_.documents) {
    catalog_ = *environment_.documents / "Catalog";
    pictures_ =
        std::make_shared<PlatePictures>(*catalog_, environment_.pictureWidth, environment_.pdf, environment_.images);
  }
}

PlayerSchemeHandler::~PlayerSchemeHandler() = default;

// Only joins names and does not touch the disk; serve() checks the file itself when it opens it.
std::optional<fs::path> PlayerSchemeHandler::fileURL(Folder folder, std::string_view path) const {
  switch (folder) {
    case Folder::catalog:
    case Folder::modules:
      if (!environment_.documents) return std::nullopt;
      return *environment_.documents / (folder == Folder::catalog ? "Catalog" : "Modules") / std::string(path);
    case Folder::web:
      break;
  }
  if (!environment_.web) return std::nullopt;
  return *environment_.web / (path.empty() ? std::string("index.html") : std::string(path));
}

void PlayerSchemeHandler::start(std::shared_ptr<UrlSchemeTask> task) { serve(task); }

void PlayerSchemeHandler::stop(const std::shared_ptr<UrlSchemeTask>& task) {
  std::lock_guard lock(liveLock_);
  // A rendering already under way still finishes and keeps its file; answerPicture() then finds
  // the task gone and sends nothing.
  live_.erase(task);
}

void PlayerSchemeHandler::stopAll() {
  // Swapped out so that the set's references to the tasks are released after the lock.
  std::set<std::shared_ptr<UrlSchemeTask>> stopped;
  {
    std::lock_guard lock(liveLock_);
    stopped.swap(live_);
  }
}

std::size_t PlayerSchemeHandler::liveCount() const {
  std::lock_guard lock(liveLock_);
  return live_.size();
}

void PlayerSchemeHandler::waitForPictures() { worker_->wait(); }

void PlayerSchemeHandler::serve(const std::shared_ptr<UrlSchemeTask>& task) {
  if (task->url().empty()) {
    task->fail(UrlSchemeTask::Failure::badURL);
    return;
  }
  auto path = platform::decodedURLPath(task->url());
  auto routed = path ? route(*path) : std::nullopt;
  auto file = routed ? fileURL(routed->folder, routed->path) : std::nullopt;
  if (!file) {
    platform::answerNotFound(*task);
    return;
  }
  // A file path was found, so the optional folder read in each case below is known to be set.
  fs::path root;
  std::string relative = routed->path;
  switch (routed->folder) {
    case Folder::catalog: {
      // Tested before any file is opened, because a picture asked for by name may not have been
      // rendered yet.
      Plate::PictureAddress request(routed->path);
      if (request.kind == Plate::PictureAddress::Kind::refused) {
        platform::answerNotFound(*task);
        return;
      }
      if (request.kind != Plate::PictureAddress::Kind::notAPicture) {
        startPicture(request, task);
        return;
      }
      root = *catalog_;
      break;
    }
    case Folder::modules:
      root = *environment_.documents / "Modules";
      break;
    case Folder::web:
      root = *environment_.web;
      if (relative.empty()) relative = "index.html";
      break;
  }
  // Links that lead out of the folder, folders and anything but a regular
  // file are not served. What is served is handed on as the page reads it.
  auto opened = platform::openFileInsideFolder(root, relative);
  if (!opened) {
    platform::answerNotFound(*task);
    return;
  }
  platform::answerWithFile(*task, *opened, mimeType(*file));
}

// Page 7 of "a/b.pdf" at width 2400 is kept as "a/b.pdf.page-007.w2400.png". With the width in the
// name, a change of width leads to a new file instead of reusing the old size.
std::string PlayerSchemeHandler::pictureFileName(const Plate::PictureAddress& request) const {
  if (request.kind == Plate::PictureAddress::Kind::upright) return request.source + ".upright.png";
  // Large enough for the longest numbers: 6 + 20 + 2 + 11 + 4 characters and the final NUL make
  // 44.
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, ".page-%03lld.w%d.png", static_cast<long long>(request.page),
                environment_.pictureWidth);
  return request.source + suffix;
}

void PlayerSchemeHandler::startPicture(const Plate::PictureAddress& request,
                                       const std::shared_ptr<UrlSchemeTask>& task) {
  if (!pictures_ || !environment_.mainActor) {
    platform::answerNotFound(*task);
    return;
  }
  {
    std::lock_guard lock(liveLock_);
    // Must come before the post: a quick worker that did not find the task here would take it for
    // stopped.
    live_.insert(task);
  }
  worker_->post([weak = weak_from_this(), task, request] {
    auto self = weak.lock();
    if (!self) return;
    auto png = self->renderPicture(request, task);
    // Copied first, because self is moved into the answer below.
    auto actor = self->environment_.mainActor;
    // The answer holds the handler until it has run.
    actor->post(
        [self = std::move(self), png = std::move(png), task]() mutable { self->answerPicture(std::move(png), task); });
  });
}

std::optional<Bytes> PlayerSchemeHandler::renderPicture(const Plate::PictureAddress& request,
                                                        const std::shared_ptr<UrlSchemeTask>& task) {
  {
    std::lock_guard lock(liveLock_);
    // A task stopped while queued costs no rendering. The empty answer is still posted and dropped
    // by answerPicture().
    if (live_.count(task) == 0) return std::nullopt;
  }
  if (request.source == "." || request.source == "..") return std::nullopt;
  // The source is found inside "Catalog" as any served file is: a link
  // that leads elsewhere renders nothing.
  auto source = platform::fileInsideFolder(*catalog_, request.source);
  // The error code keeps canonical() from throwing for a missing folder; an exception leaving the
  // worker thread would end the process.
  std::error_code ec;
  auto root = fs::canonical(*catalog_, ec);
  if (!source || ec) return std::nullopt;
  auto inside = source->lexically_relative(root).string();
  auto name = pictureFileName(request);
  auto file = *catalog_ / name;
  bool page = request.kind == Plate::PictureAddress::Kind::pdfPage;
  auto pictures = pictures_;
  // A failed rendering returns nothing, not an empty string, so it is not mistaken for a picture
  // with no bytes.
  bool kept = catalogue::writeIfMissing(file, [&]() -> std::optional<std::string> {
    auto png = page ? pictures->pagePicture(request.page, inside) : pictures->uprightPicture(inside);
    if (!png) return std::nullopt;
    return std::string(png->begin(), png->end());
  });
  if (!kept) return std::nullopt;
  // A link standing in the picture's place is not followed.
  if (fs::is_symlink(fs::symlink_status(file, ec)) || ec) return std::nullopt;
  // The answer is read back from the kept file, so a new picture and an earlier one take the same
  // path.
  return platform::readFileInsideFolder(*catalog_, name);
}

void PlayerSchemeHandler::answerPicture(std::optional<Bytes> png, const std::shared_ptr<UrlSchemeTask>& task) {
  {
    std::lock_guard lock(liveLock_);
    // Erasing is both the test and the claim, in one locked step. The answer goes out after the
    // lock is released, so a task that calls stop() in reply does not block on it.
    if (live_.erase(task) == 0) return;
  }
  if (png)
    platform::answerWithBytes(*task, std::move(*png), "image/png");
  else
    platform::answerNotFound(*task);
}

}  // namespace chorvale::player
