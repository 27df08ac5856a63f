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
// "Already in your library": the pieces that hold the files, with "OK" and
// "Add Anyway".
platform::Alert duplicatesAlert(const std::vector<catalogue::ImportOutcome::Duplicate>& duplicates);

// Files to import on one road.
struct ImportRequest {
  std::vector<std::filesystem::path> files;
  // Handed over from outside (opened from another program, found in the
  // inbox): counted as files from outside, their inbox copies going.
  bool opened = false;
  // Once nothing more will be read from the files.
  std::function<void()> done;
};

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
  // The files into the catalogue on any road: the Library shows when a
  // piece was added, the files not taken are named, and the files held
  // already are asked about ("Add Anyway" adds them as new pieces).
  void import(ImportRequest request);
  bool choosing() const { return choosing_; }

 private:
  Environment environment_;
  bool choosing_ = false;
  std::shared_ptr<platform::Presentation> alert_, duplicates_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace chorvale::library
