#pragma once
// Turning GLib's default main context in a test, as the program's main loop
// would.

#include <glib.h>

#include <chrono>
#include <thread>

namespace chorvale::testing {

// Turns the default main context until `done` holds or `seconds` pass;
// whether `done` came to hold.
template <class F>
bool spinUntil(F done, double seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace chorvale::testing
