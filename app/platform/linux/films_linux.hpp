#pragma once

#include <string>

#include "platform/audio.hpp"
#include "platform/image_service.hpp"
#include "platform/main_actor.hpp"

struct _GstElement;

namespace chorvale::platform {

// Films decoded by GStreamer and drawn into a GTK picture; `mainActor` (the
// GTK main loop's) must outlive them.
class GstFilms : public Films {
 public:
  explicit GstFilms(Executor& mainActor) : mainActor_(mainActor) {}
  std::shared_ptr<FilmView> makeFilm(const std::filesystem::path& file) override;

 private:
  Executor& mainActor_;
};

// The newest frame from a GStreamer source shown in a GTK picture: the
// camera's preview and the films share it.
class FramePicture {
 public:
  FramePicture(Executor& mainActor, bool cover);
  ~FramePicture();
  FramePicture(const FramePicture&) = delete;
  FramePicture& operator=(const FramePicture&) = delete;

  // The picture widget, as a view.
  std::shared_ptr<View> view() const { return view_; }
  // Runs `description`, which must end in an appsink named "frames" that
  // takes RGBA; false with the reason when it cannot start.
  bool start(const std::string& description, std::string* why);
  // The same with a pipeline already made and its sink; takes the pipeline.
  bool startWith(_GstElement* pipeline, _GstElement* sink, std::string* why);
  void setPlaying(bool playing);
  void stop();
  // The last frame shown, as RGBA.
  std::optional<Image> lastFrame() const;
  // The source ended (its last frame stays) or failed; on the main actor.
  void setEndHandler(std::function<void()> handler);
  void setFailureHandler(std::function<void(std::string)> handler);

  struct State;

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<View> view_;
};

}  // namespace chorvale::platform
