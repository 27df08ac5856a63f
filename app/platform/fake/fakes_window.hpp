#pragma once
// Scripted stand-ins for the main actor and the services that draw, play or
// take input. Each answers from what the test put in it, records what it
// was asked, and lets the test play the user's or the system's part.

#include <array>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/audio.hpp"
#include "platform/callback_list.hpp"
#include "platform/main_actor.hpp"
#include "platform/pdf_service.hpp"
#include "platform/pickers.hpp"
#include "platform/shell.hpp"
#include "platform/web_authentication.hpp"
#include "platform/web_view.hpp"

namespace chorvale::platform::fake {

// Nothing runs by itself: runPending() runs what was posted, advance() steps
// the clock and runs the timers that come due, in order of their time.
// Counts as current on the thread that made it.
class FakeMainActor : public Executor {
 public:
  FakeMainActor();

  void post(std::function<void()> work) override;
  std::shared_ptr<Timer> postAfter(Seconds delay, std::function<void()> work) override;
  bool isCurrent() const override { return std::this_thread::get_id() == thread_; }
  std::chrono::steady_clock::time_point now() const override;

  // Runs posted work, and work posted by it, until none is left; gives how
  // many pieces ran.
  int runPending();
  // Moves the clock on by `step`, running each timer at its time and the
  // work it posts before the next.
  void advance(Seconds step);
  std::size_t pendingTimers() const;

 private:
  struct Entry;
  mutable std::mutex mutex_;
  std::thread::id thread_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::shared_ptr<Entry>> timers_;
  std::chrono::steady_clock::time_point now_;
  std::uint64_t order_ = 0;
};

// A view that holds nothing; what tests hand to the fake shell.
class FakeView : public View {
 public:
  explicit FakeView(std::string name = {}) : name(std::move(name)) {}
  std::string name;
};

class FakePresentation : public Presentation {
 public:
  void dismiss() override { shown = false; }
  bool isShown() const override { return shown; }
  bool shown = true;
};

class FakeShell : public AppShell, public WindowControl {
 public:
  void setTabs(std::vector<Tab> t) override;
  void replaceTabContent(std::size_t index, std::shared_ptr<View> content) override;
  std::size_t selectedTab() const override { return selected; }
  void selectTab(std::size_t index) override;
  void setTabSelectionHandler(std::function<void(std::size_t)> h) override { tabHandler = std::move(h); }
  ScenePhase scenePhase() const override { return phase; }
  void setScenePhaseHandler(std::function<void(ScenePhase)> h) override { phaseHandler = std::move(h); }
  void setOpenURLHandler(std::function<void(const std::string&)> h) override;
  void setDropTargetedHandler(std::function<void(bool)> h) override { targetedHandler = std::move(h); }
  void setDropHandler(std::function<void(const std::vector<DroppedFile>&)> h) override { dropHandler = std::move(h); }
  std::shared_ptr<Presentation> showAlert(Alert alert, std::function<void(std::size_t)> answered) override;
  using AppShell::showAlert;
  std::shared_ptr<Presentation> showTextPrompt(TextPrompt prompt,
                                               std::function<void(std::size_t, std::string)> answered) override;
  std::shared_ptr<Presentation> presentSheet(std::shared_ptr<View> content, std::string title,
                                             std::function<void()> dismissed) override;
  std::shared_ptr<Presentation> addOverlay(std::shared_ptr<View> content, OverlayPlacement placement,
                                           bool takesInput) override;
  std::shared_ptr<Presentation> presentPage(std::shared_ptr<View> content) override;
  void setTabBarHidden(bool hidden) override { tabBarChanges.push_back(tabBarHidden = hidden); }
  void lockOrientation(unsigned mask, std::optional<unsigned> turnTo) override;
  bool hasKeyWindow() const override { return keyWindow; }

  // The user's and the desktop's part.
  void userSelectsTab(std::size_t index);
  void changePhase(ScenePhase p);
  void open(const std::string& url);
  void dragOver(bool over);
  void drop(std::vector<DroppedFile> files);
  // Presses a button of the newest alert still shown; false when none is.
  bool answerAlert(std::size_t button);
  // Presses a button of the newest prompt still shown with the text typed.
  bool answerPrompt(std::size_t button, std::string text);
  // Closes the newest sheet still shown as the user would.
  bool closeSheet();

