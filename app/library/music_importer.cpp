/*
 * Takes files from the chooser or from outside into the catalogue and sorts the outcome into
 * taken, refused and already held. Refused files are named in one alert, while held ones are put
 * as a question whose answer may start a second import. The request's done callback runs at once
 * when nothing is asked, otherwise from the answer to that question. Alert and chooser callbacks
 * may outlive the importer, so they check a weak pointer to alive_ before touching it.
 */
#include "library/music_importer.hpp"

#include <algorithm>

#include "library/musicxml_file.hpp"

namespace chorvale::library {

namespace fs = std::filesystem;

// Each name ends with a line break, so the closing sentence stands on its own line: “a.txt”,
// “b.doc”, then the message.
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
  // One chooser at a time: further calls do nothing until the answer has come back.
  if (choosing_ || !environment_.picker) return;
  choosing_ = true;
  std::vector<platform::FileKind> kinds;
  // Without a content type source the list stays empty and the chooser is given no kinds.
  if (environment_.contentTypes) kinds = importKinds(*environment_.contentTypes);
  std::weak_ptr<bool> alive = alive_;
  environment_.picker->chooseFiles(kAddMusicTitle, std::move(kinds), true,
                                   [this, alive](std::optional<std::vector<fs::path>> files) {
                                     if (!alive.lock()) return;
                                     // Cleared for a cancel as well, or the chooser could not be
                                     // opened again.
                                     choosing_ = false;
                                     importPicked(files);
                                   });
}

void MusicImporter::importPicked(const std::optional<std::vector<fs::path>>& files) {
  if (files) import({*files, false, {}});
}

void MusicImporter::import(ImportRequest request) {
  // Holds the request by reference, so it may run only within this call; the question's handler
  // copies done instead.
  auto finish = [&request] {
    if (request.done) request.done();
  };
  if (!environment_.store) return finish();
  auto& store = *environment_.store;
  // The false asks for files already held to be reported as duplicates rather than added.
  auto outcome =
      request.opened ? store.importOpenedChecked(request.files, false) : store.importChecked(request.files, false);
  std::vector<fs::path> refused;
  // Refused means neither taken nor a duplicate. With a.mxl taken, b.mxl held and c.txt in neither
  // list, c.txt alone is named.
  for (const auto& file : request.files) {
    bool taken = std::find(outcome.taken.begin(), outcome.taken.end(), file) != outcome.taken.end();
    bool held = std::any_of(outcome.duplicates.begin(), outcome.duplicates.end(),
                            [&](const auto& d) { return d.file == file; });
    if (!taken && !held) refused.push_back(file);
  }
  if (!outcome.taken.empty() && environment_.showLibrary) environment_.showLibrary();
  std::weak_ptr<bool> alive = alive_;
  if (!refused.empty() && environment_.shell) {
    if (alert_) alert_->dismiss();
    alert_ = environment_.shell->showAlert(importFailureAlert(refused), [this, alive](std::size_t) {
      if (alive.lock()) alert_.reset();
    });
  }
  // With no shell there is nobody to ask, so held files handed over from outside are dropped just
  // as if the answer had been no.
  if (outcome.duplicates.empty() || !environment_.shell) {
    if (request.opened) {
      std::vector<fs::path> held;
      for (const auto& d : outcome.duplicates) held.push_back(d.file);
      store.dropOpened(held);
    }
    return finish();
  }
  if (duplicates_) duplicates_->dismiss();
  std::vector<fs::path> held;
  for (const auto& d : outcome.duplicates) held.push_back(d.file);
  // The answer comes after import has returned, so the paths, the flag and done are captured by
  // value.
  duplicates_ = environment_.shell->showAlert(
      duplicatesAlert(outcome.duplicates),
      [this, alive, held, opened = request.opened, done = request.done](std::size_t button) {
        if (alive.lock()) {
          duplicates_.reset();
          auto& store = *environment_.store;
          // Index 1 is "Add Anyway" in the button order of duplicatesAlert; the two must change
          // together.
          if (button == 1) {
            auto again = opened ? store.importOpenedChecked(held, true) : store.importChecked(held, true);
            if (!again.taken.empty() && environment_.showLibrary) environment_.showLibrary();
          } else if (opened) {
            store.dropOpened(held);
          }
        }
        // Runs even when the importer has gone, so that the caller still learns that its files are
        // finished with.
        if (done) done();
      });
}

platform::Alert duplicatesAlert(const std::vector<catalogue::ImportOutcome::Duplicate>& duplicates) {
  std::string message;
  std::vector<std::string> said;
  for (const auto& d : duplicates) {
    // A title is named once: two files both held by “Ave Maria” give a single line.
    if (std::find(said.begin(), said.end(), d.title) != said.end()) continue;
    said.push_back(d.title);
    if (!message.empty()) message += "\n";
    message += "“" + d.title + "” holds this file already.";
  }
  return {"Already in your library",
          message,
          {{"OK", platform::AlertButton::Role::cancel}, {"Add Anyway", platform::AlertButton::Role::plain}},
          0};
}

}  // namespace chorvale::library
