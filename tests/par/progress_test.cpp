/*
 * Checks that one callback slot serves all threads while muting stays with the thread that set it;
 * g_kinds needs no lock, because each thread is joined before the next report is made.
 */
#include "par/progress.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

std::vector<int> g_kinds;
void record(int kind, int, int) { g_kinds.push_back(kind); }

TEST(Progress, ReportsReachTheSlotUnlessTheThreadIsMuted) {
  kyv::progress::report(1, 1, 1);  // no callback: nothing happens
  kyv::progress::callback_slot().store(&record);
  kyv::progress::report(1, 1, 1);
  std::thread muted([] {
    kyv::progress::muted_slot() = true;
    kyv::progress::report(2, 1, 1);
  });
  muted.join();
  std::thread fresh([] { kyv::progress::report(3, 1, 1); });  // a new thread starts unmuted
  fresh.join();
  kyv::progress::callback_slot().store(nullptr);
  kyv::progress::report(5, 1, 1);
  EXPECT_EQ(g_kinds, (std::vector<int>{1, 3}));
}

}  // namespace
