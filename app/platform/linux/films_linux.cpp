/*
 * Shows decoded video frames in a GTK picture. Frames arrive on a GStreamer streaming thread,
 * where `take` keeps the newest and posts a `draw` to the main actor; end and error messages are
 * posted there too. `FramePicture` owns the shared `State` and its pipeline, which is parsed from
 * a description in `start` or handed over ready-made through `startWith`. `GstFilmView` builds a
 * playbin pipeline on its first `play` and reports at most one failure. A pipeline must be stopped
 * before its `State` goes, which the `FramePicture` destructor sees to.
 */
#include "platform/linux/films_linux.hpp"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtk/gtk.h>

#include <mutex>

#include "platform/linux/audio_linux.hpp"
#include "platform/linux/gtk_view.hpp"

namespace chorvale::platform {

// Held by shared pointer so that posted closures can keep weak ones: a draw or message that
// arrives after the owner has gone finds nothing to lock and does nothing.
struct FramePicture::State : std::enable_shared_from_this<FramePicture::State> {
  Executor& mainActor;
  GtkWidget* picture = nullptr;
  GstElement* pipeline = nullptr;
  // Guards `newest`, `shown` and `updateQueued`, which the streaming thread and the main actor's
  // side would otherwise race on.
  std::mutex mutex;
  GstSample* newest = nullptr;  // waiting to be shown
  GstSample* shown = nullptr;
  bool updateQueued = false;
  bool ended = false;
  bool failed = false;
  std::function<void()> onEnd;
  std::function<void(std::string)> onFailure;

  explicit State(Executor& actor) : mainActor(actor) {}
  ~State() {
    if (newest) gst_sample_unref(newest);
    if (shown) gst_sample_unref(shown);
  }

  // On the streaming thread: keep the newest frame and have it drawn.
  void take(GstAppSink* sink) {
    GstSample* sample = gst_app_sink_pull_sample(sink);
    if (!sample) return;
    bool queue;
    {
      std::lock_guard lock(mutex);
      // A frame not yet drawn is replaced, so slow drawing skips frames instead of piling them up.
      // If three arrive before one draw, the first two are released and the third is shown.
      if (newest) gst_sample_unref(newest);
      newest = sample;
      // True only when no draw was pending, so at most one is queued at a time.
      queue = !std::exchange(updateQueued, true);
    }
    if (queue) {
      mainActor.post([weak = weak_from_this()] {
        if (auto s = weak.lock()) s->draw();
      });
    }
  }

  void draw() {
    GstSample* sample;
    {
      std::lock_guard lock(mutex);
      sample = std::exchange(newest, nullptr);
      // Reset under the same lock that takes the frame: one arriving just afterwards sees false
      // and posts its own draw.
      updateQueued = false;
    }
    if (!sample) return;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) && buffer &&
        gst_buffer_map(buffer, &map, GST_MAP_READ)) {
      // Copies the pixels, so the buffer can be unmapped while the texture lives on.
      GBytes* bytes = g_bytes_new(map.data, map.size);
      gst_buffer_unmap(buffer, &map);
      GdkTexture* texture =
          gdk_memory_texture_new(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info), GDK_MEMORY_R8G8B8A8, bytes,
                                 static_cast<gsize>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0)));
      g_bytes_unref(bytes);
      gtk_picture_set_paintable(GTK_PICTURE(picture), GDK_PAINTABLE(texture));
      g_object_unref(texture);
    }
    std::lock_guard lock(mutex);
    if (shown) gst_sample_unref(shown);
    // Kept after drawing because `lastFrame` reads its pixels later.
    shown = sample;
  }

  void message(GstMessage* m) {
    auto type = GST_MESSAGE_TYPE(m);
    if (type != GST_MESSAGE_EOS && type != GST_MESSAGE_ERROR) return;
    std::string reason;
    if (type == GST_MESSAGE_ERROR) {
      GError* error = nullptr;
      gst_message_parse_error(m, &error, nullptr);
      reason = error ? error->message : "The film cannot be played.";
      if (error) g_error_free(error);
    }
    // The message may come on a GStreamer thread, so the flags and handlers are left to the main
    // actor.
    mainActor.post([weak = weak_from_this(), type, reason] {
      auto s = weak.lock();
      // The first end or error wins; anything later is ignored.
      if (!s || s->ended || s->failed) return;
      if (type == GST_MESSAGE_EOS) {
        // The last frame stays on screen.
        s->ended = true;
        if (s->pipeline) gst_element_set_state(s->pipeline, GST_STATE_PAUSED);
        if (s->onEnd) s->onEnd();
      } else {
        s->failed = true;
        if (s->onFailure) s->onFailure(reason);
      }
    });
  }

  // Takes over `pipe` but not `sink`, whose reference stays with the caller. On failure the
  // pipeline is left set, and the caller must call `stop` to release it.
  bool run(GstElement* pipe, GstElement* sink, std::string* why) {
    pipeline = pipe;
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* s, gpointer data) -> GstFlowReturn {
      static_cast<State*>(data)->take(s);
      return GST_FLOW_OK;
    };
    // The sink gets a bare `this`, so the pipeline has to be shut down before this object is
    // destroyed.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);
    GstBus* bus = gst_element_get_bus(pipeline);
    // The bus handler owns this heap-held weak pointer; the last function passed below deletes it
    // when the handler is replaced.
    auto* weak = new std::weak_ptr<State>(weak_from_this());
    gst_bus_set_sync_handler(
        bus,
        [](GstBus*, GstMessage* m, gpointer data) -> GstBusSyncReply {
          if (auto s = static_cast<std::weak_ptr<State>*>(data)->lock()) s->message(m);
          return GST_BUS_DROP;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<State>*>(data); });
    gst_object_unref(bus);
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
      if (why) *why = "The pictures could not be started.";
      return false;
    }
    return true;
  }

  void stop() {
    // Makes a repeated call harmless, as when `stop` is followed by the destructor.
    if (!pipeline) return;
    // Must come first: going to the null state ends the streaming, so `take` is not called on a
    // state about to vanish.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    pipeline = nullptr;
  }
};

