#include "library/player_entry.hpp"

#include <string>

#include "platform/log.hpp"

namespace chorvale::library {

std::string_view playerRoadName(PlayerRoad road) { return road == PlayerRoad::sitting ? "sitting" : "score"; }

void openPlayer(const catalogue::ScoreItem& item, PlayerRoad road) {
  platform::log("[library] player for " + item.fileName + " (" + std::string(playerRoadName(road)) +
                ") is not built yet");
}

}  // namespace chorvale::library
