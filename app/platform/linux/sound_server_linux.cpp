/*
 * Asks a PulseAudio server which device sound goes to by default and reports when that changes. A
 * query is a chain of callbacks: the context becomes ready, the server info names the default
 * sink, the sink info describes it, and finish() records the result, wakes waiting callers and may
 * post a notice. defaultOutput() and watch() both start this through connect(), which does nothing
 * while a connection is up or being made. A lost connection is not reopened by itself; the next
 * call to either one tries again.
 */
#include "platform/linux/sound_server_linux.hpp"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace chorvale::platform {

namespace {

// A missing list or key reads as an empty string, so callers can compare without null checks.
std::string property(const pa_proplist* list, const char* key) {
  const char* v = list ? pa_proplist_gets(list, key) : nullptr;
  return v ? v : "";
}

bool holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

AudioOutputDevice deviceOf(const pa_sink_info& info) {
  AudioOutputDevice d;
  d.name = info.description ? info.description : (info.name ? info.name : "");
  d.formFactor = property(info.proplist, PA_PROP_DEVICE_FORM_FACTOR);
  if (info.active_port) {
    d.activePort = AudioPort{info.active_port->name ? info.active_port->name : "",
                             info.active_port->description ? info.active_port->description : ""};
  }
  std::string bus = property(info.proplist, PA_PROP_DEVICE_BUS);
  std::string api = property(info.proplist, PA_PROP_DEVICE_API);
  std::string port = d.activePort ? d.activePort->name : "";
  // The first match wins, so the port is tested before the bus: bus "pci" with port
  // "hdmi-output-0" gives hdmi, while "pci" with "analog-output-speaker" falls through to builtIn.
  if (bus == "bluetooth" || api.starts_with("bluez"))
    d.transport = AudioTransport::bluetooth;
  else if (bus == "usb")
    d.transport = AudioTransport::usb;
  else if (holds(port, "hdmi") || holds(port, "iec958-stereo-hdmi") || d.formFactor == "hdmi")
    d.transport = AudioTransport::hdmi;
  else if (bus == "pci" || bus == "platform" || bus == "isa" || d.formFactor == "internal")
    d.transport = AudioTransport::builtIn;
  else
    d.transport = AudioTransport::other;
  return d;
}

}  // namespace

