/*
 * Answers service calls from members that a test fills in, mostly giving nothing where a lookup
 * finds no entry. Work that would otherwise finish later is driven by hand: pasteboard reads wait
 * for answerReads and submitted jobs wait for launch. HTTP is the opposite, as its completions run
 * before start returns. The settings, HTTP and secret fakes and the deferred task guard their
 * methods with a mutex, but a test that touches their public members directly bypasses it.
 * FakeServices creates the fakes and hands the same objects to the code under test.
 */
#include "platform/fake/fakes.hpp"

#include <fstream>
#include <string>
#include <utility>

namespace chorvale::platform::fake {

std::optional<Value> FakeSettingsStore::value(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool FakeSettingsStore::set(std::string_view key, Value value) {
  std::lock_guard lock(mutex_);
  values.insert_or_assign(std::string(key), std::move(value));
  // Counts attempts, so it also rises when failSaves makes the answer false.
  ++saves;
  return !failSaves;
}

bool FakeSettingsStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values.find(key);
  if (it != values.end()) values.erase(it);
  // Removing a key that was not there counts as a save too.
  ++saves;
  return !failSaves;
}

void FakePasteboard::readText(std::function<void(std::optional<std::string>)> done) {
  ++reads;
  waiting.push_back(std::move(done));
}

int FakePasteboard::answerReads() {
  // The queue is emptied before any callback runs. A callback that reads again joins the new queue
  // instead of growing the vector being looped over: with two reads waiting, one of which asks
  // again, this returns 2 and leaves one waiting.
  auto answers = std::exchange(waiting, {});
  for (auto& done : answers) done(text);
  return static_cast<int>(answers.size());
}

std::optional<Value> FakeBuildInformation::infoValue(std::string_view key) const {
  auto it = info.find(key);
  if (it == info.end()) return std::nullopt;
  return it->second;
}

// Only computes paths; no folder is created on disk.
FakePlatformFacts::FakePlatformFacts(std::filesystem::path root)
    : home(root),
      applicationSupport(root / "data"),
      documents(root / "documents"),
      caches(root / "caches"),
      temporary(root / "tmp") {}

std::optional<std::string> FakePlatformFacts::environment(std::string_view name) const {
  auto it = variables.find(name);
  if (it == variables.end()) return std::nullopt;
  return it->second;
}

namespace {

// Stands for a request whose completion has already run by the time the caller receives it, so
// there is nothing left to cancel.
class FinishedTask : public HttpTask {
 public:
  void cancel() override {}
};

}  // namespace

// Entries are tried in the order they were added. One with `repeat` is never used up, so it hides
// later entries for the same method and address.
void FakeHttpClient::answer(std::string method, std::string url, int status, std::string body, bool repeat) {
  HttpResponse r;
  r.status = status;
  r.body = std::move(body);
  std::lock_guard lock(mutex_);
  script_.push_back({std::move(method), std::move(url), std::move(r), repeat});
}

// Fails one request only; a test that needs two failures must call this twice.
void FakeHttpClient::fail(std::string method, std::string url, HttpFailure::Kind kind, std::string description) {
  std::lock_guard lock(mutex_);
  script_.push_back({std::move(method), std::move(url), HttpFailure{kind, std::move(description)}, false});
}

std::vector<HttpRequest> FakeHttpClient::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::optional<HttpOutcome> FakeHttpClient::take(const HttpRequest& request) {
  std::lock_guard lock(mutex_);
  // Recorded before the search, so requests without a scripted answer can be seen as well.
  requests_.push_back(request);
  for (auto it = script_.begin(); it != script_.end(); ++it) {
    if ((!it->method.empty() && it->method != request.method) || it->url != request.url) continue;
    // Copied because the erase below destroys a one-time entry.
    HttpOutcome outcome = it->outcome;
    if (!it->repeat) script_.erase(it);
    return outcome;
  }
  return std::nullopt;
}

std::shared_ptr<HttpTask> FakeHttpClient::start(HttpRequest request, Completion done) {
  auto outcome = take(request);
  if (!outcome) outcome = HttpFailure{HttpFailure::Kind::cannotConnect, "Could not connect to the server."};
  // take has released the mutex by now, so the completion may start another request without a
  // deadlock. It runs before the caller has the returned task in hand.
  done(std::move(*outcome));
  return std::make_shared<FinishedTask>();
}

// Wraps the completion so that a response's body reaches the caller as a file. The status is not
// looked at, so a 404 answer is written to a file too, while a failure passes through unchanged.
std::shared_ptr<HttpTask> FakeHttpClient::startDownload(HttpRequest request, Completion done) {
  return start(std::move(request), [this, done = std::move(done)](HttpOutcome outcome) {
    if (auto* r = std::get_if<HttpResponse>(&outcome)) {
      int n;
      {
        std::lock_guard lock(mutex_);
        n = ++downloads_;
      }
      auto file = downloadFolder / ("fake-download-" + std::to_string(n));
      // The temporary stream closes at the end of this statement, so the file is complete before
      // `done` sees its path.
      std::ofstream(file, std::ios::binary) << r->body;
      r->body.clear();
      r->file = file;
    }
    done(std::move(outcome));
  });
}

std::optional<Bytes> FakeSecretStore::read(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  auto it = items.find({std::string(service), std::string(account)});
  if (it == items.end()) return std::nullopt;
  return it->second;
}

bool FakeSecretStore::write(std::string_view service, std::string_view account, const Bytes& secret) {
  std::lock_guard lock(mutex_);
  if (failWrites) return false;
  items[{std::string(service), std::string(account)}] = secret;
  return true;
}

bool FakeSecretStore::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  if (failWrites) return false;
  // Erasing an item that does not exist still answers true.
  items.erase({std::string(service), std::string(account)});
  return true;
}

