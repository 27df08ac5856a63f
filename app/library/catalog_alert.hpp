#pragma once
// The Library's answers for a piece it cannot simply open, and the export
// each piece is offered: the alert's case with its title, message and
// buttons, and the export action by kind and state.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/score_item.hpp"
#include "platform/shell.hpp"

namespace chorvale::library {

struct CatalogAlert {
  enum class Case { offer, offerExport, failure, notPlayable, readingElsewhere };
  // What a button does.
  enum class Effect { recognize, shareFile, close };
  struct Button {
    std::string title;
    platform::AlertButton::Role role = platform::AlertButton::Role::plain;
    Effect effect = Effect::close;
    bool operator==(const Button&) const = default;
  };

  Case kind = Case::offer;
  catalogue::ScoreItem item;
  std::string text;  // the failure message, or the device word

  static CatalogAlert offer(const catalogue::ScoreItem& item) { return {Case::offer, item, {}}; }
  static CatalogAlert offerExport(const catalogue::ScoreItem& item) { return {Case::offerExport, item, {}}; }
  static CatalogAlert failure(const catalogue::ScoreItem& item, std::string message) {
    return {Case::failure, item, std::move(message)};
  }
  static CatalogAlert notPlayable(const catalogue::ScoreItem& item) { return {Case::notPlayable, item, {}}; }
  static CatalogAlert readingElsewhere(const catalogue::ScoreItem& item, std::string device) {
    return {Case::readingElsewhere, item, std::move(device)};
  }

  std::string title() const;
  std::string message() const;
  std::vector<Button> buttons() const;
  platform::Alert alert() const;
};

struct ExportAction {
  enum class Kind { share, explain, unavailable };
  Kind kind = Kind::unavailable;
  std::filesystem::path url;  // share: the stored file
  catalogue::ScoreItem item;

  // By kind and state: every MusicXML piece shares its stored file; a scan
  // being read offers nothing, any other scan explains; a collection
  // offers nothing.
  static ExportAction of(const catalogue::ScoreItem& item, const std::filesystem::path& catalogFolder);
};

// What asking to export a piece without MusicXML answers: "No MusicXML yet"
// for one never read or read, its failure for one that failed, nothing for
// one being read.
std::optional<CatalogAlert> explainExport(const catalogue::ScoreItem& item);

}  // namespace chorvale::library
