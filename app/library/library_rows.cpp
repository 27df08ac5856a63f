/*
 * Decides which actions a library row or a single number offers, and what a screen reader says
 * about a row. The results are plain lists and strings, in the order they are to be shown, built
 * from the item's state and the row's export kind.
 */
#include "library/library_rows.hpp"

namespace chorvale::library {

using N = ColorRole::Name;
using A = MenuEntry::Action;

namespace {

constexpr const char* kExport = "Export MusicXML";
constexpr const char* kExportSymbol = "square.and.arrow.up";
MenuEntry play() { return {A::play, "Play", "play", false}; }
MenuEntry rename() { return {A::rename, "Rename", "pencil", false}; }
MenuEntry remove() { return {A::remove, "Delete", "trash", true}; }

}  // namespace

// Share and explain look alike except for colour and differ in the action sent; any other export
// kind leaves Delete alone.
std::vector<CircleIcon> LibraryRow::icons() const {
  std::vector<CircleIcon> out;
  if (exportAction.kind == ExportAction::Kind::share)
    out.push_back({CircleIcon::Action::share, kExportSymbol, {N::accent}, kExport});
  else if (exportAction.kind == ExportAction::Kind::explain)
    out.push_back({CircleIcon::Action::explain, kExportSymbol, {N::gray}, kExport});
  out.push_back({CircleIcon::Action::remove, "trash", {N::red}, "Delete"});
  return out;
}

// The caller decides about joining and rescanning. A playable row with both flags false and export
// kind `share` gives Play, Rename, Export MusicXML, Delete.
std::vector<MenuEntry> LibraryRow::menu(bool mayJoin, bool canRescan) const {
  std::vector<MenuEntry> out;
  if (row.item.isPlayable()) out.push_back(play());
  out.push_back(rename());
  if (mayJoin) out.push_back({A::join, "Join with other pages…", "rectangle.stack.badge.plus", false});
  if (canRescan) out.push_back({A::rescan, "Rescan", "arrow.clockwise", false});
  if (exportAction.kind == ExportAction::Kind::share) out.push_back({A::share, kExport, kExportSymbol, false});
  if (exportAction.kind == ExportAction::Kind::explain) out.push_back({A::explain, kExport, kExportSymbol, false});
  out.push_back(remove());
  return out;
}

// Unlike a row's menu, export here is always a direct share, with no explaining variant.
std::vector<MenuEntry> numberMenu(const catalogue::ScoreItem& number) {
  std::vector<MenuEntry> out;
  if (number.isPlayable()) out.push_back(play());
  out.push_back(rename());
  out.push_back({A::share, kExport, kExportSymbol, false});
  out.push_back(remove());
  return out;
}

std::string accessibleRowLabel(const ScoreRow& row) {
  std::string label = row.item.title + ", " + row.subtitle();
  if (auto badge = row.trailingBadge()) label += ", " + badge->text;
  return label;
}

// Only a failed recognition has a description; in other states the message is not passed on.
std::optional<std::string> accessibleRowDescription(const ScoreRow& row) {
  if (row.item.recognition.state != catalogue::RecognitionState::Case::failed) return std::nullopt;
  return row.item.recognition.message;
}

}  // namespace chorvale::library
