/*
 * Stands in for the main actor, the shell, web views, PDF, audio, pickers and sign-in, with no
 * window, sound device or browser behind them. A call from the code under test is usually recorded
 * with its callback in a public list, or answered at once from fields the test set. The test then
 * plays the other side through methods such as answerAlert, finishLoad or complete, which fire the
 * stored callbacks on the caller's thread. FakeMainActor supplies the clock and the work queue. It
 * and the audio tap guard their state with a mutex; the recorded lists and flags have no lock, so
 * use them from one thread.
 */
#include "platform/fake/fakes_window.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/log.hpp"

namespace chorvale::platform::fake {

// --- main actor

struct FakeMainActor::Entry : Timer {
  std::chrono::steady_clock::time_point due;
  // Breaks ties between timers due at the same instant: the one posted first has the lower number
  // and runs first.
  std::uint64_t order = 0;
  std::function<void()> work;
  // Atomic because cancel() sets it without taking the actor's mutex.
  std::atomic<bool> cancelled{false};
  void cancel() override { cancelled = true; }
};

// The clock starts at the zero time point rather than the real time, so due times are the same in
// every run.
FakeMainActor::FakeMainActor() : thread_(std::this_thread::get_id()), now_(std::chrono::steady_clock::time_point{}) {}

void FakeMainActor::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  queue_.push_back(std::move(work));
}

// The delay counts from the fake clock, and a negative one is treated as zero. Even a zero delay
// goes to the timers, not the queue, so runPending() does not run it; advance(Seconds(0)) does.
std::shared_ptr<Timer> FakeMainActor::postAfter(Seconds delay, std::function<void()> work) {
  auto e = std::make_shared<Entry>();
  std::lock_guard lock(mutex_);
  e->due = now_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::max(delay, Seconds(0)));
  e->order = ++order_;
  e->work = std::move(work);
  timers_.push_back(e);
  return e;
}

std::chrono::steady_clock::time_point FakeMainActor::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

int FakeMainActor::runPending() {
  int ran = 0;
  for (;;) {
    // Each piece is moved out under the lock and run after the lock is released. Work may call
    // post(), which takes the same non-recursive mutex and would otherwise deadlock.
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    ++ran;
  }
}

void FakeMainActor::advance(Seconds step) {
  // Work already posted runs at the old time, so timers it sets count from there and can still
  // come due within this step.
  runPending();
  auto end = now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(step);
  for (;;) {
    std::shared_ptr<Entry> next;
    {
      std::lock_guard lock(mutex_);
      // Cancelled timers are dropped here, on each pass, because an earlier timer's work may have
      // cancelled a later one.
      std::erase_if(timers_, [](const auto& e) { return e->cancelled.load(); });
      for (const auto& e : timers_) {
        // Searches afresh on each pass, since the last work may have added timers. A timer of 1 s
        // that posts itself again runs three times in advance(Seconds(3)), at 1, 2 and 3 s.
        if (e->due <= end && (!next || e->due < next->due || (e->due == next->due && e->order < next->order))) next = e;
      }
      if (!next) {
        now_ = end;
        break;
      }
      // The clock stands at the timer's own due time while its work runs, so now() and postAfter()
      // inside that work count from there and not from the end of the step.
      now_ = std::max(now_, next->due);
      std::erase(timers_, next);
    }
    // Catches a cancel that arrived after the lock was released, and marks the timer as spent.
    if (!next->cancelled.exchange(true)) next->work();
    runPending();
  }
  runPending();
}

std::size_t FakeMainActor::pendingTimers() const {
  std::lock_guard lock(mutex_);
  // Cancelled timers stay in the list until the next advance(), so they have to be left out of the
  // count.
  return static_cast<std::size_t>(
      std::count_if(timers_.begin(), timers_.end(), [](const auto& e) { return !e->cancelled; }));
}

// --- shell

void FakeShell::setTabs(std::vector<Tab> t) {
  tabs = std::move(t);
  // The selection goes back to the first tab without calling tabHandler. selectTab() is silent
  // too; userSelectsTab() is the one that reports.
  selected = 0;
}

