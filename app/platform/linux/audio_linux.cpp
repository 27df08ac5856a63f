/*
 * Sound on Linux through GStreamer: session settings, device watching, microphone capture and the
 * playing of files. One shared Impl keeps the settings and the device monitor, and engines hold it
 * too, so it can outlive the GstAudio that made it. GstEngine runs a source pipeline whose
 * streaming thread cuts the samples into buffers for the tap; GstSound keeps a paused player that
 * starts at once or at a set clock time. Messages from pipelines and devices arrive on GStreamer's
 * threads, which post tasks to the main actor; those tasks find their target through weak pointers
 * and do the stopping and notifying there.
 */
#include "platform/linux/audio_linux.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/callback_list.hpp"
#include "platform/linux/sound_server_linux.hpp"
#include "platform/log.hpp"

namespace chorvale::platform {

// The once flag lets this be called from any thread and before each use; only the first call does
// the work.
void ensureGstreamer() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

namespace {

// Callers may pass no place for the reason; the text is then dropped.
void say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}

// The text of the first error on the pipeline's bus, if any.
std::string busError(GstElement* pipeline) {
  std::string text = "GStreamer gave no reason";
  GstBus* bus = gst_element_get_bus(pipeline);
  // Does not wait: with no error queued, the default text stays. Messages of other types queued
  // ahead of the error are discarded.
  if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    GError* error = nullptr;
    gst_message_parse_error(m, &error, nullptr);
    if (error) {
      text = error->message;
      g_error_free(error);
    }
    gst_message_unref(m);
  }
  gst_object_unref(bus);
  return text;
}

// Routes a pipeline's bus messages to `handle` on the streaming threads that
// post them; `handle` holds its target weakly.
template <class F>
void watchBus(GstElement* pipeline, F handle) {
  GstBus* bus = gst_element_get_bus(pipeline);
  // The bus keeps this heap copy and deletes it through the last argument below when the handler
  // is replaced or the bus itself goes.
  auto* f = new F(std::move(handle));
  gst_bus_set_sync_handler(
      bus,
      [](GstBus*, GstMessage* message, gpointer data) -> GstBusSyncReply {
        (*static_cast<F*>(data))(message);
        return GST_BUS_DROP;
      },
      f, [](gpointer data) { delete static_cast<F*>(data); });
  gst_object_unref(bus);
}

// Callers bring the pipeline to NULL first, so that no streaming thread is still posting to the
// handler that is deleted here.
void unwatchBus(GstElement* pipeline) {
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
  gst_object_unref(bus);
}

std::string deviceProperty(GstDevice* device, const char* key) {
  std::string value;
  if (GstStructure* props = gst_device_get_properties(device)) {
    // The string belongs to `props`, so it is copied before the structure is freed.
    if (const gchar* v = gst_structure_get_string(props, key)) value = v;
    gst_structure_free(props);
  }
  return value;
}

}  // namespace

// The session and the devices in one object. It must be owned by a shared_ptr, because its
// callbacks find it through weak_from_this. Watching therefore cannot begin in the constructor,
// where that pointer is still empty; it begins with the first subscription or device query.
struct GstAudio::Impl : AudioSession, AudioDevices, std::enable_shared_from_this<GstAudio::Impl> {
  Executor& mainActor;
  GstAudioOptions config;

  // Guards the session fields and the monitor. eachDevice holds it while its callback runs, so
  // that callback must not call a method that locks it again.
  mutable std::mutex mutex;
  AudioCategory category_ = AudioCategory::soloAmbient;
  AudioMode mode_ = AudioMode::standard;
  unsigned options_ = 0;
  bool active_ = false;
  GstDeviceMonitor* monitor = nullptr;
  bool monitorTried = false;

  CallbackList<> routeChanges;
  CallbackList<> outputChanges;
  CallbackList<bool> interruptions;
  CallbackList<> resets;

  mutable SoundServerOutput server;
  bool watchingServer = false;

  Impl(Executor& actor, GstAudioOptions o) : mainActor(actor), config(std::move(o)), server(actor) {}
  ~Impl() override {
    if (monitor) {
      gst_device_monitor_stop(monitor);
      gst_object_unref(monitor);
    }
  }

