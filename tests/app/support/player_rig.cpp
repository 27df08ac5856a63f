/*
 * Puts together a window, sound, a PlayerHost, a web view and the native buttons, and lets a test
 * drive them step by step. The constructor makes and connects the parts, show() brings up the
 * window and starts the load, and waitForPage() and the evaluate calls follow. These waits turn
 * the default main context through spinUntil(), so results arrive through callbacks while the
 * caller is still inside the call. Counting wrappers round the sound report tapped frames, and
 * StallMeter times the gaps between turns of the same loop.
 */
#include "support/player_rig.hpp"

#include <gtk/gtk.h>
#include <gtkmm/window.h>

#include "platform/fake/fakes.hpp"
#include "platform/folder_server.hpp"
#include "platform/linux/gtk_view.hpp"
#include "platform/linux/pickers_linux.hpp"
#include "platform/linux/platform_facts_linux.hpp"
#include "settings/skin.hpp"
#include "support/main_loop.hpp"

namespace chorvale::testing {

namespace {

using Counter = std::shared_ptr<std::atomic<std::uint64_t>>;

// The engine, with each tap buffer counted before the tap gets it.
class CountedEngine : public platform::AudioEngine {
 public:
  CountedEngine(std::shared_ptr<platform::AudioEngine> inner, Counter count,
                std::function<void(std::uint64_t)> onBuffer)
      : inner_(std::move(inner)), count_(std::move(count)), onBuffer_(std::move(onBuffer)) {}
  platform::AudioFormat inputFormat() const override { return inner_->inputFormat(); }
  platform::AudioFormat outputFormat() const override { return inner_->outputFormat(); }
  void whenFormatKnown(std::function<void()> known) override { inner_->whenFormatKnown(std::move(known)); }
  bool installTap(std::uint32_t frames, platform::AudioFormat format,
                  std::function<void(const platform::TapBuffer&)> tap, std::string* why) override {
    // The wrapping tap captures copies of the counter and the callback, not this, so it does not
    // depend on the wrapper's lifetime. The += on the atomic returns the new total: three buffers
    // of 1024 frames report 1024, 2048 and 3072.
    return inner_->installTap(
        frames, format,
        [tap = std::move(tap), count = count_, on = onBuffer_](const platform::TapBuffer& b) {
          on(*count += b.frames);
          tap(b);
        },
        why);
  }
  void removeTap() override { inner_->removeTap(); }
  bool start(std::string* why) override { return inner_->start(why); }
  void stop() override { inner_->stop(); }
  bool isRunning() const override { return inner_->isRunning(); }
  platform::Subscription onConfigurationChange(std::function<void()> handler) override {
    return inner_->onConfigurationChange(std::move(handler));
  }
  platform::Subscription onInputEnded(std::function<void()> handler) override {
    return inner_->onInputEnded(std::move(handler));
  }

 private:
  std::shared_ptr<platform::AudioEngine> inner_;
  Counter count_;
  std::function<void(std::uint64_t)> onBuffer_;
};

// Hands out counted engines and passes everything else straight through. All its engines share one
// counter, so the total runs on when a second engine is made.
class CountedAudio : public platform::Audio {
 public:
  CountedAudio(std::shared_ptr<platform::Audio> inner, Counter count, std::function<void(std::uint64_t)> onBuffer)
      : inner_(std::move(inner)), count_(std::move(count)), onBuffer_(std::move(onBuffer)) {}
  platform::AudioSession& session() override { return inner_->session(); }
  platform::AudioDevices& devices() override { return inner_->devices(); }
  std::shared_ptr<platform::AudioEngine> makeEngine() override {
    return std::make_shared<CountedEngine>(inner_->makeEngine(), count_, onBuffer_);
  }
  std::unique_ptr<platform::SoundPlayer> openSound(const std::filesystem::path& file, std::string* why) override {
    return inner_->openSound(file, why);
  }

