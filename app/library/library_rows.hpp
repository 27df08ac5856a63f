#pragma once
// The rows of the Library and of a collection's screen beyond what
// ScoreRow draws: the two circle icons, the context menu's entries in
// order, and what screen readers read for the row.

#include <string>
#include <vector>

#include "library/catalog_alert.hpp"
#include "library/design/color_role.hpp"
#include "library/score_row.hpp"

namespace chorvale::library {

// A symbol in a 30-point circle of its colour at 12 %.
struct CircleIcon {
  enum class Action { share, explain, remove };
  Action action = Action::share;
  std::string symbol;
  ColorRole color;
  std::string label;  // also the tooltip
  bool operator==(const CircleIcon&) const = default;
};

struct MenuEntry {
  enum class Action { play, rename, join, rescan, share, explain, remove };
  Action action = Action::play;
  std::string title;
  std::string symbol;
  bool destructive = false;
  bool operator==(const MenuEntry&) const = default;
};

struct LibraryRow {
  ScoreRow row;
  ExportAction exportAction;

  // The export icon unless no export is offered, then the delete icon.
  std::vector<CircleIcon> icons() const;
  // After the "Bar numbers" section: Play, Rename, Join with other pages…
  // (when offered and this piece may join), Rescan (when it can), the
  // export entry, Delete.
  std::vector<MenuEntry> menu(bool mayJoin, bool canRescan) const;
};

// A number of a collection: Play when playable, Rename, the export of its
// stored file, Delete.
std::vector<MenuEntry> numberMenu(const catalogue::ScoreItem& number);

// The row's title, status line and trailing badge: "Two, 2 numbers".
std::string accessibleRowLabel(const ScoreRow& row);
// A failed piece's stored message; nothing for any other.
std::optional<std::string> accessibleRowDescription(const ScoreRow& row);

}  // namespace chorvale::library
