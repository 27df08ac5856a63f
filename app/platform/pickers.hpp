#pragma once
// Choosing files: files to import, a place to export a copy to, photos, and
// a picture from the camera. Each shows its dialog over the window and
// answers once, on the main actor.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/image_service.hpp"

namespace chorvale::platform {

// A kind of file the chooser offers: a name and the MIME types and name
// patterns ("*.mxl") that belong to it.
struct FileKind {
  std::string name;
  std::vector<std::string> mimeTypes;
  std::vector<std::string> patterns;
};

// How an export ended: the copy's path when saved, the reason when it
// failed. A cancel says nothing.
struct ExportAnswer {
  enum class Kind { saved, cancelled, failed };
  Kind kind = Kind::cancelled;
  std::filesystem::path copy;  // saved
  std::string reason;          // failed
  bool operator==(const ExportAnswer&) const = default;
};

// A reason why a chosen destination is refused; nothing to take it.
using ExportCheck = std::function<std::optional<std::string>(const std::filesystem::path& destination)>;

// The copy an export writes once its destination is chosen: refused by the
// check, or the file read whole and written atomically. Logged when it fails.
ExportAnswer writeExportCopy(const std::filesystem::path& file, const std::filesystem::path& destination,
                             const ExportCheck& check);

class FilePicker {
 public:
  virtual ~FilePicker() = default;
  // The chosen files in the order chosen, or nothing when the user cancels.
  virtual void chooseFiles(std::string title, std::vector<FileKind> kinds, bool multiple,
                           std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) = 0;
  // Lets the user save a copy of `file` under `suggestedName` where they
  // choose, written whole under a temporary name and then renamed; a
  // destination that `check` refuses is not written.
  virtual void exportCopy(const std::filesystem::path& file, std::string suggestedName, ExportCheck check,
                          std::function<void(ExportAnswer)> done) = 0;
  // The same without a check, answering the copy's path, or nothing when
  // the user cancels or the copy cannot be written (logged).
  void exportCopy(const std::filesystem::path& file, std::string suggestedName,
                  std::function<void(std::optional<std::filesystem::path>)> done);
};

// Photos from the user's pictures: images only, as many as the user picks,
// in the order picked; empty when the user cancels.
class PhotoPicker {
 public:
  virtual ~PhotoPicker() = default;
  virtual void choosePhotos(std::function<void(std::vector<std::filesystem::path>)> done) = 0;
};

// A picture taken with the camera: its pixels as the sensor delivered them,
// and the EXIF orientation (1 to 8) that makes them upright.
struct CameraPicture {
  Image pixels;
  int orientation = 1;
};

struct CameraOutcome {
  enum class Kind { taken, cancelled, noCamera, failed };
  Kind kind = Kind::cancelled;
  std::optional<CameraPicture> picture;  // when taken
  std::string message;                   // for noCamera and failed
};

class Camera {
 public:
  virtual ~Camera() = default;
  // Whether the machine has a camera.
  virtual bool isAvailable() const = 0;
  // Shows the camera until the user takes a picture or cancels. Without a
  // camera `done` gets noCamera with the message "No camera was found." at
  // once.
  virtual void takePicture(std::function<void(CameraOutcome)> done) = 0;
  // Takes a shown camera away, as its screen goes; it answers a cancel.
  virtual void dismiss() {}
};

}  // namespace chorvale::platform