  struct ShownAlert {
    Alert alert;
    std::function<void(std::size_t)> answered;
    std::shared_ptr<FakePresentation> presentation;
  };
  struct ShownPrompt {
    TextPrompt prompt;
    std::function<void(std::size_t, std::string)> answered;
    std::shared_ptr<FakePresentation> presentation;
  };
  struct ShownSheet {
    std::shared_ptr<View> content;
    std::string title;
    std::function<void()> dismissed;
    std::shared_ptr<FakePresentation> presentation;
  };
  struct ShownPage {
    std::shared_ptr<View> content;
    std::shared_ptr<FakePresentation> presentation;
  };
  // The newest page still shown; null when none is.
  const ShownPage* frontPage() const;
  struct ShownOverlay {
    std::shared_ptr<View> content;
    OverlayPlacement placement;
    bool takesInput;
    std::shared_ptr<FakePresentation> presentation;
  };

  std::vector<Tab> tabs;
  std::size_t selected = 0;
  ScenePhase phase = ScenePhase::active;
  bool keyWindow = true;
  std::vector<ShownAlert> alerts;
  std::vector<ShownPrompt> prompts;
  std::vector<ShownSheet> sheets;
  std::vector<ShownOverlay> overlays;
  std::vector<ShownPage> pages;
  bool tabBarHidden = false;
  std::vector<bool> tabBarChanges;
  std::vector<std::pair<unsigned, std::optional<unsigned>>> orientationLocks;
  std::vector<std::string> pendingURLs;
  std::function<void(std::size_t)> tabHandler;
  std::function<void(ScenePhase)> phaseHandler;
  std::function<void(const std::string&)> urlHandler;
  std::function<void(bool)> targetedHandler;
  std::function<void(const std::vector<DroppedFile>&)> dropHandler;
};

// Records every answer; the test reads it back.
class FakeSchemeTask : public UrlSchemeTask {
 public:
  explicit FakeSchemeTask(std::string url) : url_(std::move(url)) {}
  const std::string& url() const override { return url_; }
  void respond(int s, const HeaderFields& h, Bytes b) override;
  void fail(Failure f) override;
  bool isAnswered() const override { return answers > 0; }
  // The header's value; empty when it is missing.
  std::string header(std::string_view name) const;

  int answers = 0;
  int status = 0;
  HeaderFields headers;
  Bytes body;
  std::optional<Failure> failure;

 private:
  std::string url_;
};

class FakeWebView : public WebView {
 public:
  explicit FakeWebView(WebViewConfiguration c) : configuration(std::move(c)) {}

  std::shared_ptr<View> view() override { return view_; }
  void load(const std::string& u) override;
  void reload() override { load(current); }
  std::string url() const override { return current; }
  void evaluateScript(const std::string& script, std::function<void(ScriptResult)> done) override;
  void removeMessageHandler(const std::string& name) override { configuration.messageHandlers.erase(name); }
  void setNavigationEvents(NavigationEvents e) override { navigation = std::move(e); }
  void setMediaCaptureDecider(std::function<bool(const MediaCaptureRequest&)> d) override { decider = std::move(d); }
  void setKeyHandler(std::function<bool(WebKey)> h) override { keyHandler = std::move(h); }
  void focus() override { ++focusCount; }
  bool isInWindow() const override { return inWindow; }

  // The page's part. A body that is not a JSON object is refused with one
  // log line, as the real view does.
  void postMessage(const std::string& handler, const std::string& json);
  void finishLoad();
  // Asks the scheme handler of the address's scheme; the task records the answer.
  std::shared_ptr<FakeSchemeTask> request(const std::string& url);
  bool decideMedia(const MediaCaptureRequest& r) const { return decider && decider(r); }
  bool press(WebKey key) const { return keyHandler && keyHandler(key); }

  WebViewConfiguration configuration;
  NavigationEvents navigation;
  std::function<bool(const MediaCaptureRequest&)> decider;
  std::function<bool(WebKey)> keyHandler;
  std::vector<std::string> loads;
  std::vector<std::string> scripts;
  // Results by script text; any other script gives `defaultResult`.
  std::map<std::string, ScriptResult> results;
  ScriptResult defaultResult;
  std::string current;
  int focusCount = 0;
  bool inWindow = true;

 private:
  std::shared_ptr<View> view_ = std::make_shared<FakeView>("web view");
};

class FakeWebViews : public WebViews {
 public:
  std::shared_ptr<WebView> makeWebView(WebViewConfiguration configuration) override;
  std::vector<std::shared_ptr<FakeWebView>> made;
};

// Documents by path (or by the data's text); pages are boxes, rendering
// gives a picture of the asked size filled with `ink`.
class FakePdfService : public PdfService {
 public:
  struct Document {
    std::vector<PdfBox> media;
    std::vector<PdfBox> crop;  // empty: the media boxes
  };
  struct Appended {
    PdfSource source;
    int page;
  };

