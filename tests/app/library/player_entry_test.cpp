#include <gtest/gtest.h>

#include "library/player_entry.hpp"
#include "platform/log.hpp"

namespace chorvale::library {
namespace {

TEST(PlayerEntry, NamesThePieceAndItsRoad) {
  platform::LogCapture log;
  catalogue::ScoreItem item;
  item.fileName = "Ave.musicxml";
  openPlayer(item, PlayerRoad::sitting);
  openPlayer(item, PlayerRoad::score);
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"[library] player for Ave.musicxml (sitting) is not built yet",
                                                   "[library] player for Ave.musicxml (score) is not built yet"}));
}

}  // namespace
}  // namespace chorvale::library
