#pragma once
// What one piece leaves on disk ("Catalog", "Modules" and "Work") that may
// go when it goes, given what other pieces still claim.

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "catalogue/score_item.hpp"

namespace chorvale::catalogue {

struct PieceFootprint {
  ScoreItem top;
  std::vector<ScoreItem> members;  // a collection's numbers, in catalogue order

  std::vector<Uuid> ids() const;
  std::vector<std::string> scanSources() const;
  std::set<std::string> ownFileNames() const;
  static std::set<std::string> namesKept(const ScoreItem& piece, const std::vector<ScoreItem>& items);
  // Sorted, and only names whose top-level entry is in `listing`.
  std::vector<std::string> catalogFiles(const std::vector<std::string>& listing,
                                        const std::set<std::string>& kept) const;
  // Never the player's own "account.json" and "voice-proposal.json".
  std::vector<std::string> moduleFiles(const std::set<std::string>& kept) const;
  // Removes what the footprint lists. A name that would lead out of its
  // folder once normalised is skipped with a log line; other failures are
  // ignored.
  void removeFiles(const std::filesystem::path& catalog, const std::filesystem::path& modules,
                   const std::set<std::string>& kept, const std::filesystem::path& documents) const;
};

}  // namespace chorvale::catalogue