  std::shared_ptr<PdfDocument> open(const std::filesystem::path& file, std::string* why) const override;
  std::shared_ptr<PdfDocument> open(std::shared_ptr<const Bytes> data, std::string* why) const override;
  // Gives the bytes "PDF page <w>x<h>", which open(data) reads as a page of that size.
  std::optional<Bytes> imagePage(const Image& image, double width, double height, const std::optional<Bytes>& jpeg,
                                 std::string* why) const override;
  std::unique_ptr<PdfAssembly> newDocument() const override;

  std::map<std::filesystem::path, Document> documents;
  std::array<std::uint8_t, 4> ink{0, 0, 0, 255};
  bool failWrites = false;
  mutable int opens = 0;
  mutable int renders = 0;
  // What each written document held, by the path written.
  mutable std::map<std::filesystem::path, std::vector<Appended>> written;
};

class FakeAudioSession : public AudioSession {
 public:
  AudioCategory category() const override { return category_; }
  AudioMode mode() const override { return mode_; }
  unsigned options() const override { return options_; }
  bool setCategory(AudioCategory c, AudioMode m, unsigned o, std::string* why) override;
  bool setActive(bool active, bool notifyOthers, std::string* why) override;
  bool isActive() const override { return active; }
  std::string routeDescription() const override { return route; }
  RecordPermission recordPermission() const override { return permission; }
  void requestRecordPermission(std::function<void(bool)> answer) override { permissionRequests.push_back(answer); }
  Subscription onRouteChange(std::function<void()> h) override { return routeChanges.add(std::move(h)); }
  Subscription onInterruption(std::function<void(bool)> h) override { return interruptions.add(std::move(h)); }
  Subscription onMediaServicesReset(std::function<void()> h) override { return resets.add(std::move(h)); }

  std::vector<std::string> calls;  // "category playAndRecord default 41", "active", "inactive notify"
  bool failCategory = false;
  bool failActivation = false;
  bool active = false;
  std::string route = "output Speakers (built-in); input present";
  RecordPermission permission = RecordPermission::granted;
  std::vector<std::function<void(bool)>> permissionRequests;
  CallbackList<> routeChanges;
  CallbackList<bool> interruptions;
  CallbackList<> resets;

 private:
  AudioCategory category_ = AudioCategory::soloAmbient;
  AudioMode mode_ = AudioMode::standard;
  unsigned options_ = 0;
};

// The tap may be fed from any thread (deliver), as the audio thread would.
class FakeAudioEngine : public AudioEngine {
 public:
  AudioFormat inputFormat() const override { return hardware; }
  AudioFormat outputFormat() const override { return node; }
  // At once, unless `formatLearnt` is false: then when learnFormat() is called.
  void whenFormatKnown(std::function<void()> known) override;
  bool installTap(std::uint32_t frames, AudioFormat format, std::function<void(const TapBuffer&)> tap,
                  std::string* why) override;
  void removeTap() override;
  bool start(std::string* why) override;
  void stop() override { running = false; }
  bool isRunning() const override { return running; }
  Subscription onConfigurationChange(std::function<void()> h) override { return changes.add(std::move(h)); }
  Subscription onInputEnded(std::function<void()> h) override { return ended.add(std::move(h)); }

  // Hands the tap one buffer of the given samples (one channel); false when
  // no tap is installed.
  bool deliver(const std::vector<float>& samples, double rate);
  // The formats are known now: calls back whoever waits for them.
  void learnFormat();
  bool hasTap() const;

  AudioFormat hardware{48000, 1};
  AudioFormat node{48000, 1};
  bool failStart = false;
  bool running = false;
  bool formatLearnt = true;
  std::vector<std::function<void()>> formatWaiters;
  std::optional<std::uint32_t> tapFrames;
  std::optional<AudioFormat> tapFormat;
  int tapsInstalled = 0;
  int tapsRemoved = 0;
  int starts = 0;
  CallbackList<> changes;
  CallbackList<> ended;

 private:
  mutable std::mutex tapMutex_;
  std::function<void(const TapBuffer&)> tap_;
};

class FakeSoundPlayer : public SoundPlayer {
 public:
  explicit FakeSoundPlayer(std::filesystem::path f, double length = 1) : file(std::move(f)), length(length) {}
  double duration() const override { return length; }
  void play() override;
  void playAt(double deviceTime) override;
  void stop() override;
  bool isPlaying() const override { return playing; }
  double volume() const override { return level; }
  void setVolume(double v, double fade) override;
  double deviceCurrentTime() const override { return clock; }
  void setFinishedHandler(std::function<void()> h) override { finished = std::move(h); }
  // The sound reaches its end.
  void finish();

