/*
 * Carries out the actions on one piece and reports back through alerts. Prompts, alerts and the
 * export chooser answer through callbacks, so these keep an id or a copy of the piece, never the
 * caller's reference, and a weak pointer to alive_ that tells whether this object still exists.
 * Rename and delete look the piece up once more when the answer comes, before they touch the
 * catalogue. Opening and playing skip that lookup and pass on the piece they were given.
 */
#include "library/score_actions.hpp"

#include <algorithm>

#include "library/last_opened.hpp"

namespace chorvale::library {

namespace fs = std::filesystem;
using catalogue::ScoreItem;
using Role = platform::AlertButton::Role;

PieceActions::PieceActions(Environment environment) : environment_(std::move(environment)) {}

PieceActions::~PieceActions() {
  *alive_ = false;
  // What is still open goes with its owner. An answer that comes after destruction finds alive_
  // expired and returns before it touches any member.
  if (prompt_) prompt_->dismiss();
  if (alert_) alert_->dismiss();
}

// Returns a copy, so the result does not depend on the catalogue's list staying as it is. A result
// also proves that the store is set, which rename and delete rely on when they use it without a
// test of their own.
std::optional<ScoreItem> PieceActions::current(const platform::Uuid& id) const {
  if (!environment_.store) return std::nullopt;
  const auto& items = environment_.store->items();
  auto it = std::find_if(items.begin(), items.end(), [&](const ScoreItem& i) { return i.id == id; });
  if (it == items.end()) return std::nullopt;
  return *it;
}

// "Save" has to stay first: beginRename takes button 0 as the yes and every other index as a
// refusal.
platform::TextPrompt PieceActions::renamePrompt(const ScoreItem& item) {
  return {"Rename", "", "Title", item.title, {{"Save", Role::plain}, {"Cancel", Role::cancel}}, 0};
}

// The count of numbers is used for a collection only. "Delete" has to stay first, since
// confirmDelete acts on button 0.
platform::Alert PieceActions::deleteAlert(const ScoreItem& item, std::size_t numbers) {
  std::string message = item.kind == catalogue::ScoreKind::collection ? "Its files and its " + std::to_string(numbers) +
                                                                            " numbers are removed from this computer."
                                                                      : "Its files are removed from this computer.";
  return {"Delete “" + item.title + "”?", message, {{"Delete", Role::destructive}, {"Cancel", Role::cancel}}, 0};
}

platform::Alert PieceActions::exportFailure(const ScoreItem& item, std::string reason) {
  return {"Couldn’t export “" + item.title + "”", std::move(reason), {{"OK", Role::cancel}}};
}

std::optional<std::string> PieceActions::refusedDestination(const fs::path& destination, const fs::path& stored,
                                                            const fs::path& storageRoot) {
  std::error_code ec;
  // Resolves links and dots in the part of the path that exists, so a file not yet written can
  // still be compared. If that fails, the path is only tidied as text.
  auto place = fs::weakly_canonical(destination, ec);
  if (ec) place = destination.lexically_normal();
  if (place == fs::weakly_canonical(stored, ec)) return "That is the library’s own copy. Choose another place.";
  // The empty last part adds a separator, so a root of /data/lib refuses /data/lib/a.pdf but not
  // /data/library/a.pdf.
  auto root = (fs::weakly_canonical(storageRoot, ec) / "").string();
  if (place.string().rfind(root, 0) == 0) return "Chorvale keeps its library there. Choose a place outside it.";
  return std::nullopt;
}

void PieceActions::present(platform::Alert alert, std::function<void(std::size_t)> answered) {
  if (!environment_.shell) return;
  if (alert_) alert_->dismiss();
  std::weak_ptr<bool> alive = alive_;
  alert_ = environment_.shell->showAlert(std::move(alert), [this, alive, answered](std::size_t button) {
    if (!alive.lock()) return;
    // The handle is dropped before the answer runs, because the answer may present another alert;
    // dropping it afterwards would lose the new one.
    alert_.reset();
    if (answered) answered(button);
  });
}

void PieceActions::beginRename(const ScoreItem& item) {
  if (!environment_.shell) return;
  if (prompt_) prompt_->dismiss();
  std::weak_ptr<bool> alive = alive_;
  auto id = item.id;
  prompt_ =
      environment_.shell->showTextPrompt(renamePrompt(item), [this, alive, id](std::size_t button, std::string text) {
        if (!alive.lock()) return;
        prompt_.reset();
        // The piece may have been deleted while the prompt was open; then the typed title is
        // dropped.
        if (button != 0 || !current(id)) return;
        environment_.store->rename(id, text);
      });
}

void PieceActions::openForSinging(const ScoreItem& item) {
  // This test is made here only: openSitting and play pass on any piece they are given.
  if (!item.isPlayable()) return;
  auto now = environment_.now ? environment_.now() : std::chrono::system_clock::now();
  if (environment_.settings) LastOpened::opening(item, now).save(*environment_.settings);
  openSitting(item);
}

void PieceActions::openSitting(const ScoreItem& item) {
  if (environment_.openPlayer)
    environment_.openPlayer(item, PlayerRoad::sitting);
  else
    openPlayer(item, PlayerRoad::sitting);
}

void PieceActions::play(const ScoreItem& item) {
  if (environment_.openPlayer)
    environment_.openPlayer(item, PlayerRoad::score);
  else
    openPlayer(item, PlayerRoad::score);
}

bool PieceActions::renaming() const { return prompt_ && prompt_->isShown(); }

void PieceActions::confirmDelete(const ScoreItem& item) {
  auto piece = current(item.id);
  if (!piece) return;
  // Counted when the question is asked; the number in the text does not follow later changes.
  auto numbers = piece->kind == catalogue::ScoreKind::collection ? environment_.store->members(piece->id).size() : 0;
  auto id = piece->id;
  present(deleteAlert(*piece, numbers), [this, id](std::size_t button) {
    if (button != 0) return;
    if (auto now = current(id)) environment_.store->deletePiece(*now);
  });
}

void PieceActions::exportFile(const ScoreItem& item) {
  auto piece = current(item.id);
  if (!piece || !environment_.store) return;
  const auto& folder = environment_.store->disk().catalogFolder();
  auto stored = catalogue::insideFolder(folder, piece->fileName);
  std::error_code ec;
  // A file name that yields no path inside the folder and a file that is not there give the same
  // message.
  if (!stored || !fs::is_regular_file(*stored, ec)) return present(exportFailure(*piece, kMissingFile));
  if (!environment_.picker) return;
  auto root = environment_.store->storageRoot();
  // Holds copies of both paths and no pointer to this object, so it stays valid for as long as the
  // picker keeps it.
  auto check = [stored = *stored, root](const fs::path& destination) {
    return refusedDestination(destination, stored, root);
  };
  std::weak_ptr<bool> alive = alive_;
  auto title = *piece;
  environment_.picker->exportCopy(*stored, catalogue::lastPathComponent(piece->fileName), check,
                                  [this, alive, title](platform::ExportAnswer answer) {
                                    // Only a failure is told; every other kind of answer ends
                                    // without a message.
                                    if (!alive.lock() || answer.kind != platform::ExportAnswer::Kind::failed) return;
                                    present(exportFailure(title, answer.reason));
                                  });
}

}  // namespace chorvale::library