void FakeShell::replaceTabContent(std::size_t index, std::shared_ptr<View> content) {
  if (index < tabs.size()) tabs[index].content = std::move(content);
}

void FakeShell::selectTab(std::size_t index) {
  if (index < tabs.size()) selected = index;
}

void FakeShell::setOpenURLHandler(std::function<void(const std::string&)> h) {
  urlHandler = std::move(h);
  // Addresses opened before there was a handler are delivered now, in the order they came. The
  // list is emptied first, so none is delivered a second time.
  auto waiting = std::move(pendingURLs);
  pendingURLs.clear();
  for (const auto& u : waiting) urlHandler(u);
}

std::shared_ptr<Presentation> FakeShell::showAlert(Alert alert, std::function<void(std::size_t)> answered) {
  // An alert always gets at least one button, so answering with button 0 is meaningful even when
  // the caller named none.
  if (alert.buttons.empty()) alert.buttons.push_back({"OK", AlertButton::Role::cancel});
  auto p = std::make_shared<FakePresentation>();
  // The entry and the caller share one presentation. When the caller dismisses it, answerAlert()
  // passes over the entry and its callback is not called; the entry itself stays for the test to
  // read.
  alerts.push_back({std::move(alert), std::move(answered), p});
  return p;
}

std::shared_ptr<Presentation> FakeShell::showTextPrompt(TextPrompt prompt,
                                                        std::function<void(std::size_t, std::string)> answered) {
  if (prompt.buttons.empty())
    prompt.buttons = {{"OK", AlertButton::Role::plain}, {"Cancel", AlertButton::Role::cancel}};
  auto p = std::make_shared<FakePresentation>();
  prompts.push_back({std::move(prompt), std::move(answered), p});
  return p;
}

std::shared_ptr<Presentation> FakeShell::presentSheet(std::shared_ptr<View> content, std::string title,
                                                      std::function<void()> dismissed) {
  auto p = std::make_shared<FakePresentation>();
  sheets.push_back({std::move(content), std::move(title), std::move(dismissed), p});
  return p;
}

std::shared_ptr<Presentation> FakeShell::addOverlay(std::shared_ptr<View> content, OverlayPlacement placement,
                                                    bool takesInput) {
  auto p = std::make_shared<FakePresentation>();
  overlays.push_back({std::move(content), placement, takesInput, p});
  return p;
}

std::shared_ptr<Presentation> FakeShell::presentPage(std::shared_ptr<View> content) {
  auto p = std::make_shared<FakePresentation>();
  pages.push_back({std::move(content), p});
  return p;
}

// The pointer leads into `pages`, so a later presentPage() can make it invalid; use it before
// showing another page.
const FakeShell::ShownPage* FakeShell::frontPage() const {
  for (auto it = pages.rbegin(); it != pages.rend(); ++it)
    if (it->presentation->shown) return &*it;
  return nullptr;
}

void FakeShell::lockOrientation(unsigned mask, std::optional<unsigned> turnTo) {
  orientationLocks.emplace_back(mask, turnTo);
}

void FakeShell::userSelectsTab(std::size_t index) {
  if (index >= tabs.size()) return;
  selected = index;
  // Called even when the tab was already selected, unlike changePhase(), which ignores a phase
  // that is already current.
  if (tabHandler) tabHandler(index);
}

void FakeShell::changePhase(ScenePhase p) {
  if (p == phase) return;
  phase = p;
  if (phaseHandler) phaseHandler(p);
}

void FakeShell::open(const std::string& url) {
  if (urlHandler)
    urlHandler(url);
  else
    pendingURLs.push_back(url);
}

void FakeShell::dragOver(bool over) {
  if (targetedHandler) targetedHandler(over);
}

void FakeShell::drop(std::vector<DroppedFile> files) {
  // The hover ends before the files arrive, so the targeted handler hears false first.
  dragOver(false);
  if (dropHandler) dropHandler(files);
}