  // Session.
  AudioCategory category() const override {
    std::lock_guard lock(mutex);
    return category_;
  }
  AudioMode mode() const override {
    std::lock_guard lock(mutex);
    return mode_;
  }
  unsigned options() const override {
    std::lock_guard lock(mutex);
    return options_;
  }
  // The settings are only recorded for the getters; nothing here applies them to the sound system,
  // so the call has no way to fail.
  bool setCategory(AudioCategory c, AudioMode m, unsigned o, std::string*) override {
    std::lock_guard lock(mutex);
    category_ = c;
    mode_ = m;
    options_ = o;
    return true;
  }
  bool setActive(bool active, bool, std::string*) override {
    std::lock_guard lock(mutex);
    active_ = active;
    return true;
  }
  bool isActive() const override {
    std::lock_guard lock(mutex);
    return active_;
  }
  // With the sound server not asked and no microphone present, the text is "no output; no input".
  std::string routeDescription() const override {
    auto out = defaultOutput();
    std::string text = "no output";
    if (out) {
      text = "output " + out->name + " (" + std::string(transportName(out->transport));
      if (!out->formFactor.empty()) text += ", " + out->formFactor;
      if (out->activePort) text += ", port " + out->activePort->description;
      text += ")";
    }
    text += hasInput() ? "; input present" : "; no input";
    return text;
  }
  RecordPermission recordPermission() const override {
    return hasInput() ? RecordPermission::granted : RecordPermission::denied;
  }
  // The devices are asked on the caller's thread before this returns; only the answer goes through
  // the main actor.
  void requestRecordPermission(std::function<void(bool)> answer) override {
    bool granted = hasInput();
    mainActor.post([answer = std::move(answer), granted] { answer(granted); });
  }
  Subscription onRouteChange(std::function<void()> h) override {
    startMonitor();
    watchServer();
    return routeChanges.add(std::move(h));
  }
  // A desktop's sound is not taken away by other programs, nor restarted
  // under the application: these never fire.
  Subscription onInterruption(std::function<void(bool)> h) override { return interruptions.add(std::move(h)); }
  Subscription onMediaServicesReset(std::function<void()> h) override { return resets.add(std::move(h)); }

  // Devices.
  std::optional<AudioOutputDevice> defaultOutput() const override {
    if (!config.askSoundServer) return std::nullopt;
    return server.defaultOutput();
  }
  Subscription onDefaultOutputChange(std::function<void()> h) override {
    startMonitor();
    watchServer();
    return outputChanges.add(std::move(h));
  }

  // A new default sink, or another port of it, is a change of the route too.
  void watchServer() {
    // Both kinds of subscription come through here. The flag keeps the server from being watched
    // twice, which would call every handler twice for one change.
    if (!config.askSoundServer || watchingServer) return;
    watchingServer = true;
    server.watch([weak = weak_from_this()] {
      if (auto self = weak.lock()) {
        self->routeChanges.call();
        self->outputChanges.call();
      }
    });
  }

  bool hasInput() const {
    // A configured source other than the default counts as an input without any device being
    // asked.
    if (config.inputSource != GstAudioOptions{}.inputSource) return true;
    bool any = false;
    eachDevice("Audio/Source", [&](GstDevice* d) {
      // The sound system shows each output's monitor as a source too.
      if (deviceProperty(d, "device.class") != "monitor") any = true;
    });
    return any;
  }

  template <class F>
  void eachDevice(const char* deviceClass, F f) const {
    const_cast<Impl*>(this)->startMonitor();
    std::lock_guard lock(mutex);
    // Without a monitor, because watching is switched off or could not start, there are no
    // devices, and hasInput answers false for the default source.
    if (!monitor) return;
    // The list comes with a reference on each device; g_list_free_full below gives back both the
    // references and the list.
    GList* devices = gst_device_monitor_get_devices(monitor);
    for (GList* l = devices; l; l = l->next) {
      auto* d = GST_DEVICE(l->data);
      if (gst_device_has_classes(d, deviceClass)) f(d);
    }
    g_list_free_full(devices, gst_object_unref);
  }