Bytes FakeRandomSource::randomBytes(std::size_t count) {
  if (!script.empty()) {
    Bytes b = std::move(script.front());
    script.pop_front();
    // Fits the scripted bytes to the request: {7, 8} asked for four bytes gives 7, 8, 0, 0, and
    // bytes beyond `count` are dropped, not kept for the next call.
    b.resize(count);
    return b;
  }
  Bytes b(count);
  // The counter runs on between calls, so asking for three bytes and then two gives 0, 1, 2 and
  // then 3, 4. It wraps from 255 to 0, and scripted answers do not advance it.
  for (auto& x : b) x = next_++;
  return b;
}

bool FakeImageService::isImage(const std::filesystem::path& file) const { return pictures.count(file) > 0; }

std::optional<Image> FakeImageService::decode(const std::filesystem::path& file) const {
  auto it = pictures.find(file);
  if (it == pictures.end()) return std::nullopt;
  return it->second;
}

// Pictures are known by path only, so encoded bytes never decode here, not even those from
// encodeJpeg or encodePng.
std::optional<Image> FakeImageService::decode(std::span<const std::uint8_t>) const { return std::nullopt; }

std::optional<Image> FakeImageService::thumbnail(const std::filesystem::path& file, int maxPixel) const {
  auto image = decode(file);
  if (!image || maxPixel < 1) return std::nullopt;
  const int longer = std::max(image->width, image->height);
  // Small pictures come back at their own size; nothing is enlarged.
  if (longer <= maxPixel) return image;
  // Nearest pixel: enough for tests that look at sizes and colours of blocks.
  Image out;
  // Scales both sides by maxPixel / longer: 400x300 with maxPixel 100 becomes 100x75. The product
  // is formed in long long so that it cannot overflow int, and the lower limit of 1 keeps a very
  // thin picture, such as 1000x2, from losing a side.
  out.width = std::max(1, static_cast<int>(static_cast<long long>(image->width) * maxPixel / longer));
  out.height = std::max(1, static_cast<int>(static_cast<long long>(image->height) * maxPixel / longer));
  out.rgba.resize(static_cast<std::size_t>(out.width) * out.height * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      // Rounds down, so the source position stays inside the picture: going from 400 to 100
      // columns, x = 99 reads column 396.
      int sx = x * image->width / out.width, sy = y * image->height / out.height;
      for (int c = 0; c < 4; ++c) {
        // Pixels are rows of four bytes without padding. The source must hold width * height * 4
        // bytes, as its length is not checked here.
        out.rgba[(static_cast<std::size_t>(y) * out.width + x) * 4 + c] =
            image->rgba[(static_cast<std::size_t>(sy) * image->width + sx) * 4 + c];
      }
    }
  }
  return out;
}

std::optional<PixelSize> FakeImageService::pixelSize(const std::filesystem::path& file) const {
  auto it = pictures.find(file);
  if (it == pictures.end()) return std::nullopt;
  return PixelSize{it->second.width, it->second.height};
}