bool FakeShell::answerAlert(std::size_t button) {
  for (auto it = alerts.rbegin(); it != alerts.rend(); ++it) {
    if (!it->presentation->shown) continue;
    // Marked as gone before the callback, so an answer given from inside the callback reaches the
    // next older alert and not this one again. Prompts and sheets follow the same order.
    it->presentation->shown = false;
    if (it->answered) it->answered(button);
    return true;
  }
  return false;
}

bool FakeShell::answerPrompt(std::size_t button, std::string text) {
  for (auto it = prompts.rbegin(); it != prompts.rend(); ++it) {
    if (!it->presentation->shown) continue;
    it->presentation->shown = false;
    if (it->answered) it->answered(button, std::move(text));
    return true;
  }
  return false;
}

bool FakeShell::closeSheet() {
  for (auto it = sheets.rbegin(); it != sheets.rend(); ++it) {
    if (!it->presentation->shown) continue;
    it->presentation->shown = false;
    if (it->dismissed) it->dismissed();
    return true;
  }
  return false;
}

// --- web views

void FakeSchemeTask::respond(int s, const HeaderFields& h, Bytes b) {
  // Counts answers instead of refusing a second one: a task answered twice shows 2 here and holds
  // the later response.
  ++answers;
  status = s;
  headers = h;
  body = std::move(b);
}

void FakeSchemeTask::fail(Failure f) {
  ++answers;
  failure = f;
}

std::string FakeSchemeTask::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  // A header that is present but empty gives the same result as a missing one.
  return {};
}

void FakeWebView::load(const std::string& u) {
  current = u;
  // A reload comes through here with `current` as its own argument, and is recorded as one more
  // load of the same address. The finished event waits for finishLoad().
  loads.push_back(u);
  if (navigation.started) navigation.started();
}

void FakeWebView::evaluateScript(const std::string& script, std::function<void(ScriptResult)> done) {
  scripts.push_back(script);
  // Scripts are matched by their whole text, and `done` is called before this returns.
  auto it = results.find(script);
  if (done) done(it == results.end() ? defaultResult : it->second);
}

void FakeWebView::postMessage(const std::string& handler, const std::string& json) {
  auto it = configuration.messageHandlers.find(handler);
  // A message for a handler that is not registered, or was removed, is dropped without a log line.
  if (it == configuration.messageHandlers.end()) return;
  // With exceptions turned off, bad JSON gives a discarded value. Valid JSON such as [1] is also
  // refused, because it is not an object.
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    log("[web] a message to \"" + handler + "\" was refused: its body is not a JSON object");
    return;
  }
  // The handler gets the text as it was posted, not the parsed value written out again.
  it->second(json);
}

void FakeWebView::finishLoad() {
  if (navigation.finished) navigation.finished();
}

std::shared_ptr<FakeSchemeTask> FakeWebView::request(const std::string& url) {
  auto task = std::make_shared<FakeSchemeTask>(url);
  auto colon = url.find(':');
  auto it = configuration.schemeHandlers.find(colon == std::string::npos ? "" : url.substr(0, colon));
  if (it != configuration.schemeHandlers.end() && it->second) it->second->start(task);
  return task;
}

std::shared_ptr<WebView> FakeWebViews::makeWebView(WebViewConfiguration configuration) {
  made.push_back(std::make_shared<FakeWebView>(std::move(configuration)));
  return made.back();
}

// --- PDF