  void startMonitor() {
    std::lock_guard lock(mutex);
    // Tried once in the object's life, even if the start fails, so later calls return at once.
    if (monitorTried || !config.monitorDevices) return;
    monitorTried = true;
    ensureGstreamer();
    monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
    GstBus* bus = gst_device_monitor_get_bus(monitor);
    // The handler runs on GStreamer's threads and must not keep this object alive, so it gets a
    // weak pointer on the heap, freed by the destroy callback. It posts to the main actor and
    // never takes `mutex`, which is held here while the monitor starts.
    auto* weak = new std::weak_ptr<Impl>(weak_from_this());
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
          auto t = GST_MESSAGE_TYPE(m);
          if (t == GST_MESSAGE_DEVICE_ADDED || t == GST_MESSAGE_DEVICE_REMOVED || t == GST_MESSAGE_DEVICE_CHANGED) {
            if (auto self = static_cast<std::weak_ptr<Impl>*>(data)->lock()) {
              self->mainActor.post([weak = std::weak_ptr<Impl>(self)] {
                if (auto s = weak.lock()) {
                  s->routeChanges.call();
                  s->outputChanges.call();
                }
              });
            }
          }
          return GST_BUS_DROP;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<Impl>*>(data); });
    gst_object_unref(bus);
    if (!gst_device_monitor_start(monitor)) {
      // No sound system to ask: no devices.
      gst_object_unref(monitor);
      monitor = nullptr;
    }
  }
};

namespace {

// Captures from the configured source. The tap's format is built into the pipeline by start, so a
// change of format needs a new pipeline. Asking for the device's own format is separate: it runs a
// short pipeline of its own under its own lock.
class GstEngine : public AudioEngine, public std::enable_shared_from_this<GstEngine> {
 public:
  GstEngine(std::shared_ptr<GstAudio::Impl> audio) : audio_(std::move(audio)) {}
  ~GstEngine() override {
    stop();
    // The prober thread uses a plain `this`, so it must end before the members go. This waits for
    // as long as the probe still takes.
    if (prober_.joinable()) prober_.join();
  }

  AudioFormat inputFormat() const override { return format(); }
  // The input hands on what the device gives.
  AudioFormat outputFormat() const override { return format(); }

  void whenFormatKnown(std::function<void()> known) override {
    {
      // The first caller starts the probe and later ones join the list; all of these are called on
      // the main actor. Once the format is known, `known` runs at once on the caller's thread,
      // after the lock is released.
      std::lock_guard lock(probeMutex_);
      if (!probed_) {
        waiting_.push_back(std::move(known));
        if (!probing_) {
          probing_ = true;
          // The source runs to its first buffer on a thread of its own, never
          // on the main loop; the destructor waits for it.
          prober_ = std::thread([this] { learnt(probe(*audio_)); });
        }
        return;
      }
    }
    known();
  }

  bool installTap(std::uint32_t frames, AudioFormat format, std::function<void(const TapBuffer&)> tap,
                  std::string* why) override {
    // The rate is tested as a negated comparison so that NaN is refused as well as zero and
    // negative rates.
    if (frames == 0 || !(format.sampleRate > 0) || format.channels == 0 || format.channels > 32) {
      say(why, "A tap needs at least one frame, a sample rate and one to 32 channels.");
      return false;
    }
    bool wasRunning = isRunning();
    // The running pipeline delivers the old format, and `take` would read its samples with the new
    // channel count. It is stopped before the swap and built again after it.
    if (wasRunning) stop();
    {
      std::lock_guard lock(tapMutex_);
      tap_ = std::move(tap);
      frames_ = frames;
      tapFormat_ = format;
      buffers_.assign(format.channels, std::vector<float>(frames));
      // These point into buffers_, so they must be rebuilt whenever buffers_ is reassigned.
      pointers_.clear();
      for (auto& b : buffers_) pointers_.push_back(b.data());
      filled_ = 0;
    }
    // If the restart fails, the new tap stays installed and the engine stays stopped.
    return !wasRunning || start(why);
  }

  void removeTap() override {
    // `take` calls the tap under this lock, so once this returns the tap is neither running nor
    // called again. The pipeline and the tap's format stay as they are.
    std::lock_guard lock(tapMutex_);
    tap_ = nullptr;
  }