FramePicture::FramePicture(Executor& mainActor, bool cover) : state_(std::make_shared<State>(mainActor)) {
  // GStreamer has to be running before `start` parses a description.
  ensureGstreamer();
  state_->picture = gtk_picture_new();
  gtk_picture_set_content_fit(GTK_PICTURE(state_->picture), cover ? GTK_CONTENT_FIT_COVER : GTK_CONTENT_FIT_CONTAIN);
  gtk_widget_set_hexpand(state_->picture, TRUE);
  gtk_widget_set_vexpand(state_->picture, TRUE);
  view_ = std::make_shared<GtkView>(state_->picture);
}

FramePicture::~FramePicture() { state_->stop(); }

bool FramePicture::start(const std::string& description, std::string* why) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description.c_str(), &error);
  // A description of a single element may give a plain element rather than a bin, which cannot be
  // searched by name. The sink found here carries its own reference, released below.
  GstElement* sink = pipeline && GST_IS_BIN(pipeline) ? gst_bin_get_by_name(GST_BIN(pipeline), "frames") : nullptr;
  // The parser can report an error and still return a pipeline, so any error counts as failure and
  // each piece is released if present.
  if (error || !sink) {
    if (why) *why = error ? error->message : "The pictures have no end to draw from.";
    if (error) g_error_free(error);
    if (sink) gst_object_unref(sink);
    if (pipeline) gst_object_unref(pipeline);
    return false;
  }
  bool ok = state_->run(pipeline, sink, why);
  gst_object_unref(sink);
  if (!ok) state_->stop();
  return ok;
}