namespace {

// Holds its own copy of the page boxes, so later changes to `documents` do not reach a document
// already open. It refers to the service for the counter and the ink, so the service must outlive
// it.
class FakeDocument : public PdfDocument {
 public:
  FakeDocument(const FakePdfService& service, FakePdfService::Document d) : service_(service), doc_(std::move(d)) {}
  int pageCount() const override { return static_cast<int>(doc_.media.size()); }
  std::optional<PdfBox> box(int index, PdfBoxKind kind) const override {
    if (index < 0 || index >= pageCount()) return std::nullopt;
    // An empty crop list falls back to the media boxes. The index is checked against the media
    // list, so a crop list that is given needs as many entries.
    const auto& boxes = kind == PdfBoxKind::crop && !doc_.crop.empty() ? doc_.crop : doc_.media;
    return boxes[static_cast<std::size_t>(index)];
  }
  std::optional<Image> render(int index, PdfBoxKind kind, int width, int height, std::string* why) const override {
    // Counts refused requests as well as drawn ones.
    ++service_.renders;
    auto b = box(index, kind);
    // Multiplied in 64 bits, because 100000 by 100000 would overflow an int before it could be
    // compared with the limit.
    if (!b || width < 1 || height < 1 || static_cast<std::int64_t>(width) * height > kMaxRenderedPixels ||
        b->width <= 0 || b->height <= 0) {
      if (why) *why = "The fake page cannot be drawn at that size.";
      return std::nullopt;
    }
    Image image{width, height, {}};
    // Four bytes for each pixel: a picture of 2 by 3 takes 24.
    image.rgba.reserve(static_cast<std::size_t>(width) * height * 4);
    for (int i = 0; i < width * height; ++i)
      image.rgba.insert(image.rgba.end(), service_.ink.begin(), service_.ink.end());
    return image;
  }

 private:
  const FakePdfService& service_;
  FakePdfService::Document doc_;
};

class FakeAssembly : public PdfAssembly {
 public:
  explicit FakeAssembly(const FakePdfService& service) : service_(service) {}
  bool appendPage(const PdfSource& source, int index, std::string* why) override {
    // Data in memory wins over the file when both are set. Each append opens the source again and
    // so adds one to `opens`.
    auto doc = source.data ? service_.open(source.data, why) : service_.open(source.file, why);
    if (!doc || index < 0 || index >= doc->pageCount()) {
      // Written only when the document did open; otherwise the reason open() gave is kept. Indexes
      // count from 0 and the message from 1, so index 2 is reported as page 3.
      if (why && doc) *why = "The PDF has no page " + std::to_string(index + 1) + ".";
      return false;
    }
    pages_.push_back({source, index});
    return true;
  }
  int pageCount() const override { return static_cast<int>(pages_.size()); }
  bool write(const std::filesystem::path& file, std::string* why) override {
    if (service_.failWrites) {
      if (why) *why = "The fake cannot write " + file.string() + ".";
      return false;
    }
    // Nothing goes to disk. The page list is copied, so the assembly can grow and be written
    // again; writing to the same path replaces the earlier record.
    service_.written[file] = pages_;
    return true;
  }

 private:
  const FakePdfService& service_;
  std::vector<FakePdfService::Appended> pages_;
};

}  // namespace

std::shared_ptr<PdfDocument> FakePdfService::open(const std::filesystem::path& file, std::string* why) const {
  ++opens;
  auto it = documents.find(file);
  if (it == documents.end()) {
    if (why) *why = "The file \u201c" + file.filename().string() + "\u201d is not a PDF that can be read.";
    return nullptr;
  }
  return std::make_shared<FakeDocument>(*this, it->second);
}

std::shared_ptr<PdfDocument> FakePdfService::open(std::shared_ptr<const Bytes> data, std::string* why) const {
  ++opens;
  std::string text = data ? std::string(data->begin(), data->end()) : "";
  double w = 0, h = 0;
  // Both numbers must be read: "PDF page 612x792" gives one page of that size, while "PDF page
  // 612" yields one number and is refused. Null data becomes empty text and fails in the same way.
  if (std::sscanf(text.c_str(), "PDF page %lfx%lf", &w, &h) == 2)
    return std::make_shared<FakeDocument>(*this, Document{{{0, 0, w, h}}, {}});
  if (why) *why = "The PDF in memory cannot be read.";
  return nullptr;
}

std::optional<Bytes> FakePdfService::imagePage(const Image& image, double width, double height,
                                               const std::optional<Bytes>&, std::string* why) const {
  // Written as !(width > 0) so that NaN is refused too; width <= 0 would let it through.
  if (image.width < 1 || image.height < 1 || !(width > 0) || !(height > 0)) {
    if (why) *why = "The picture has no pixels.";
    return std::nullopt;
  }
  std::ostringstream out;
  // The stream writes six significant digits, so a width of 595.2756 is read back as 595.276.
  out << "PDF page " << width << "x" << height;
  auto s = out.str();
  return Bytes(s.begin(), s.end());
}