  std::filesystem::path file;
  double length;
  double clock = 100;
  bool playing = false;
  double level = 1;
  std::vector<std::string> calls;  // "play", "playAt 100.05", "stop", "volume 0 0.5"
  std::function<void()> finished;
};

class FakeAudio : public Audio, public AudioDevices {
 public:
  AudioSession& session() override { return sessionFake; }
  AudioDevices& devices() override { return *this; }
  std::shared_ptr<AudioEngine> makeEngine() override;
  // Sounds open when their path is in `playable`; each opened player is kept in `players`.
  std::unique_ptr<SoundPlayer> openSound(const std::filesystem::path& file, std::string* why) override;

  std::optional<AudioOutputDevice> defaultOutput() const override {
    ++outputAsks;
    return output;
  }
  Subscription onDefaultOutputChange(std::function<void()> h) override { return outputChanges.add(std::move(h)); }

  FakeAudioSession sessionFake;
  std::vector<std::shared_ptr<FakeAudioEngine>> engines;
  // Made engines start from this one's formats and failures.
  FakeAudioEngine engineTemplate;
  std::set<std::filesystem::path> playable;
  std::vector<FakeSoundPlayer*> players;  // alive while their owner keeps them
  std::optional<AudioOutputDevice> output;
  mutable int outputAsks = 0;
  CallbackList<> outputChanges;
};

class FakeFilmView : public FilmView {
 public:
  explicit FakeFilmView(std::filesystem::path f) : file(std::move(f)) {}
  std::shared_ptr<View> view() override { return view_; }
  void play() override { calls.push_back("play"); }
  void pause() override { calls.push_back("pause"); }
  bool hasEnded() const override { return ended; }
  void setFailureHandler(std::function<void(std::string)> h) override { failure = std::move(h); }
  void fail(const std::string& reason) {
    if (failure) failure(reason);
  }

  std::filesystem::path file;
  std::vector<std::string> calls;
  bool ended = false;
  std::function<void(std::string)> failure;

 private:
  std::shared_ptr<View> view_ = std::make_shared<FakeView>("film");
};

class FakeFilms : public Films {
 public:
  std::shared_ptr<FilmView> makeFilm(const std::filesystem::path& file) override;
  std::vector<std::shared_ptr<FakeFilmView>> made;
};

// Each request waits until the test answers it.
class FakePickers : public FilePicker, public PhotoPicker, public Camera {
 public:
  void chooseFiles(std::string title, std::vector<FileKind> kinds, bool multiple,
                   std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
  void exportCopy(const std::filesystem::path& file, std::string suggestedName, ExportCheck check,
                  std::function<void(ExportAnswer)> done) override;
  using FilePicker::exportCopy;
  void choosePhotos(std::function<void(std::vector<std::filesystem::path>)> done) override;
  bool isAvailable() const override { return hasCamera; }
  void takePicture(std::function<void(CameraOutcome)> done) override;
  void dismiss() override { ++cameraDismissals; }

  struct FileRequest {
    std::string title;
    std::vector<FileKind> kinds;
    bool multiple;
    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done;
  };
  struct ExportRequest {
    std::filesystem::path file;
    std::string suggestedName;
    ExportCheck check;
    std::function<void(ExportAnswer)> done;
    // The user's part: the destination chosen, copied there as the real
    // chooser copies (the check first); nothing for a cancel.
    void choose(const std::optional<std::filesystem::path>& destination) const;
  };
  std::vector<FileRequest> fileRequests;
  std::vector<ExportRequest> exportRequests;
  std::vector<std::function<void(std::vector<std::filesystem::path>)>> photoRequests;
  std::vector<std::function<void(CameraOutcome)>> cameraRequests;
  bool hasCamera = true;
  int cameraDismissals = 0;
};

class FakeWebAuthentication : public WebAuthentication {
 public:
  std::shared_ptr<WebAuthenticationSession> start(std::string url, std::string callbackScheme,
                                                  std::function<void(std::optional<std::string>)> done) override;
  // The browser comes back (or the session ends): answers the newest
  // session still waiting; false when none waits.
  bool complete(std::optional<std::string> url);

  struct Started {
    std::string url;
    std::string scheme;
  };
  std::vector<Started> started;
  bool browserOpens = true;

 private:
  struct Session;
  std::shared_ptr<Session> waiting_;
};

}  // namespace chorvale::platform::fake