  bool start(std::string* why) override {
    if (pipeline_) return true;
    ensureGstreamer();
    std::string description = audio_->config.inputSource;
    AudioFormat f;
    {
      std::lock_guard lock(tapMutex_);
      f = tapFormat_;
    }
    // The conversion gives `take` the layout it reads: interleaved 32-bit floats at the tap's rate
    // and channel count. With no channels set, the input simply runs into a fakesink.
    if (f.channels > 0) {
      description += " ! audioconvert ! audioresample ! audio/x-raw,format=F32LE,layout=interleaved,rate=" +
                     std::to_string(static_cast<int>(f.sampleRate)) + ",channels=" + std::to_string(f.channels) +
                     " ! appsink name=tap sync=false";
    } else {
      description += " ! fakesink sync=false";
    }
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (!pipeline || error) {
      say(why, std::string("The microphone could not be opened: ") + (error ? error->message : "no pipeline"));
      if (error) g_error_free(error);
      if (pipeline) gst_object_unref(pipeline);
      return false;
    }
    if (GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "tap")) {
      GstAppSinkCallbacks callbacks{};
      // The plain `this` holds because stop(), which the destructor also calls, ends the streaming
      // thread before the engine goes.
      callbacks.new_sample = [](GstAppSink* s, gpointer data) -> GstFlowReturn {
        static_cast<GstEngine*>(data)->take(s);
        return GST_FLOW_OK;
      };
      gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
      gst_object_unref(sink);
    }
    // Marks which pipeline a message came from. If an error is posted under generation 3 and the
    // engine is stopped and started before the task runs, the engine is at 4 and the late task
    // leaves the new pipeline alone.
    auto generation = ++generation_;
    watchBus(pipeline, [weak = weak_from_this(), generation](GstMessage* m) {
      if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR && GST_MESSAGE_TYPE(m) != GST_MESSAGE_EOS) return;
      auto self = weak.lock();
      if (!self) return;
      // An error is the device failing under the tap; the end of the stream
      // is the input running out, which a new pipeline would only replay.
      bool ended = GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
      // stop() waits for the streaming threads, so calling it from one of them would wait for
      // itself. On the main actor the engine is already stopped when the subscribers are called,
      // and they may start it again.
      self->audio_->mainActor.post([weak, generation, ended] {
        auto s = weak.lock();
        if (!s || s->generation_ != generation || !s->pipeline_) return;
        s->stop();
        if (ended)
          s->ended_.call();
        else
          s->changes_.call();
      });
    });
    pipeline_ = pipeline;
    // Waits at most two seconds. Only a failure counts: a pipeline still changing state, or a live
    // source that gives no preroll, is taken as started.
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE ||
        gst_element_get_state(pipeline, nullptr, nullptr, 2 * GST_SECOND) == GST_STATE_CHANGE_FAILURE) {
      say(why, "The microphone could not be started: " + busError(pipeline));
      stop();
      return false;
    }
    return true;
  }

  void stop() override {
    if (!pipeline_) return;
    GstElement* pipeline = std::exchange(pipeline_, nullptr);
    // Must run without tapMutex_: going to NULL waits for the streaming thread, which may itself
    // be waiting for that lock in `take`. For the same reason a tap must not call stop().
    gst_element_set_state(pipeline, GST_STATE_NULL);
    unwatchBus(pipeline);
    gst_object_unref(pipeline);
    std::lock_guard lock(tapMutex_);
    // Samples short of a full buffer are dropped, so the next run does not begin with old sound.
    filled_ = 0;
  }

  bool isRunning() const override { return pipeline_ != nullptr; }

  Subscription onConfigurationChange(std::function<void()> h) override { return changes_.add(std::move(h)); }
  Subscription onInputEnded(std::function<void()> h) override { return ended_.add(std::move(h)); }

 private:
  // The format the device delivers, asked once per engine by running the
  // source until its first buffer: on the prober thread when one runs, else
  // on the caller's.
  AudioFormat format() const {
    std::unique_lock lock(probeMutex_);
    // Blocks until the running probe ends instead of opening the source a second time;
    // whenFormatKnown is the way to learn the format without this wait.
    if (probing_) learntOrDone_.wait(lock, [&] { return !probing_; });
    if (!probed_) {
      // The probe can take seconds, so it runs unlocked. If another thread stored a format
      // meanwhile, that one stands and all callers see the same answer.
      lock.unlock();
      AudioFormat f = probe(*audio_);
      lock.lock();
      if (!probed_) probed_ = f;
    }
    return *probed_;
  }

  void learnt(AudioFormat f) {
    std::vector<std::function<void()>> waiting;
    {
      std::lock_guard lock(probeMutex_);
      // Stored before the callbacks are posted, so a callback that asks for the format gets it
      // without waiting. The posted task does not hold the engine and can run after the engine is
      // gone.
      if (!probed_) probed_ = f;
      probing_ = false;
      waiting = std::exchange(waiting_, {});
    }
    learntOrDone_.notify_all();
    audio_->mainActor.post([waiting = std::move(waiting)] {
      for (const auto& w : waiting) w();
    });
  }

  // Returns a default AudioFormat when there is no input, the source fails or no buffer comes in
  // time. The callers store that answer like any other, so the engine does not ask again.
  static AudioFormat probe(const GstAudio::Impl& audio) {
    AudioFormat found;
    if (!audio.hasInput()) return found;
    ensureGstreamer();
    std::string description = audio.config.inputSource + " ! appsink name=probe sync=false";
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
    if (error) g_error_free(error);
    if (!pipeline) return found;
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE) {
      GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "probe");
      // The rate and channels are read from the first real buffer, waited for at most two seconds.
      if (GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 2 * GST_SECOND)) {
        if (GstCaps* caps = gst_sample_get_caps(sample); caps && gst_caps_get_size(caps) > 0) {
          const GstStructure* st = gst_caps_get_structure(caps, 0);
          int rate = 0, channels = 0;
          if (gst_structure_get_int(st, "rate", &rate) && gst_structure_get_int(st, "channels", &channels) &&
              rate > 0 && channels > 0) {
            found = AudioFormat{static_cast<double>(rate), static_cast<unsigned>(channels)};
          }
        }
        gst_sample_unref(sample);
      }
      gst_object_unref(sink);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return found;
  }

  // On the streaming thread: gathers samples into buffers of the tap's size.
  void take(GstAppSink* sink) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      std::lock_guard lock(tapMutex_);
      unsigned channels = tapFormat_.channels;
      // A block of 4096 bytes with 2 channels holds 4096 / (4 * 2) = 512 frames. Zero channels
      // gives zero frames and avoids the division.
      auto frames = channels ? map.size / (sizeof(float) * channels) : 0;
      const auto* samples = reinterpret_cast<const float*>(map.data);
      for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < channels; ++c) buffers_[c][filled_] = samples[i * channels + c];
        // filled_ carries over between blocks. With a tap of 1024 frames and blocks of 480, two
        // blocks fill 960; the third completes the buffer with its first 64 frames and the other
        // 416 begin the next.
        if (++filled_ == frames_) {
          filled_ = 0;
          // Runs on the streaming thread with tapMutex_ held, so the tap must not call installTap
          // or removeTap. The buffers are filled again afterwards; a tap that needs the samples
          // later must copy them.
          if (tap_) tap_(TapBuffer{frames_, tapFormat_, std::span<const float* const>(pointers_)});
        }
      }
      gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
  }

  std::shared_ptr<GstAudio::Impl> audio_;
  // pipeline_ and generation_ have no lock. The bus task reads them on the main actor, so start,
  // stop and isRunning belong there too.
  GstElement* pipeline_ = nullptr;
  std::uint64_t generation_ = 0;
  CallbackList<> changes_;
  CallbackList<> ended_;

  mutable std::mutex probeMutex_;
  mutable std::condition_variable learntOrDone_;
  mutable std::optional<AudioFormat> probed_;
  bool probing_ = false;
  std::vector<std::function<void()>> waiting_;
  std::thread prober_;

  std::mutex tapMutex_;
  std::function<void(const TapBuffer&)> tap_;
  std::uint32_t frames_ = 0;
  AudioFormat tapFormat_;
  std::vector<std::vector<float>> buffers_;
  std::vector<const float*> pointers_;
  std::size_t filled_ = 0;
};