std::unique_ptr<PdfAssembly> FakePdfService::newDocument() const { return std::make_unique<FakeAssembly>(*this); }

// --- audio

bool FakeAudioSession::setCategory(AudioCategory c, AudioMode m, unsigned o, std::string* why) {
  // Recorded before the failure check, so refused calls appear in the list too. A refusal leaves
  // the earlier category, mode and options in place.
  calls.push_back("category " + std::string(audioCategoryName(c)) + " " + std::string(audioModeName(m)) + " " +
                  std::to_string(o));
  if (failCategory) {
    if (why) *why = "The fake session refuses the category.";
    return false;
  }
  category_ = c;
  mode_ = m;
  options_ = o;
  return true;
}

bool FakeAudioSession::setActive(bool a, bool notifyOthers, std::string* why) {
  calls.push_back(std::string(a ? "active" : "inactive") + (notifyOthers ? " notify" : ""));
  if (failActivation) {
    if (why) *why = "The fake session refuses to change.";
    return false;
  }
  active = a;
  return true;
}

void FakeAudioEngine::whenFormatKnown(std::function<void()> known) {
  if (formatLearnt) {
    known();
    return;
  }
  formatWaiters.push_back(std::move(known));
}

void FakeAudioEngine::learnFormat() {
  // The flag is set and the list taken out before the callbacks run. A callback that calls
  // whenFormatKnown() is then answered at once and does not change the list being walked.
  formatLearnt = true;
  auto waiting = std::exchange(formatWaiters, {});
  for (auto& w : waiting) w();
}

bool FakeAudioEngine::installTap(std::uint32_t frames, AudioFormat format, std::function<void(const TapBuffer&)> t,
                                 std::string*) {
  // A new tap replaces the old one. The lock keeps the exchange apart from a deliver() on another
  // thread.
  std::lock_guard lock(tapMutex_);
  ++tapsInstalled;
  tapFrames = frames;
  tapFormat = format;
  tap_ = std::move(t);
  return true;
}

void FakeAudioEngine::removeTap() {
  // Waits for a deliver() in progress, so the old tap is not running once this returns.
  std::lock_guard lock(tapMutex_);
  ++tapsRemoved;
  tap_ = nullptr;
  tapFrames.reset();
}

bool FakeAudioEngine::hasTap() const {
  std::lock_guard lock(tapMutex_);
  return tap_ != nullptr;
}

bool FakeAudioEngine::start(std::string* why) {
  ++starts;
  if (failStart) {
    if (why) *why = "The fake engine does not start.";
    return false;
  }
  running = true;
  return true;
}

bool FakeAudioEngine::deliver(const std::vector<float>& samples, double rate) {
  // Held while the tap runs, so the tap must not call installTap, removeTap, hasTap or deliver on
  // this engine: the mutex is not recursive.
  std::lock_guard lock(tapMutex_);
  if (!tap_) return false;
  const float* channel = samples.data();
  // The buffer points into `samples` and at a local pointer, both good only during the call; a tap
  // must copy what it wants to keep.
  tap_(TapBuffer{static_cast<std::uint32_t>(samples.size()), AudioFormat{rate, 1},
                 std::span<const float* const>(&channel, 1)});
  return true;
}

void FakeSoundPlayer::play() {
  calls.push_back("play");
  playing = true;
}

void FakeSoundPlayer::playAt(double t) {
  std::ostringstream out;
  out << "playAt " << t;
  calls.push_back(out.str());
  // Playing counts from the call, whatever time was asked for; `clock` is not consulted.
  playing = true;
}

void FakeSoundPlayer::stop() {
  calls.push_back("stop");
  playing = false;
}

void FakeSoundPlayer::setVolume(double v, double fade) {
  std::ostringstream out;
  out << "volume " << v << " " << fade;
  calls.push_back(out.str());
  level = v;
}

