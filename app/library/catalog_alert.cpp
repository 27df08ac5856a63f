/*
 * Turns an alert's case into its wording, its buttons and the platform's alert, and chooses what
 * exporting a piece does from its kind and recognition state. The platform alert keeps only button
 * titles and roles, so whoever presents it has to look up the effect of a press in buttons() by
 * the same index. The export choice and its explanation go together: a scan being read is
 * unavailable in the one and gets no alert in the other.
 */
#include "library/catalog_alert.hpp"

namespace chorvale::library {

using catalogue::RecognitionState;
using catalogue::ScoreKind;
using Role = platform::AlertButton::Role;

std::string CatalogAlert::title() const {
  switch (kind) {
    case Case::offer:
      return "Not recognized yet";
    case Case::offerExport:
      return "No MusicXML yet";
    case Case::failure:
      return "Recognition failed";
    case Case::notPlayable:
      return "Can’t play this file";
    case Case::readingElsewhere:
      break;
  }
  // Only readingElsewhere leaves the switch, so text is the device word here: "tablet" gives
  // "Reading on tablet".
  return "Reading on " + text;
}

std::string CatalogAlert::message() const {
  switch (kind) {
    case Case::offer:
      return "Convert this file to sheet music (MusicXML) so it can be played?";
    case Case::offerExport:
      return "This file doesn’t have MusicXML yet. Recognize it first, then you can export.";
    case Case::failure:
      return text;
    case Case::notPlayable:
      return "Compressed MusicXML (.mxl) can’t be played yet. You can export it and open it in another app.";
    case Case::readingElsewhere:
      break;
  }
  return "Your " + text + " is reading this file. The music appears here when it’s done.";
}

std::vector<CatalogAlert::Button> CatalogAlert::buttons() const {
  Button cancel{"Cancel", Role::cancel, Effect::close};
  switch (kind) {
    case Case::offer:
    case Case::offerExport:
      return {{"Recognize", Role::plain, Effect::recognize}, cancel};
    case Case::failure:
      return {{"Try Again", Role::plain, Effect::recognize}, cancel};
    case Case::notPlayable:
      return {{"Export", Role::plain, Effect::shareFile}, cancel};
    case Case::readingElsewhere:
      break;
  }
  // The cancel role sits on the first button here, not the last as in the other cases, so Escape
  // means "OK" and the action has index 1.
  return {{"OK", Role::cancel, Effect::close}, {"Read Here", Role::plain, Effect::recognize}};
}

// The button order of buttons() must be kept, since presses come back as indexes. The default is
// the last button without the cancel role: index 0 for an offer, index 1 for readingElsewhere.
platform::Alert CatalogAlert::alert() const {
  platform::Alert a{title(), message(), {}};
  for (const auto& b : buttons()) a.buttons.push_back({b.title, b.role});
  // Enter takes the action; Escape the button of the cancel role.
  for (std::size_t i = 0; i < a.buttons.size(); ++i)
    if (a.buttons[i].role != Role::cancel) a.defaultButton = i;
  return a;
}

ExportAction ExportAction::of(const catalogue::ScoreItem& item, const std::filesystem::path& catalogFolder) {
  switch (item.kind) {
    case ScoreKind::musicxml:
      return {Kind::share, catalogFolder / item.fileName, item};
    case ScoreKind::pdf:
    case ScoreKind::image:
      if (item.recognition.state == RecognitionState::Case::pending) return {Kind::unavailable, {}, item};
      return {Kind::explain, {}, item};
    case ScoreKind::collection:
      break;
  }
  return {Kind::unavailable, {}, item};
}

// Looks at the state alone and not at the kind, so the caller has to have settled that the piece
// lacks MusicXML.
std::optional<CatalogAlert> explainExport(const catalogue::ScoreItem& item) {
  switch (item.recognition.state) {
    case RecognitionState::Case::none:
    case RecognitionState::Case::done:
      return CatalogAlert::offerExport(item);
    case RecognitionState::Case::failed:
      return CatalogAlert::failure(item, item.recognition.message);
    case RecognitionState::Case::pending:
      break;
  }
  return std::nullopt;
}

}  // namespace chorvale::library