 private:
  std::shared_ptr<platform::Audio> inner_;
  Counter count_;
  std::function<void(std::uint64_t)> onBuffer_;
};

// The comparison is case-sensitive, so "INDEX.HTML" falls through to the last line. Scripts need
// their exact type, since browsers refuse module scripts served as anything but JavaScript.
std::string pageContentType(const std::filesystem::path& file) {
  auto e = file.extension();
  if (e == ".html") return "text/html";
  if (e == ".js" || e == ".mjs") return "text/javascript";
  if (e == ".css") return "text/css";
  if (e == ".json") return "application/json";
  if (e == ".png") return "image/png";
  if (e == ".musicxml" || e == ".xml") return "application/xml";
  return "application/octet-stream";
}

}  // namespace

PlayerRig::PlayerRig(platform::GlibMainActor& actor, PlayerRigOptions options)
    : actor_(actor), options_(std::move(options)) {
  platform::LinuxShellOptions shellOptions;
  shellOptions.width = options_.width;
  shellOptions.height = options_.height;
  shellOptions.title = options_.title;
  shell_ = std::make_unique<platform::LinuxShell>(actor_, shellOptions);
  auto sound = std::make_shared<platform::GstAudio>(actor_, options_.audio);
  // Wrapped only when there is a callback, because the counting tap calls it without checking.
  audio_ = options_.onTapBuffer ? std::make_shared<CountedAudio>(sound, tapped_, options_.onTapBuffer)
                                : std::shared_ptr<platform::Audio>(sound);

  auto* shell = shell_.get();
  player::PlayerHostEnvironment env;
  // The environment takes shared pointers, but the actor belongs to the caller and the shell to
  // shell_. The empty deleters keep the last copy from destroying them, so both have to outlive
  // the host.
  env.mainActor = std::shared_ptr<platform::Executor>(&actor_, [](platform::Executor*) {});
  env.audio = audio_;
  env.settings = options_.settings ? options_.settings : std::make_shared<platform::fake::FakeSettingsStore>();
  // The fallback picker asks for the window through a plain pointer to the shell, so it too must
  // not be used after shell_ is gone.
  env.filePicker = options_.filePicker ? options_.filePicker
                                       : std::make_shared<platform::GtkFilePicker>([shell] { return shell->window(); });
  env.windows = std::shared_ptr<platform::WindowControl>(shell, [](platform::WindowControl*) {});
  env.facts = options_.facts ? options_.facts : std::make_shared<platform::LinuxPlatformFacts>();
  env.storageRoot = options_.storageRoot;
  host_ = player::PlayerHost::make(std::move(env));

  platform::WebViewConfiguration config;
  // The scheme and message handlers have to be in place before makeWebView(), which is given the
  // configuration for good.
  config.schemeHandlers["chorvale"] =
      std::make_shared<platform::FolderSchemeHandler>(options_.pageFolder, pageContentType);
  config.messageHandlers[player::PlayerHost::kHandlerName] = player::PlayerHost::messageHandler(host_);
  platform::WebKitWebViews views(actor_);
  view_ = views.makeWebView(std::move(config));
  // Nothing sets loaded_ back to false, so waitForPage() covers the first load only; after a later
  // one it returns at once.
  view_->setNavigationEvents({nullptr, [this] { loaded_ = true; }, nullptr});
  // Built around the view's own widget, so the view has to exist first.
  overlay_ = std::make_unique<player::gtk::NativeNavOverlayWidget>(platform::widgetOf(view_->view()),
                                                                   settings::Skin::builtIn().front().colors);
  navHeard_ = platform::NotificationCentre::shared().observe(
      player::kPlayerNavNotice,
      [this](const platform::Notification& n) { overlay_->setButtons(player::navButtonsOf(n)); });
  host_->attach(view_);
}

PlayerRig::~PlayerRig() {
  // The order matters. The host is detached and the observation stopped first, so that no "nav"
  // notice reaches an overlay that is gone. The overlay goes before the view whose widget it
  // wraps, and the shell goes last because the host's environment points to it without owning it.
  host_->detach();
  navHeard_.stop();
  // Null when show() was never called.
  if (page_) page_->dismiss();
  overlay_.reset();
  view_.reset();
  host_.reset();
  shell_.reset();
}

std::string PlayerRig::pageAddress() const {
  return "chorvale://player/index.html" + (options_.query.empty() ? std::string() : "?" + options_.query);
}

bool PlayerRig::show() {
  page_ = shell_->addOverlay(std::make_shared<platform::GtkView>(overlay_->widget()), platform::OverlayPlacement::fill,
                             true);
  shell_->showWindow();
  GtkWidget* w = GTK_WIDGET(shell_->window()->gobj());
  // GTK gives the window its size only as the loop turns. Loading afterwards lets the page do its
  // first layout at the final size; if the wait runs out, the page is loaded all the same and only
  // the return value tells.
  bool shown = spinUntil([&] {
    return gtk_widget_get_mapped(w) && gtk_widget_get_width(w) == options_.width &&
           gtk_widget_get_height(w) == options_.height;
  });
  view_->load(pageAddress());
  return shown;
}

bool PlayerRig::waitForPage(double seconds) {
  return spinUntil([&] { return loaded_; }, seconds);
}

std::optional<platform::ScriptResult> PlayerRig::evaluate(const std::string& script, double seconds) {
  // The slot is shared with the callback because the script may finish after the wait has run out
  // and this function has returned. The late result then lands in memory that is still alive, and
  // the caller has already got an empty optional.
  auto result = std::make_shared<std::optional<platform::ScriptResult>>();
  view_->evaluateScript(script, [result](platform::ScriptResult r) { *result = std::move(r); });
  spinUntil([&] { return result->has_value(); }, seconds);
  return *result;
}

nlohmann::json PlayerRig::evaluateJson(const std::string& script, double seconds) {
  auto r = evaluate(script, seconds);
  if (!r || r->json.empty()) return nullptr;
  // With exceptions off, malformed text gives a discarded value, which is not the null returned
  // for no result; is_discarded() tells them apart.
  return nlohmann::json::parse(r->json, nullptr, false);
}

StallMeter::StallMeter() {
  last_ = std::chrono::steady_clock::now();
  // The timer holds a plain pointer to this object, so the meter must stay where it was made until
  // its destructor removes the source.
  source_ = g_timeout_add(1, &StallMeter::tick, this);
}

StallMeter::~StallMeter() { g_source_remove(source_); }

void StallMeter::reset() {
  // Restarted along with the maximum; otherwise the time before the reset would count in the next
  // tick.
  last_ = std::chrono::steady_clock::now();
  longest_ = 0;
}

int StallMeter::tick(void* data) {
  auto* self = static_cast<StallMeter*>(data);
  auto now = std::chrono::steady_clock::now();
  // Ticks at 0, 2, 52 and 54 ms give a longest gap of 50. A stall is counted only at the tick that
  // ends it, and time in which nobody turns the loop counts as well, so call reset() just before
  // the stretch to be measured.
  self->longest_ = std::max(self->longest_, std::chrono::duration<double, std::milli>(now - self->last_).count());
  self->last_ = now;
  return G_SOURCE_CONTINUE;
}

}  // namespace chorvale::testing