namespace {

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

std::optional<Bytes> FakeImageService::encodeJpeg(const Image& image, double quality, int orientation) const {
  if (failEncoding) return std::nullopt;
  // The pixels play no part, so pictures of equal size encode alike. std::to_string writes six
  // decimals: quality 0.8 and orientation 1 for a 40x30 picture give "JPEG q=0.800000 o=1 40x30".
  return bytesOf("JPEG q=" + std::to_string(quality) + " o=" + std::to_string(orientation) + " " +
                 std::to_string(image.width) + "x" + std::to_string(image.height));
}

std::optional<Bytes> FakeImageService::encodePng(const Image& image) const {
  if (failEncoding) return std::nullopt;
  return bytesOf("PNG " + std::to_string(image.width) + "x" + std::to_string(image.height));
}

// The two MusicXML kinds are left out, so known gives nothing for them until a test adds them,
// like a platform where they are not installed.
FakeContentTypes::FakeContentTypes() {
  knownTypes = {{KnownType::data, "application/octet-stream"},
                {KnownType::pdf, "application/pdf"},
                {KnownType::image, "image/*"},
                {KnownType::xml, "application/xml"},
                {KnownType::zip, "application/zip"},
                {KnownType::plainText, "text/plain"}};
  byExtension = {{"pdf", "application/pdf"}, {"png", "image/png"},       {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},
                 {"xml", "application/xml"}, {"zip", "application/zip"}, {"txt", "text/plain"}};
  // The generic byte type needs no entry here, because conforms accepts it as a base for every
  // type.
  parents = {{"image/png", {"image/*"}}, {"image/jpeg", {"image/*"}}};
  // Both "jpg" and "jpeg" lead to image/jpeg, but only "jpg" leads back.
  extensions = {{"application/pdf", "pdf"}, {"image/png", "png"},       {"image/jpeg", "jpg"},
                {"application/xml", "xml"}, {"application/zip", "zip"}, {"text/plain", "txt"}};
}

std::optional<ContentType> FakeContentTypes::known(KnownType kind) const {
  auto it = knownTypes.find(kind);
  if (it == knownTypes.end()) return std::nullopt;
  return ContentType{it->second};
}

std::optional<ContentType> FakeContentTypes::withIdentifier(std::string_view identifier) const {
  for (const auto& [k, id] : knownTypes) {
    if (id == identifier) return ContentType{id};
  }
  // Finds types that are not a known kind, such as image/png. An identifier that appears only in
  // byFile or parents is not found.
  for (const auto& [ext, id] : byExtension) {
    if (id == identifier) return ContentType{id};
  }
  return std::nullopt;
}

std::optional<ContentType> FakeContentTypes::forExtension(std::string_view extension) const {
  auto it = byExtension.find(extension);
  if (it == byExtension.end()) return std::nullopt;
  return ContentType{it->second};
}

// Goes by the path alone and never opens the file, so the file need not exist. An entry in byFile
// wins over the extension.
std::optional<ContentType> FakeContentTypes::ofFile(const std::filesystem::path& file) const {
  if (auto it = byFile.find(file); it != byFile.end()) return ContentType{it->second};
  auto ext = file.extension().string();
  if (ext.empty()) return std::nullopt;
  // Drops the dot that path::extension includes. The lookup is case-sensitive, so with the default
  // table "a.pdf" is found and "a.PDF" is not.
  return forExtension(ext.substr(1));
}

bool FakeContentTypes::conforms(const ContentType& type, const ContentType& base) const {
  if (type == base || base.identifier == "application/octet-stream") return true;
  auto it = parents.find(type.identifier);
  if (it == parents.end()) return false;
  for (const auto& p : it->second) {
    if (p == base.identifier || conforms(ContentType{p}, base)) return true;
  }
  return false;
}

std::optional<std::string> FakeContentTypes::preferredExtension(const ContentType& type) const {
  auto it = extensions.find(type.identifier);
  if (it == extensions.end()) return std::nullopt;
  return it->second;
}

void FakeDeferredJobs::Task::setExpirationHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  expiration_ = std::move(handler);
}

void FakeDeferredJobs::Task::setCompleted(bool success) {
  std::lock_guard lock(mutex_);
  // Counts repeated completions too, so a test can notice a task completed twice, although only
  // the first result is kept.
  ++completions_;
  if (!completion_) completion_ = success;
}

std::optional<bool> FakeDeferredJobs::Task::completion() const {
  std::lock_guard lock(mutex_);
  return completion_;
}

int FakeDeferredJobs::Task::completions() const {
  std::lock_guard lock(mutex_);
  return completions_;
}

void FakeDeferredJobs::Task::expire() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (completion_ || expired_) return;
    expired_ = true;
    // Copied under the lock and called after it is released. A handler is expected to complete the
    // task, and setCompleted locks this same mutex, which would deadlock if it were still held.
    handler = expiration_;
  }
  if (handler) handler();
}

bool FakeDeferredJobs::registerHandler(std::string identifier, Handler handler) {
  // emplace leaves an existing handler in place and reports false.
  return handlers_.emplace(std::move(identifier), std::move(handler)).second;
}