// The server's callbacks run on the client library's own thread, with its
// lock held; what they learn is kept under `mutex` and told on the main actor.
struct SoundServerOutput::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(Executor& a) : actor(a) {}

  Executor& actor;
  pa_threaded_mainloop* loop = nullptr;
  pa_context* context = nullptr;  // under the loop's lock

  std::mutex mutex;
  std::condition_variable answered;
  enum class Link { none, connecting, ready };
  Link link = Link::none;
  bool known = false;  // the first answer since connecting has come
  std::optional<AudioOutputDevice> current;
  std::optional<AudioOutputDevice> pending;  // the sink being asked about

  std::function<void()> changed;  // main actor only

  // Holds a weak pointer, so a notice still queued when the Impl is gone does nothing.
  void tell() {
    actor.post([weak = weak_from_this()] {
      auto self = weak.lock();
      if (self && self->changed) self->changed();
    });
  }

  void connect() {
    {
      // Claims the attempt, then drops the mutex before the loop's lock is taken. Callbacks take
      // the two the other way round, so holding both here could deadlock.
      std::lock_guard lock(mutex);
      if (link != Link::none) return;
      link = Link::connecting;
      known = false;
    }
    // The loop outlives a lost connection and is reused; a failed start resets it so that a later
    // call can try afresh.
    if (!loop) {
      loop = pa_threaded_mainloop_new();
      if (!loop || pa_threaded_mainloop_start(loop) < 0) {
        if (loop) pa_threaded_mainloop_free(loop);
        loop = nullptr;
        finish(std::nullopt, false);
        return;
      }
    }
    pa_threaded_mainloop_lock(loop);
    if (context) {
      // Disconnecting can itself report a state change, which would reach finish() and reset
      // `link` in the middle of the new attempt.
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
    }
    context = pa_context_new(pa_threaded_mainloop_get_api(loop), "Chorvale");
    bool started = false;
    if (context) {
      pa_context_set_state_callback(context, &Impl::stateChanged, this);
      pa_context_set_subscribe_callback(context, &Impl::event, this);
      // Never starts a server of its own.
      started = pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }
    pa_threaded_mainloop_unlock(loop);
    if (!started) finish(std::nullopt, false);
  }

  // Records an answer; `connected` false means the connection is gone.
  void finish(std::optional<AudioOutputDevice> device, bool connected) {
    bool tellIt = false;
    {
      std::lock_guard lock(mutex);
      // Both are read before being overwritten below. The first answer is told even if it is
      // empty; after that a sink event that leaves the device equal, such as a volume change, is
      // not.
      bool wasReady = link == Link::ready;
      bool first = !known;
      // A connection that never came up tells no one: they would only ask
      // again and connect again.
      tellIt = connected ? (first || current != device) : wasReady;
      current = std::move(device);
      link = connected ? Link::ready : Link::none;
      known = true;
    }
    answered.notify_all();
    if (tellIt) tell();
  }

  // Loop thread, lock held.
  void ask() {
    pa_operation* op = pa_context_get_server_info(context, &Impl::serverInfo, this);
    if (op)
      pa_operation_unref(op);
    else
      finish(std::nullopt, false);
  }

  static void stateChanged(pa_context* c, void* data) {
    auto* self = static_cast<Impl*>(data);
    switch (pa_context_get_state(c)) {
      case PA_CONTEXT_READY: {
        auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER);
        // Subscribes before asking, so a change made between the two requests still raises an
        // event. Dropping the operation's reference does not cancel it.
        if (pa_operation* op = pa_context_subscribe(c, mask, nullptr, nullptr)) pa_operation_unref(op);
        self->ask();
        break;
      }
      case PA_CONTEXT_FAILED:
      case PA_CONTEXT_TERMINATED:
        self->finish(std::nullopt, false);
        break;
      default:
        break;
    }
  }

  static void event(pa_context*, pa_subscription_event_type_t type, uint32_t, void* data) {
    // The mask strips the kind of event (new, changed, removed). The sink's index is ignored, so
    // an event on another sink also repeats the query.
    auto facility = type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK)
      static_cast<Impl*>(data)->ask();
  }

  static void serverInfo(pa_context* c, const pa_server_info* info, void* data) {
    auto* self = static_cast<Impl*>(data);
    // Having no default sink is a valid answer: the link stays ready, and a later event asks
    // again.
    if (!info || !info->default_sink_name || !*info->default_sink_name) {
      self->finish(std::nullopt, true);
      return;
    }
    {
      std::lock_guard lock(self->mutex);
      self->pending.reset();
    }
    pa_operation* op = pa_context_get_sink_info_by_name(c, info->default_sink_name, &Impl::sinkInfo, self);
    if (op)
      pa_operation_unref(op);
    else
      self->finish(std::nullopt, true);
  }

  // Called with `last` 0 for the sink, then once more with a nonzero value at the end or on an
  // error. If the sink vanished in the meantime, `pending` is still empty and no device is
  // recorded.
  static void sinkInfo(pa_context*, const pa_sink_info* info, int last, void* data) {
    auto* self = static_cast<Impl*>(data);
    if (last == 0 && info) {
      std::lock_guard lock(self->mutex);
      self->pending = deviceOf(*info);
      return;
    }
    std::optional<AudioOutputDevice> found;
    {
      std::lock_guard lock(self->mutex);
      found = std::exchange(self->pending, std::nullopt);
    }
    self->finish(std::move(found), true);
  }

  void shutDown() {
    if (!loop) return;
    pa_threaded_mainloop_lock(loop);
    if (context) {
      pa_context_set_state_callback(context, nullptr, nullptr);
      pa_context_set_subscribe_callback(context, nullptr, nullptr);
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    pa_threaded_mainloop_unlock(loop);
    // Stopping waits for the loop's thread to end, and that thread needs the lock, so it must be
    // released first.
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    loop = nullptr;
  }
};

SoundServerOutput::SoundServerOutput(Executor& mainActor) : impl_(std::make_shared<Impl>(mainActor)) {}

// The callbacks hold plain pointers to the Impl, so the thread has to end before the Impl is
// released.
SoundServerOutput::~SoundServerOutput() { impl_->shutDown(); }

std::optional<AudioOutputDevice> SoundServerOutput::defaultOutput() {
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->link == Impl::Link::ready && impl_->known) return impl_->current;
  }
  impl_->connect();
  std::unique_lock lock(impl_->mutex);
  // Failure sets `known` too, so a refused connection returns at once instead of after the full
  // second. On a timeout the attempt goes on, and its answer is told later through `changed`.
  impl_->answered.wait_for(lock, std::chrono::seconds(1), [&] { return impl_->known; });
  return impl_->known ? impl_->current : std::nullopt;
}

void SoundServerOutput::watch(std::function<void()> changed) {
  // Set before connecting so that the first answer finds it. If the link is already ready, nothing
  // is told until the next change.
  impl_->changed = std::move(changed);
  impl_->connect();
}

}  // namespace chorvale::platform