class GstSound : public SoundPlayer {
 public:
  // What the player shares with its bus handler and fade timer, both of which hold it weakly. The
  // pipeline is released by GstSound's destructor, not by this struct.
  struct State {
    Executor& mainActor;
    GstElement* pipeline = nullptr;
    bool playing = false;
    bool played = false;  // the position has moved since the last rewind
    double volume = 1;
    std::shared_ptr<Timer> fade;
    std::function<void()> finished;
    explicit State(Executor& e) : mainActor(e) {}
  };

  explicit GstSound(std::shared_ptr<State> state, double duration) : state_(std::move(state)), duration_(duration) {}
  ~GstSound() override {
    // A fade step sets the pipeline's volume, so the timer must be cancelled before the pipeline
    // is released.
    if (state_->fade) state_->fade->cancel();
    gst_element_set_state(state_->pipeline, GST_STATE_NULL);
    unwatchBus(state_->pipeline);
    gst_object_unref(state_->pipeline);
  }

  double duration() const override { return duration_; }

  void play() override {
    rewind();
    // Lets the pipeline choose its own base time again, which an earlier playAt had switched off.
    gst_element_set_start_time(state_->pipeline, 0);
    gst_element_set_state(state_->pipeline, GST_STATE_PLAYING);
    state_->playing = true;
    state_->played = true;
  }