void FakeSoundPlayer::finish() {
  // Cleared before the handler, so a handler that starts the sound again leaves it playing. stop()
  // does not call the handler.
  playing = false;
  if (finished) finished();
}

std::shared_ptr<AudioEngine> FakeAudio::makeEngine() {
  auto e = std::make_shared<FakeAudioEngine>();
  // Copied field by field because the engine holds a mutex and cannot be copied. Counters and taps
  // start fresh, and later changes to the template do not reach engines already made.
  e->hardware = engineTemplate.hardware;
  e->node = engineTemplate.node;
  e->failStart = engineTemplate.failStart;
  e->formatLearnt = engineTemplate.formatLearnt;
  engines.push_back(e);
  return e;
}

std::unique_ptr<SoundPlayer> FakeAudio::openSound(const std::filesystem::path& file, std::string* why) {
  if (!playable.contains(file)) {
    if (why) *why = "There is no sound file " + file.string() + ".";
    return nullptr;
  }
  auto p = std::make_unique<FakeSoundPlayer>(file);
  players.push_back(p.get());
  return p;
}

std::shared_ptr<FilmView> FakeFilms::makeFilm(const std::filesystem::path& file) {
  made.push_back(std::make_shared<FakeFilmView>(file));
  return made.back();
}

// --- pickers and sign-in

void FakePickers::chooseFiles(std::string title, std::vector<FileKind> kinds, bool multiple,
                              std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  fileRequests.push_back({std::move(title), std::move(kinds), multiple, std::move(done)});
}

void FakePickers::exportCopy(const std::filesystem::path& file, std::string suggestedName, ExportCheck check,
                             std::function<void(ExportAnswer)> done) {
  exportRequests.push_back({file, std::move(suggestedName), std::move(check), std::move(done)});
}

void FakePickers::ExportRequest::choose(const std::optional<std::filesystem::path>& destination) const {
  if (!destination) return done({ExportAnswer::Kind::cancelled, {}, {}});
  // Unlike the other answers here, this one calls the shared export routine with the stored check
  // and passes on its result.
  done(writeExportCopy(file, *destination, check));
}

void FakePickers::choosePhotos(std::function<void(std::vector<std::filesystem::path>)> done) {
  photoRequests.push_back(std::move(done));
}

void FakePickers::takePicture(std::function<void(CameraOutcome)> done) {
  if (!hasCamera) {
    // Without a camera the answer comes before this returns, and no request is recorded.
    done({CameraOutcome::Kind::noCamera, std::nullopt, "No camera was found."});
    return;
  }
  cameraRequests.push_back(std::move(done));
}

struct FakeWebAuthentication::Session : WebAuthenticationSession {
  std::function<void(std::optional<std::string>)> done;
  void answer(std::optional<std::string> url) {
    // The callback is taken out before it is called, so a session answers at most once: a cancel
    // after completion, or from inside the callback, does nothing.
    if (auto d = std::exchange(done, nullptr)) d(std::move(url));
  }
  void cancel() override { answer(std::nullopt); }
};

std::shared_ptr<WebAuthenticationSession> FakeWebAuthentication::start(
    std::string url, std::string callbackScheme, std::function<void(std::optional<std::string>)> done) {
  started.push_back({std::move(url), std::move(callbackScheme)});
  // One session waits at a time; a new start ends the earlier one with no address before its own
  // callback is stored.
  if (waiting_) waiting_->answer(std::nullopt);
  auto s = std::make_shared<Session>();
  s->done = std::move(done);
  if (!browserOpens) {
    s->answer(std::nullopt);
    return s;
  }
  waiting_ = s;
  return s;
}

bool FakeWebAuthentication::complete(std::optional<std::string> url) {
  // A session that was cancelled is still held here but has no callback left, so it counts as not
  // waiting.
  if (!waiting_ || !waiting_->done) return false;
  // Taken out before answering, so a callback that starts another session has the new one kept as
  // waiting.
  auto s = std::move(waiting_);
  s->answer(std::move(url));
  return true;
}

}  // namespace chorvale::platform::fake
