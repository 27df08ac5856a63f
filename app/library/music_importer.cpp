#include "library/music_importer.hpp"

#include <algorithm>

#include "library/musicxml_file.hpp"

namespace chorvale::library {

namespace fs = std::filesystem;

platform::Alert importFailureAlert(const std::vector<fs::path>& refused) {
  std::string message;
  for (const auto& file : refused) message += "“" + file.filename().string() + "”\n";
  message += kImportFailureMessage;
  return {kImportFailureTitle, message, {{"OK", platform::AlertButton::Role::cancel}}};
}

MusicImporter::MusicImporter(Environment environment) : environment_(std::move(environment)) {}

MusicImporter::~MusicImporter() {
  *alive_ = false;
  if (alert_) alert_->dismiss();
}

void MusicImporter::choose() {
  if (choosing_ || !environment_.picker) return;
  choosing_ = true;
  std::vector<platform::FileKind> kinds;
  if (environment_.contentTypes) kinds = importKinds(*environment_.contentTypes);
  std::weak_ptr<bool> alive = alive_;
  environment_.picker->chooseFiles(kAddMusicTitle, std::move(kinds), true,
                                   [this, alive](std::optional<std::vector<fs::path>> files) {
                                     if (!alive.lock()) return;
                                     choosing_ = false;
                                     importPicked(files);
                                   });
}

void MusicImporter::importPicked(const std::optional<std::vector<fs::path>>& files) {
  if (!files || !environment_.store) return;
  auto taken = environment_.store->importFiles(*files);
  std::vector<fs::path> refused;
  for (const auto& file : *files)
    if (std::find(taken.begin(), taken.end(), file) == taken.end()) refused.push_back(file);
  if (!taken.empty() && environment_.showLibrary) environment_.showLibrary();
  if (refused.empty() || !environment_.shell) return;
  if (alert_) alert_->dismiss();
  alert_ = environment_.shell->showAlert(importFailureAlert(refused),
                                         [this, alive = std::weak_ptr<bool>(alive_)](std::size_t) {
                                           if (alive.lock()) alert_.reset();
                                         });
}

}  // namespace chorvale::library