// Both checks come before anything is stored, so a rejected job appears in neither list.
// `submitted` keeps every accepted request, while `waiting` keeps the latest for each identifier.
void FakeDeferredJobs::submit(DeferredJobRequest request) {
  if (refuseSubmissions) throw DeferredJobError("The deferred job " + request.identifier + " was refused.");
  if (!handlers_.count(request.identifier)) {
    throw DeferredJobError("No handler is registered for the deferred job " + request.identifier + ".");
  }
  submitted.push_back(request);
  // The key needs its own copy, since the request that holds the identifier is moved in the same
  // call.
  auto id = request.identifier;
  waiting.insert_or_assign(std::move(id), std::move(request));
}

void FakeDeferredJobs::cancel(std::string_view identifier) {
  // Recorded even when no job of that identifier was waiting.
  cancelled.emplace_back(identifier);
  if (auto it = waiting.find(identifier); it != waiting.end()) waiting.erase(it);
}

// Runs the handler on the caller's thread before returning. The request's power, network and
// earliest-begin conditions are not consulted; the test decides when a job may run.
std::shared_ptr<FakeDeferredJobs::Task> FakeDeferredJobs::launch(std::string_view identifier) {
  auto it = waiting.find(identifier);
  if (it == waiting.end()) return nullptr;
  auto task = std::make_shared<Task>(it->first);
  // Removed before the handler runs, so a handler that submits the same identifier again leaves a
  // new job waiting. The task took its copy of the identifier above, as this erase destroys the
  // key.
  waiting.erase(it);
  // submit lets in only identifiers with a handler, and handlers are never removed, so `at` finds
  // one for any job that came through it.
  handlers_.at(task->identifier())(task);
  return task;
}

int FakeProcessControl::spawn(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                              const std::vector<std::string>& environment) {
  // Thrown before the call is recorded, so `spawned` lists successful starts only.
  if (failSpawn) throw std::system_error(ENOENT, std::generic_category(), "Could not start " + program.string());
  spawned.push_back({program, arguments, environment});
  // No process is started; the number is made up from the list's size, so the first call gives
  // 1001 and the second 1002.
  return 1000 + static_cast<int>(spawned.size());
}

bool FakeProcessControl::openURL(std::string_view url) {
  // Recorded whether or not browserOpens lets the call succeed.
  openedURLs.emplace_back(url);
  return browserOpens;
}

// Unlike a real exit this returns, so the code after the call still runs in a test, and a second
// call overwrites the first status.
void FakeProcessControl::endProcess(int status) { endedWith = status; }

// The root reaches only the platform facts. FakeHttpClient keeps its own downloadFolder, which a
// test must set if downloads should land under the root.
FakeServices::FakeServices(const std::filesystem::path& root)
    : facts(std::make_shared<FakePlatformFacts>(root)),
      build(std::make_shared<FakeBuildInformation>()),
      settings(std::make_shared<FakeSettingsStore>()),
      http(std::make_shared<FakeHttpClient>()),
      secrets(std::make_shared<FakeSecretStore>()),
      random(std::make_shared<FakeRandomSource>()),
      images(std::make_shared<FakeImageService>()),
      contentTypes(std::make_shared<FakeContentTypes>()),
      deferredJobs(std::make_shared<FakeDeferredJobs>()),
      processes(std::make_shared<FakeProcessControl>()),
      mainActor(std::make_shared<FakeMainActor>()),
      pdf(std::make_shared<FakePdfService>()),
      audio(std::make_shared<FakeAudio>()),
      shell(std::make_shared<FakeShell>()),
      webViews(std::make_shared<FakeWebViews>()),
      films(std::make_shared<FakeFilms>()),
      pickers(std::make_shared<FakePickers>()),
      webAuthentication(std::make_shared<FakeWebAuthentication>()) {}

Services FakeServices::services() const {
  Services s;
  s.facts = facts;
  s.build = build;
  s.settings = settings;
  s.http = http;
  s.secrets = secrets;
  s.random = random;
  s.images = images;
  s.contentTypes = contentTypes;
  s.deferredJobs = deferredJobs;
  s.processes = processes;
  s.mainActor = mainActor;
  s.pdf = pdf;
  s.audio = audio;
  s.shell = shell;
  // One object serves as both shell and windows, so a test sees what was asked of either in one
  // place.
  s.windows = shell;
  s.webViews = webViews;
  s.films = films;
  // The three pickers are likewise one object with shared state.
  s.filePicker = pickers;
  s.photoPicker = pickers;
  s.camera = pickers;
  s.webAuthentication = webAuthentication;
  return s;
}

}  // namespace chorvale::platform::fake
