#pragma once
// "Add music": the file chooser over the kinds the library takes, several
// files at once, and the chosen files into the catalogue. When a piece was
// added the Library is shown; files that were not taken are named in one
// alert. A cancelled chooser says nothing.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/catalog_store.hpp"
#include "platform/content_types.hpp"
#include "platform/pickers.hpp"
#include "platform/shell.hpp"

namespace chorvale::library {

inline constexpr const char* kImportFailureTitle = "Couldn’t add that file";
inline constexpr const char* kImportFailureMessage = "Chorvale takes MusicXML (.musicxml, .mxl), PDFs and images.";
inline constexpr const char* kAddMusicTitle = "Add music";

// The alert for files that were not taken: their names, one a line, then
// what the library takes.
platform::Alert importFailureAlert(const std::vector<std::filesystem::path>& refused);

class MusicImporter {
 public:
  struct Environment {
    catalogue::CatalogStore* store = nullptr;
    std::shared_ptr<platform::FilePicker> picker;
    std::shared_ptr<platform::ContentTypes> contentTypes;
    std::shared_ptr<platform::AppShell> shell;  // shows the alert
    std::function<void()> showLibrary;
  };

  explicit MusicImporter(Environment environment);
  MusicImporter(const MusicImporter&) = delete;
  MusicImporter& operator=(const MusicImporter&) = delete;
  ~MusicImporter();

  // Shows the chooser; its answer goes to importPicked.
  void choose();
  // Nothing for a cancel; else the files into the catalogue.
  void importPicked(const std::optional<std::vector<std::filesystem::path>>& files);
  bool choosing() const { return choosing_; }

 private:
  Environment environment_;
  bool choosing_ = false;
  std::shared_ptr<platform::Presentation> alert_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace chorvale::library
