#pragma once
// The one way the library screens open a piece in the player: a click on a
// playable piece takes the `sitting` road, a row's Play entry the `score`
// road. Main actor only.

#include <string_view>

#include "catalogue/score_item.hpp"

namespace chorvale::library {

enum class PlayerRoad { sitting, score };

// "sitting" or "score".
std::string_view playerRoadName(PlayerRoad road);

// Opens the player over the window for the piece.
void openPlayer(const catalogue::ScoreItem& item, PlayerRoad road);

}  // namespace chorvale::library
