/*
 * With no player entry installed, opening a piece only logs one line with its file name and road;
 * the test pins that text and one road name.
 */
#include <gtest/gtest.h>

#include "library/player_entry.hpp"
#include "platform/log.hpp"

namespace chorvale::library {
namespace {

TEST(PlayerEntry, WithoutAnEntryNothingOpens) {
  platform::LogCapture log;
  catalogue::ScoreItem item;
  item.fileName = "Ave.musicxml";
  openPlayer(item, PlayerRoad::sitting);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"[library] no player to open Ave.musicxml in (sitting)"});
  EXPECT_EQ(playerRoadName(PlayerRoad::score), "score");
}

}  // namespace
}  // namespace chorvale::library