  void playAt(double deviceTime) override {
    if (deviceTime <= deviceCurrentTime()) {
      play();
      return;
    }
    rewind();
    // The pipeline runs on the system clock; its first sample sounds when
    // that clock reaches the base time.
    gst_element_set_start_time(state_->pipeline, GST_CLOCK_TIME_NONE);
    // With the clock at 100.0 seconds, a deviceTime of 100.5 gives a base time of 100.5 seconds in
    // nanoseconds, and the sound begins half a second from now. The start time of NONE above keeps
    // the pipeline from replacing this value.
    gst_element_set_base_time(state_->pipeline, static_cast<GstClockTime>(deviceTime * GST_SECOND));
    gst_element_set_state(state_->pipeline, GST_STATE_PLAYING);
    state_->playing = true;
    state_->played = true;
  }

  void stop() override {
    // The pipeline stays paused at the beginning of the file, ready for the next play. The
    // finished handler is not called.
    gst_element_set_state(state_->pipeline, GST_STATE_PAUSED);
    gst_element_seek_simple(state_->pipeline, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), 0);
    state_->playing = false;
    state_->played = false;
  }

  bool isPlaying() const override { return state_->playing; }
  double volume() const override { return state_->volume; }

  void setVolume(double volume, double fadeSeconds) override {
    volume = std::clamp(volume, 0.0, 1.0);
    // A fade still running would go on setting its own values over the new volume.
    if (state_->fade) state_->fade->cancel();
    state_->fade = nullptr;
    if (!(fadeSeconds > 0)) {
      apply(*state_, volume);
      return;
    }
    auto start = state_->mainActor.now();
    fadeStep(state_, state_->volume, volume, start, fadeSeconds);
  }

  double deviceCurrentTime() const override {
    GstClock* clock = gst_system_clock_obtain();
    double t = static_cast<double>(gst_clock_get_time(clock)) / GST_SECOND;
    gst_object_unref(clock);
    return t;
  }

  void setFinishedHandler(std::function<void()> handler) override { state_->finished = std::move(handler); }

 private:
  static void apply(State& s, double volume) {
    s.volume = volume;
    g_object_set(s.pipeline, "volume", volume, nullptr);
  }

  static void fadeStep(const std::shared_ptr<State>& s, double from, double to,
                       std::chrono::steady_clock::time_point start, double seconds) {
    // Progress comes from the clock, not from counting steps, so a late timer catches up. Fading
    // from 1 to 0 over 0.1 seconds, the step at 0.04 seconds has t = 0.4 and sets 0.6; from t = 1
    // on, the exact target is set and no further step is planned.
    double t = std::chrono::duration<double>(s->mainActor.now() - start).count() / seconds;
    apply(*s, t >= 1 ? to : from + (to - from) * t);
    if (t >= 1) return;
    s->fade = s->mainActor.postAfter(Seconds(0.02), [weak = std::weak_ptr<State>(s), from, to, start, seconds] {
      if (auto state = weak.lock()) fadeStep(state, from, to, start, seconds);
    });
  }

  void rewind() {
    // A sound just opened or stopped is already at the start and needs no seek. One that ran to
    // its end still has `played` set and is taken back.
    if (state_->played) stop();
  }

  std::shared_ptr<State> state_;
  double duration_;
};

}  // namespace

