/*
 * Connects a web page to the machine: JSON messages from the page become microphone, export,
 * navigation and settings actions, and answers go back as scripts while the view shows a player
 * address. Starting the microphone runs in stages, from permission through beginTap and finishTap
 * to a tap whose audio thread fills PushBuffer, which deliver empties on the main actor. Counters
 * for the attachment, the lay and the tap let late callbacks be recognised and dropped. The
 * session's settings are saved before a tap is laid and put back when it ends or fails.
 */
#include "player/player_host.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/unicode_text.hpp"
#include "platform/uuid.hpp"
#include "player/native_nav.hpp"
#include "player/piano_sound.hpp"

namespace chorvale::player {

namespace {

// At 48000 Hz this is about 43 ms of sound per buffer. Nothing below relies on the size: the
// callback uses the frame count it is given.
constexpr std::uint32_t kTapFrames = 2048;
// Mix with others + default to speaker + Bluetooth A2DP.
constexpr unsigned kTapOptions = platform::audio_options::kMixWithOthers | platform::audio_options::kDefaultToSpeaker |
                                 platform::audio_options::kAllowBluetoothA2DP;

std::string lowered(std::string_view s) { return platform::text::lowercased(s); }

bool holds(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A double as the platform writes one: digits, a point and at least one digit after it.
std::string doubleText(double v) {
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  std::string s = ec == std::errc() ? std::string(buf, end) : std::to_string(v);
  // 48000 is written as "48000" and becomes "48000.0". The "n" in the search keeps "inf" and "nan"
  // as they are, and the "e" does the same for exponents.
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

// Headphone words are looked for before speaker words, so a port that mentions both counts as
// headphones, and a port named "Headphones" wins over a form factor of "speaker". Port text is
// searched for a part, but the form factor must match whole. Nothing is returned when neither kind
// is recognised, which the page receives as a third state.
std::optional<bool> headphonesInUse(const std::optional<platform::AudioOutputDevice>& output) {
  if (!output) return std::nullopt;
  std::string port = output->activePort
                         ? lowered(output->activePort->name) + "\n" + lowered(output->activePort->description)
                         : std::string();
  std::string form = lowered(output->formFactor);
  if (holds(port, "headphone") || holds(port, "headset") || form == "headphone" || form == "headset") return true;
  if (holds(port, "speaker") || form == "speaker") return false;
  return std::nullopt;
}

// Keeps the last non-empty part between slashes, so the result names a file and never a path:
// "a/b/Song.mp3/" gives "Song.mp3". Names that are blank, start with a dot (".." among them) or
// hold control characters become the fallback.
std::string exportFileName(const nlohmann::json& name) {
  const std::string fallback = "Take.mp3";
  if (!name.is_string()) return fallback;
  const auto& text = name.get_ref<const std::string&>();
  std::string last;
  std::size_t from = 0;
  // After a trailing slash, from equals the size; substr still accepts that and gives an empty
  // part, which leaves last alone.
  while (from <= text.size()) {
    auto slash = text.find('/', from);
    auto part = text.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    if (!part.empty()) last = part;
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
  auto trimmed = platform::text::trimmingWhitespaceAndNewlines(last);
  if (trimmed.empty() || trimmed.front() == '.') return fallback;
  // As unsigned values, the bytes of UTF-8 letters lie above 0x7f; as signed ones they could be
  // negative and fail the test for control characters.
  for (unsigned char c : trimmed) {
    if (c < 0x20 || c == 0x7f) return fallback;
  }
  return trimmed;
}

// The samples waiting for the page. The audio thread appends under the
// lock and nothing else; the main actor takes them. At most one delivery is
// queued, at most one second of samples waits, and a new rate drops the
// samples of the old one.
struct PlayerHost::PushBuffer {
  std::mutex mutex;
  std::vector<std::uint8_t> bytes;
  std::int64_t rate = 0;
  bool deliveryScheduled = false;
  std::uint64_t tap = 0;  // the tap whose buffers are taken; others are dropped

  // Whether a delivery must be queued.
  bool append(std::uint64_t from, const float* samples, std::uint32_t frames, std::int64_t r) {
    std::lock_guard lock(mutex);
    // Compared under the lock that newTap takes, so once newTap has returned, no buffer of an
    // older tap can get in.
    if (from != tap) return false;
    if (r != rate) {
      bytes.clear();
      rate = r;
    }
    const auto* data = reinterpret_cast<const std::uint8_t*>(samples);
    bytes.insert(bytes.end(), data, data + std::size_t(frames) * sizeof(float));
    const auto second = static_cast<std::size_t>(r) * sizeof(float);
    // The oldest bytes go first. At 48000 Hz one second is 48000 * 4 = 192000 bytes, so with
    // 200000 waiting the first 8000 are erased.
    if (bytes.size() > second) bytes.erase(bytes.begin(), bytes.end() - static_cast<std::ptrdiff_t>(second));
    // True is returned once until take clears the flag; buffers arriving in between join the
    // delivery already queued.
    if (deliveryScheduled) return false;
    deliveryScheduled = true;
    return true;
  }

  std::optional<std::pair<std::vector<std::uint8_t>, std::int64_t>> take() {
    std::lock_guard lock(mutex);
    // Cleared even when there are no bytes. newTap may have emptied the buffer while a delivery
    // was queued, and a flag left set would stop every later one.
    deliveryScheduled = false;
    if (bytes.empty()) return std::nullopt;
    auto out = std::make_pair(std::exchange(bytes, {}), rate);
    return out;
  }

  // Buffers of the taps laid so far no longer count.
  std::uint64_t newTap() {
    std::lock_guard lock(mutex);
    // deliveryScheduled stays as it is: a delivery already queued still runs, and finds either
    // nothing or samples of the new tap.
    bytes.clear();
    return ++tap;
  }
};

// Callbacks here use weak_from_this, which works only for a host owned by a shared_ptr.
std::shared_ptr<PlayerHost> PlayerHost::make(PlayerHostEnvironment environment) {
  return std::shared_ptr<PlayerHost>(new PlayerHost(std::move(environment)));
}

PlayerHost::PlayerHost(PlayerHostEnvironment environment)
    : env_(std::move(environment)), logs_(env_.storageRoot, env_.wallClock), push_(std::make_shared<PushBuffer>()) {
  // This first engine gets no change handlers. beginTap replaces an engine that is not running,
  // and replaceEngine attaches them.
  engine_ = env_.audio ? env_.audio->makeEngine() : nullptr;
}

PlayerHost::~PlayerHost() = default;

// The returned function owns a share of the host and keeps it alive for as long as the function
// exists. The host holds its view only weakly.
std::function<void(const std::string&)> PlayerHost::messageHandler(std::shared_ptr<PlayerHost> host) {
  return [host = std::move(host)](const std::string& json) { host->dispatch(json); };
}

bool PlayerHost::isPlayerPage(std::string_view url) { return url.starts_with("chorvale://player/"); }

// Asked again before every send, since the view may have moved to another address meanwhile. out
// is written only on success.
bool PlayerHost::showsPlayerPage(std::shared_ptr<platform::WebView>* out) const {
  auto view = webView_.lock();
  if (!view || !isPlayerPage(view->url())) return false;
  if (out) *out = std::move(view);
  return true;
}

// --- attach and detach

void PlayerHost::attach(const std::shared_ptr<platform::WebView>& view) {
  // Dropping the earlier subscriptions first keeps an event from being handled twice after a
  // second attach.
  subscriptions_.clear();
  navObservation_.stop();
  webView_ = view;
  ++attached_;
  isAttached_ = true;
  std::weak_ptr<PlayerHost> weak = weak_from_this();
  if (env_.audio) {
    auto& session = env_.audio->session();
    subscriptions_.push_back(session.onRouteChange([weak] {
      if (auto self = weak.lock()) self->sendHeadphones();
    }));
    subscriptions_.push_back(session.onInterruption([weak](bool began) {
      if (auto self = weak.lock()) self->interruption(began);
    }));
    subscriptions_.push_back(session.onMediaServicesReset([weak] {
      if (auto self = weak.lock()) self->mediaServicesReset();
    }));
    subscriptions_.push_back(env_.audio->devices().onDefaultOutputChange([weak] {
      if (auto self = weak.lock()) self->sendHeadphones();
    }));
  }
  if (env_.notifications) {
    auto actor = env_.mainActor;
    navObservation_ = env_.notifications->observe(
        kPlayerNavPressedNotice,
        [weak](const platform::Notification& notice) {
          if (auto self = weak.lock()) self->navPressed(notice);
        },
        [actor](std::function<void()> run) {
          // A notice raised on the main actor is handled at once, any other is posted there.
          // Without an actor it runs where it was raised.
          if (!actor || actor->isCurrent())
            run();
          else
            actor->post(std::move(run));
        });
  }
}

void PlayerHost::detach() {
  stopMic();
  subscriptions_.clear();
  navObservation_.stop();
  webView_.reset();
  // Raised on detach as well as on attach, so an answer still pending now is refused even if the
  // same view is attached again later.
  ++attached_;
  isAttached_ = false;
}

// --- sending to the page

void PlayerHost::send(const std::string& script, std::function<void(platform::ScriptResult)> done) {
  std::shared_ptr<platform::WebView> view;
  // When the script is not sent, done is dropped without being called.
  if (script.empty() || !showsPlayerPage(&view)) return;
  view->evaluateScript(script, std::move(done));
}

std::optional<bool> PlayerHost::headphonesState() const {
  if (!env_.audio) return std::nullopt;
  return headphonesInUse(env_.audio->devices().defaultOutput());
}

void PlayerHost::sendHeadphones() {
  if (!showsPlayerPage()) return;
  send(page_script::headphones(headphonesState()));
}

void PlayerHost::sendStatus(std::string_view status) { send(page_script::micStatus(status)); }

void PlayerHost::sendUsage(std::string event) {
  if (!env_.usage.send || !env_.mainActor) return;
  // The function is copied into the task, so the event is still sent if the host is gone by then.
  env_.mainActor->post([send = env_.usage.send, event = std::move(event)] { send(event); });
}

void PlayerHost::sendState(const HostState& state) {
  std::string json;
  try {
    json = state.jsonData();
  } catch (const std::exception&) {
    return;  // a document that cannot be written is not sent
  }
  send(page_script::stateEvent(json));
}

// --- dispatch

void PlayerHost::dispatch(const std::string& json) {
  if (!showsPlayerPage()) return;
  // With exceptions turned off, malformed text gives a discarded value instead of throwing.
  auto body = nlohmann::json::parse(json, nullptr, false);
  if (body.is_discarded()) return;
  dispatch(body);
}

void PlayerHost::dispatch(const nlohmann::json& body) {
  if (!showsPlayerPage()) return;
  auto message = PageMessage::parse(body);
  if (!message) return;
  std::visit(
      [&](const auto& m) {
        using T = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<T, PageMessage::Sing>) {
          if (m.on) {
            startMic();
            // Counts the request to sing, whether or not the microphone is then granted.
            sendUsage("sing");
          } else {
            stopMic();
          }
          sendHeadphones();
        } else if constexpr (std::is_same_v<T, PageMessage::Close>) {
          if (env_.notifications) env_.notifications->post(kPlayerCloseShownNotice, {{"shown", m.shown}});
        } else if constexpr (std::is_same_v<T, PageMessage::Nav>) {
          if (env_.notifications)
            env_.notifications->post(kPlayerNavNotice, {{"buttons", NativeNavButton::list(m.body)}});
        } else if constexpr (std::is_same_v<T, PageMessage::File>) {
          exportFile(m.body);
        } else if constexpr (std::is_same_v<T, PageMessage::Perf>) {
          logs_.perf(perfLine(m.body));
        } else if constexpr (std::is_same_v<T, PageMessage::Signal>) {
          auto decoded = decodeSignal(m.body);
          if (const auto* signal = std::get_if<HostSignal>(&decoded)) handleSignal(*signal);
        }
      },
      message->message);
}

void PlayerHost::handleSignal(const HostSignal& signal) {
  if (const auto* s = std::get_if<HostSignal::Setting>(&signal.signal)) {
    if (const auto* voices = std::get_if<SettingChange::Voices>(&s->change.change); voices && env_.settings) {
      // The stored sound is loaded, changed and saved whole, so its other settings survive.
      // "piano" leaves ah as it was, while "vocal" clears it; a value not listed here saves what
      // was loaded.
      auto sound = PianoSound::load(*env_.settings);
      if (voices->value == "piano") {
        sound.vocal = false;
      } else if (voices->value == "vocal") {
        sound.vocal = true;
        sound.ah = false;
      } else if (voices->value == "ah") {
        sound.vocal = true;
        sound.ah = true;
      }
      sound.save(*env_.settings);
    }
  }
  if (const auto* o = std::get_if<HostSignal::Orientations>(&signal.signal); o && orientation) {
    orientation->pageDeclared(o->orientations, o->style);
  }
  if (env_.usage.eventName) {
    if (auto event = env_.usage.eventName(signal)) sendUsage(*event);
  }
  // Runs last, so a listener that reads the settings finds the new sound already saved.
  if (onSignal) onSignal(signal);
}

// --- the microphone

void PlayerHost::startMic() {
  if (!env_.audio || !engine_) return;
  // With a tap laid, another start only refreshes the headphone state, or lays the tap again if
  // the engine has stopped. restartTap may decline if it ran less than a second ago.
  if (tapping_) {
    if (engine_->isRunning())
      sendHeadphones();
    else
      restartTap();
    return;
  }
  if (laying_) return;  // already on its way
  auto& session = env_.audio->session();
  switch (session.recordPermission()) {
    case platform::RecordPermission::granted:
      beginTap();
      break;
    case platform::RecordPermission::denied:
      sendStatus("denied");
      break;
    case platform::RecordPermission::undetermined: {
      auto actor = env_.mainActor;
      // The attachment number is taken when the question is asked, and the answer is moved to the
      // main actor before it touches the host.
      session.requestRecordPermission([weak = weak_from_this(), attached = attached_, actor](bool granted) {
        auto answer = [weak, attached, granted] {
          auto self = weak.lock();
          // An answer after detach never starts a tap.
          if (!self || self->attached_ != attached || !self->isAttached_) return;
          if (!granted) {
            self->sendStatus("denied");
          } else if (!self->tapping_ && !self->laying_) {
            // Two starts while the question is open each ask for permission; the later answer does
            // nothing if a tap is already laid or on its way.
            self->beginTap();
          }
        };
        if (!actor || actor->isCurrent())
          answer();
        else
          actor->post(answer);
      });
      break;
    }
  }
}

void PlayerHost::stopMic() {
  laying_ = false;
  // A format answer still pending carries an older number, so finishTap will turn it away. newTap
  // then throws out samples that have not been delivered.
  ++lay_;
  push_->newTap();
  endTap();
}

void PlayerHost::endTap() {
  // Samples waiting in push_ are left alone here. Callers that want them dropped call newTap
  // first, as stopMic and interruption do; inputEnded does not, so the last sound is still
  // delivered.
  if (engine_) {
    engine_->removeTap();
    if (engine_->isRunning()) engine_->stop();
  }
  tapping_ = false;
  restoreSession();
}

// Ends the old engine's subscriptions before replacing it. The new handlers also compare the
// engine's address, which they never dereference, so a late report from an earlier engine does not
// disturb the current tap. env_.audio must be set, as startMic has checked before any tap exists.
void PlayerHost::replaceEngine() {
  engineChanges_.end();
  engineEnded_.end();
  engine_ = env_.audio->makeEngine();
  // The engine stopped under its tap: only this host's engine counts.
  engineChanges_ = engine_->onConfigurationChange([weak = weak_from_this(), engine = engine_.get()] {
    auto self = weak.lock();
    if (self && self->engine_.get() == engine && self->tapping_) self->restartTap();
  });
  engineEnded_ = engine_->onInputEnded([weak = weak_from_this(), engine = engine_.get()] {
    auto self = weak.lock();
    if (self && self->engine_.get() == engine && self->tapping_) self->inputEnded();
  });
}

void PlayerHost::restoreSession() {
  if (!savedSession_ || !env_.audio) return;
  // The saved state is taken out as it is used, so a second call does nothing and the next
  // beginTap saves afresh.
  auto saved = *std::exchange(savedSession_, std::nullopt);
  auto& session = env_.audio->session();
  session.setActive(false, true);
  session.setCategory(saved.category, saved.mode, saved.options);
}

void PlayerHost::beginTap() {
  auto& session = env_.audio->session();
  // Saved only when nothing is held. During a restart the session is already in playAndRecord, and
  // saving again would make that the state to return to.
  if (!savedSession_) savedSession_ = SavedSession{session.category(), session.mode(), session.options()};
  std::string why;
  // Activation is tried only once the category is accepted, so why describes the first step that
  // failed.
  if (!session.setCategory(platform::AudioCategory::playAndRecord, platform::AudioMode::standard, kTapOptions, &why) ||
      !session.setActive(true, false, &why)) {
    failTap(why);
    return;
  }
  if (!engine_->isRunning()) {
    engine_->removeTap();
    replaceEngine();
  }
  // A fresh engine learns its format off the main actor; the tap lays once it is known.
  laying_ = true;
  // The flag and the number are both set before the engine is asked, so a callback that came at
  // once would still be accepted.
  auto lay = ++lay_;
  engine_->whenFormatKnown([weak = weak_from_this(), lay] {
    if (auto self = weak.lock()) self->finishTap(lay);
  });
}

void PlayerHost::finishTap(std::uint64_t lay) {
  // The flag alone is not enough: after start, stop and start again, laying_ is true, but the
  // answer to the first start carries an older number and must not lay the second tap.
  if (lay != lay_ || !laying_) return;
  laying_ = false;
  auto node = engine_->outputFormat();
  auto hardware = engine_->inputFormat();
  // The negated comparisons also catch a rate that is not a number. No tap has been installed at
  // this point, so restoring the session is enough.
  if (!(node.sampleRate > 0) || !(hardware.sampleRate > 0) || node.channels == 0 || hardware.channels == 0) {
    logs_.micError("input format is zero after a fresh engine", env_.audio->session());
    restoreSession();
    sendStatus("failed");
    return;
  }
  auto format = node;
  if (node.sampleRate != hardware.sampleRate) {
    logs_.micError("tap at the hardware rate: node " + doubleText(node.sampleRate) + " Hz, hardware " +
                       doubleText(hardware.sampleRate) + " Hz",
                   env_.audio->session());
    // The hardware decides the rate and the node the channel count: a node at 44100 Hz on 48000 Hz
    // hardware is tapped at 48000 Hz.
    format = platform::AudioFormat{hardware.sampleRate, node.channels};
  }
  engine_->removeTap();
  // Numbered after the old tap is removed and before the new one is installed, so the callback
  // carries its own number and its first buffer is accepted.
  auto tap = push_->newTap();
  std::string why;
  bool laid = engine_->installTap(
      kTapFrames, format,
      [push = std::weak_ptr<PushBuffer>(push_), tap, actor = env_.mainActor,
       weak = weak_from_this()](const platform::TapBuffer& buffer) {
        // The audio thread: copy the first channel and hand it on, nothing more.
        double rate = buffer.format.sampleRate;
        // The rate is converted to a whole number below, which is undefined for infinity or a
        // value that is not a number.
        if (buffer.frames == 0 || buffer.channels.empty() || !buffer.channels[0] || !std::isfinite(rate) ||
            !(rate > 0)) {
          return;
        }
        // Only the sample buffer is locked on this thread. The host is locked inside the posted
        // task, so the audio thread never holds a reference that could make it run the host's
        // destructor.
        auto target = push.lock();
        if (!target) return;
        static_assert(std::endian::native == std::endian::little, "the page takes little-endian samples");
        if (target->append(tap, buffer.channels[0], buffer.frames, static_cast<std::int64_t>(rate)) && actor) {
          actor->post([weak] {
            if (auto self = weak.lock()) self->deliver();
          });
        }
      },
      &why);
  // The engine starts only after the tap is installed. Either failure takes the same way out
  // through failTap.
  if (!laid || !engine_->start(&why)) {
    failTap(why);
    return;
  }
  // Set only after the start has succeeded. The engine's change handlers act only while this is
  // true, so a change reported during the start does not set off a restart.
  tapping_ = true;
  sendStatus("granted");
}

// Serves both beginTap and finishTap, so the log line names beginTap in either case. tapping_
// needs no reset, because both fail before it is set.
void PlayerHost::failTap(const std::string& why) {
  logs_.micError("beginTap threw: " + why, env_.audio->session());
  push_->newTap();
  engine_->removeTap();
  restoreSession();
  sendStatus("failed");
}

void PlayerHost::restartTap() {
  auto now = env_.mainActor ? env_.mainActor->now() : std::chrono::steady_clock::now();
  // At most one restart a second: after one at 0 s, a report at 0.4 s is ignored and one at 1.0 s
  // is taken. An ignored report leaves tapping_ true and the time unchanged, so a later start from
  // the page can try again.
  if (lastRestart_ && now - *lastRestart_ < std::chrono::seconds(1)) return;
  lastRestart_ = now;
  logs_.micError("engine stopped under the tap; laying it again", env_.audio->session());
  // The steps of endTap are repeated here without restoreSession, which would hand the session
  // back between two lays of the same recording.
  push_->newTap();
  engine_->removeTap();
  if (engine_->isRunning()) engine_->stop();
  tapping_ = false;
  replaceEngine();
  beginTap();  // the saved session stays saved
}

// An input that ends would only begin again on a new engine: the tap ends
// with it and is laid again when singing starts again. What it gave still
// reaches the page.
void PlayerHost::inputEnded() {
  logs_.micError("the input came to its end; the tap waits for the next start", env_.audio->session());
  endTap();
}

void PlayerHost::interruption(bool began) {
  // Nothing is done when an interruption begins; the tap stays marked as laid so that its end can
  // resume it.
  if (!tapping_ || began) return;
  auto& session = env_.audio->session();
  // The same tap goes on if the session activates and the engine is running or starts again.
  // Otherwise waiting samples are dropped and the page is told.
  if (session.setActive(true) && (engine_->isRunning() || engine_->start())) return;
  push_->newTap();
  endTap();
  sendStatus("failed");
}

void PlayerHost::mediaServicesReset() {
  if (!tapping_) return;
  push_->newTap();
  engine_->removeTap();
  if (engine_->isRunning()) engine_->stop();
  tapping_ = false;
  // Restoring empties savedSession_, so the beginTap reached through startMic records the session
  // as it is after the reset. startMic also asks for the permission state again.
  restoreSession();
  replaceEngine();
  startMic();
}

void PlayerHost::deliver() {
  // Taken before the attachment is checked, because take also clears the delivery flag; returning
  // earlier would leave it set and block later deliveries.
  auto taken = push_->take();
  if (!taken || !isAttached_) return;
  send(page_script::micSamples(platform::base64Encode(taken->first), taken->second));
}

// --- navigation

void PlayerHost::navPressed(const platform::Notification& notice) {
  const auto* id = notice.value<std::string>("id");
  std::shared_ptr<platform::WebView> view;
  if (!id || !isAttached_ || !showsPlayerPage(&view) || !view->isInWindow()) return;
  const auto* kind = notice.value<std::string>("kind");
  // The script is run for any kind of button; the kind matters only for what follows its answer.
  bool back = kind && *kind == "back";
  view->evaluateScript(page_script::navigationButton(*id),
                       [weak = weak_from_this(), attached = attached_, back](platform::ScriptResult result) {
                         auto self = weak.lock();
                         // A true result means the page dealt with the back press itself. Any
                         // other result posts the notice, provided the host is still in the same
                         // attachment.
                         if (!self || self->attached_ != attached || !back || result.isTrue()) return;
                         if (self->env_.notifications) self->env_.notifications->post(kPlayerEscapeLeftNotice);
                       });
}

// --- export

namespace {

// "PageFiles" in the temporary folder: a folder of the user's own, 0700,
// not a link. Nothing when it cannot be made so.
std::optional<std::filesystem::path> pageFilesFolder(const std::filesystem::path& temporary) {
  // The result of the mkdir below is ignored because the folder may already exist; the open and
  // the checks after it decide whether it can be used.
  auto folder = temporary / "PageFiles";
  ::mkdir(folder.c_str(), 0700);
  // O_NOFOLLOW and O_DIRECTORY make the open fail on a link or a plain file. Working on the
  // descriptor means that owner and mode are read and changed on one and the same folder.
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // A folder open to others is narrowed rather than refused: 0755 & 0077 is 0055, so fchmod sets
  // 0700. One with another owner is refused.
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
            ((st.st_mode & 0077) == 0 || ::fchmod(fd, 0700) == 0);
  ::close(fd);
  if (!ok) return std::nullopt;
  return folder;
}

}  // namespace

void PlayerHost::exportFile(const nlohmann::json& body) {
  auto base64 = body.find("base64");
  if (base64 == body.end() || !base64->is_string()) return;
  auto bytes = platform::base64Decode(base64->get_ref<const std::string&>());
  if (!bytes || bytes->empty()) return;
  // Indexing a const object with a missing key is undefined, hence the contains check. A missing
  // name passes null on and gives "Take.mp3".
  auto name = exportFileName(body.contains("name") ? body["name"] : nlohmann::json());
  sendUsage("save-take");
  if (!env_.mainActor) return;
  // The host may be detached before this runs, so attachment, services and window are all looked
  // up again inside the task.
  env_.mainActor->post([weak = weak_from_this(), bytes = std::move(*bytes), name] {
    auto self = weak.lock();
    if (!self || !self->isAttached_ || !self->env_.filePicker || !self->env_.facts) return;
    auto view = self->webView_.lock();
    bool window = (view && view->isInWindow()) || (self->env_.windows && self->env_.windows->hasKeyWindow());
    if (!window) return;
    auto folder = pageFilesFolder(self->env_.facts->temporaryFolder());
    if (!folder) return;
    // Each export gets a folder with a random name, so two takes called "Song.mp3" do not collide
    // and the file keeps the name the user sees. Unlike PageFiles, this folder must be new: an
    // existing one ends the export.
    auto copyFolder = *folder / platform::Uuid::random().text();
    if (::mkdir(copyFolder.c_str(), 0700) != 0) return;
    auto file = copyFolder / name;
    try {
      platform::writeFileAtomically(file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                    0600);
    } catch (const platform::FileWriteError&) {
      // The error_code form keeps a failed removal from throwing out of the handler.
      std::error_code ec;
      std::filesystem::remove_all(copyFolder, ec);
      return;
    }
    // Nothing reads the copy once the chooser has answered.
    self->env_.filePicker->exportCopy(file, name, [copyFolder](std::optional<std::filesystem::path>) {
      // The callback holds its own copy of the folder path and does not need the host, so the copy
      // is removed even if the host has gone.
      std::error_code ec;
      std::filesystem::remove_all(copyFolder, ec);
    });
  });
}

}  // namespace chorvale::player