void FramePicture::setPlaying(bool playing) {
  // Without a pipeline, before a start or after a stop, this does nothing.
  if (state_->pipeline) gst_element_set_state(state_->pipeline, playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

void FramePicture::stop() { state_->stop(); }

std::optional<Image> FramePicture::lastFrame() const {
  // Held through the whole copy, so that `draw` cannot release the sample while it is being read.
  std::lock_guard lock(state_->mutex);
  GstSample* sample = state_->shown;
  if (!sample) return std::nullopt;
  GstVideoInfo info;
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstMapInfo map;
  if (!gst_video_info_from_caps(&info, gst_sample_get_caps(sample)) || !buffer ||
      !gst_buffer_map(buffer, &map, GST_MAP_READ)) {
    return std::nullopt;
  }
  int w = GST_VIDEO_INFO_WIDTH(&info), h = GST_VIDEO_INFO_HEIGHT(&info);
  auto stride = static_cast<std::size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, 0));
  Image image{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  for (int y = 0; y < h; ++y) {
    // Copies row by row because rows may be padded. With a width of 100 and a stride of 448, row 2
    // is read from byte 896 and written at byte 800, leaving the image tightly packed.
    std::copy_n(map.data + y * stride, static_cast<std::size_t>(w) * 4,
                image.rgba.data() + static_cast<std::size_t>(y) * w * 4);
  }
  gst_buffer_unmap(buffer, &map);
  return image;
}

void FramePicture::setEndHandler(std::function<void()> handler) { state_->onEnd = std::move(handler); }
void FramePicture::setFailureHandler(std::function<void(std::string)> handler) {
  state_->onFailure = std::move(handler);
}

namespace {

class GstFilmView : public FilmView {
 public:
  GstFilmView(Executor& actor, std::filesystem::path file)
      : actor_(actor), frames_(actor, true), file_(std::move(file)) {
    // Capturing `this` works because `frames_` is a member: the state holding these handlers is
    // let go along with the view.
    frames_.setEndHandler([this] { ended_ = true; });
    frames_.setFailureHandler([this](std::string reason) { failed(std::move(reason)); });
  }

  std::shared_ptr<View> view() override { return frames_.view(); }

  void play() override {
    // The first call builds the pipeline and later ones only resume it. The flag is set before
    // anything can fail, so a film that failed is not tried again.
    if (started_) {
      frames_.setPlaying(true);
      return;
    }
    started_ = true;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file_, ec)) {
      // The weak `alive_` token turns the closure into a no-op if this view is destroyed before
      // the actor runs it.
      actor_.post([alive = std::weak_ptr<bool>(alive_), this] {
        if (alive.lock()) failed("There is no film " + file_.filename().string() + ".");
      });
      return;
    }
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(std::filesystem::absolute(file_).c_str(), nullptr, &error);
    GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
    // TRUE gives the bin a pad of its own for its unlinked input, which playbin needs to connect
    // it as a video sink.
    GstElement* sink =
        gst_parse_bin_from_description("videoconvert ! video/x-raw,format=RGBA ! appsink name=frames", TRUE, &error);
    std::string why;
    bool ok = uri && pipeline && sink;
    if (ok) {
      // Pictures only: the film is muted.
      g_object_set(pipeline, "uri", uri, "video-sink", sink, "flags", 0x1, nullptr);
      GstElement* frames = gst_bin_get_by_name(GST_BIN(sink), "frames");
      // The pipeline belongs to `frames_` from here, even on failure, so only the extra sink
      // reference is dropped afterwards.
      ok = frames_.startWith(pipeline, frames, &why);
      gst_object_unref(frames);
    } else {
      why = error ? error->message : "no film player";
      if (pipeline) gst_object_unref(pipeline);
      if (sink) gst_object_unref(sink);
    }
    if (error) g_error_free(error);
    g_free(uri);
    if (!ok) {
      actor_.post([alive = std::weak_ptr<bool>(alive_), this, why] {
        if (alive.lock()) failed(why);
      });
    }
  }

  void pause() override { frames_.setPlaying(false); }
  bool hasEnded() const override { return ended_; }
  void setFailureHandler(std::function<void(std::string)> handler) override { onFailure_ = std::move(handler); }

 private:
  void failed(std::string reason) {
    // A report is used up even when no handler is set, so the handler should be in place before
    // the failure arrives.
    if (reported_) return;
    reported_ = true;
    if (onFailure_) onFailure_(std::move(reason));
  }

  Executor& actor_;
  FramePicture frames_;
  std::filesystem::path file_;
  bool started_ = false;
  bool ended_ = false;
  bool reported_ = false;
  std::function<void(std::string)> onFailure_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

// As with `start`, a failed run releases the pipeline here; the caller still owns its reference to
// `sink`.
bool FramePicture::startWith(GstElement* pipeline, GstElement* sink, std::string* why) {
  bool ok = state_->run(pipeline, sink, why);
  if (!ok) state_->stop();
  return ok;
}

// The file is not looked at yet: a missing one is reported through the failure handler after
// `play`.
std::shared_ptr<FilmView> GstFilms::makeFilm(const std::filesystem::path& file) {
  return std::make_shared<GstFilmView>(mainActor_, file);
}

}  // namespace chorvale::platform