GstAudio::GstAudio(Executor& mainActor, GstAudioOptions options)
    : impl_(std::make_shared<Impl>(mainActor, std::move(options))) {
  ensureGstreamer();
}

GstAudio::~GstAudio() = default;

// Both references lead to the same Impl and hold only while this GstAudio or one of its engines
// lives.
AudioSession& GstAudio::session() { return *impl_; }
AudioDevices& GstAudio::devices() { return *impl_; }
std::shared_ptr<AudioEngine> GstAudio::makeEngine() { return std::make_shared<GstEngine>(impl_); }

std::unique_ptr<SoundPlayer> GstAudio::openSound(const std::filesystem::path& file, std::string* why) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) {
    say(why, "There is no sound file " + file.string() + ".");
    return nullptr;
  }
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(std::filesystem::absolute(file).c_str(), nullptr, &error);
  GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
  GstElement* sink = gst_parse_bin_from_description(impl_->config.outputSink.c_str(), TRUE, &error);
  if (!uri || !pipeline || !sink) {
    say(why, std::string("Sound cannot be played here: ") + (error ? error->message : "no player"));
    if (error) g_error_free(error);
    g_free(uri);
    if (pipeline) gst_object_unref(pipeline);
    if (sink) gst_object_unref(sink);
    return nullptr;
  }
  // Sound only: a picture inside a file (an album cover) is left alone.
  g_object_set(pipeline, "uri", uri, "audio-sink", sink, "flags", 0x2, nullptr);
  g_free(uri);
  GstClock* clock = gst_system_clock_obtain();
  // Pins the system clock, so that the sink's own clock is not chosen. playAt depends on it, as
  // deviceCurrentTime reads the same clock.
  gst_pipeline_use_clock(GST_PIPELINE(pipeline), clock);
  gst_object_unref(clock);
  // The file must really reach the paused state within five seconds; unlike the engine's start,
  // running out of time counts as a failure here.
  if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE ||
      gst_element_get_state(pipeline, nullptr, nullptr, 5 * GST_SECOND) != GST_STATE_CHANGE_SUCCESS) {
    say(why, "The sound file " + file.filename().string() + " cannot be played: " + busError(pipeline) + ".");
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return nullptr;
  }
  // A short file without a length header learns its length from its parser
  // a moment after the pipeline has paused.
  gint64 length = 0;
  bool known = false;
  // Asks up to 20 times, 10 ms apart, so the caller may be held for about 0.2 seconds. A length
  // still unknown then is reported as 0.
  for (int tries = 0; tries < 20 && !(known = gst_element_query_duration(pipeline, GST_FORMAT_TIME, &length)); ++tries)
    g_usleep(10000);
  double duration = known ? double(length) / GST_SECOND : 0;
  auto state = std::make_shared<GstSound::State>(impl_->mainActor);
  state->pipeline = pipeline;
  // Set only after the opening has succeeded: errors before this point stay queued on the bus,
  // where busError finds them. An error during play ends the sound just as the end of the file
  // does.
  watchBus(pipeline, [weak = std::weak_ptr<GstSound::State>(state)](GstMessage* m) {
    if (GST_MESSAGE_TYPE(m) != GST_MESSAGE_EOS && GST_MESSAGE_TYPE(m) != GST_MESSAGE_ERROR) return;
    auto s = weak.lock();
    if (!s) return;
    s->mainActor.post([weak] {
      // This reference keeps the state alive while the finished handler runs, even if the handler
      // destroys the player. A sound already stopped when the task runs has `playing` false and
      // reports no finish.
      auto state = weak.lock();
      if (!state || !state->playing) return;
      state->playing = false;
      if (state->finished) state->finished();
    });
  });
  return std::make_unique<GstSound>(state, duration);
}

}  // namespace chorvale::platform
