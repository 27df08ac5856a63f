#pragma once

#include <functional>
#include <memory>
#include <string>

namespace Gtk {
class Window;
}

#include "platform/main_actor.hpp"
#include "platform/pickers.hpp"
#include "platform/settings_store.hpp"

namespace chorvale::platform {

// GTK's file chooser for imports, exports and photos, shown over the
// window that `parent` gives (none: on its own).
class GtkFilePicker : public FilePicker, public PhotoPicker {
 public:
  explicit GtkFilePicker(std::function<Gtk::Window*()> parent) : parent_(std::move(parent)) {}

  void chooseFiles(std::string title, std::vector<FileKind> kinds, bool multiple,
                   std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) override;
  void exportCopy(const std::filesystem::path& file, std::string suggestedName, ExportCheck check,
                  std::function<void(ExportAnswer)> done) override;
  using FilePicker::exportCopy;
  void choosePhotos(std::function<void(std::vector<std::filesystem::path>)> done) override;

 private:
  std::function<Gtk::Window*()> parent_;
};

struct GstCameraOptions {
  // The camera: a GStreamer video source. Tests give "videotestsrc".
  std::string source = "v4l2src";
  // Whether a camera is looked for among the machine's devices; without it
  // a camera exists exactly when `source` is not the default.
  bool monitorDevices = true;
};

// The camera named by the setting "cameraSource": "v4l2src" (the default),
// "pipewiresrc", or "videotestsrc" (GStreamer's test picture, which always
// counts as a camera). Any other value is ignored with a log line; the
// setting is never read as a pipeline.
GstCameraOptions cameraOptions(const SettingsStore& settings);

// The camera through GStreamer: a window with its live picture and a
// button that takes the picture shown.
class GstCamera : public Camera {
 public:
  GstCamera(Executor& mainActor, std::function<Gtk::Window*()> parent, GstCameraOptions options = {})
      : mainActor_(mainActor), parent_(std::move(parent)), options_(std::move(options)) {}

  bool isAvailable() const override;
  // Enter or Space takes the picture, Escape cancels.
  void takePicture(std::function<void(CameraOutcome)> done) override;
  void dismiss() override;

 private:
  struct Session;
  std::weak_ptr<Session> shown_;
  Executor& mainActor_;
  std::function<Gtk::Window*()> parent_;
  GstCameraOptions options_;
};

}  // namespace chorvale::platform
