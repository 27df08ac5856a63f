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
  // Each turn waits for what comes (a stream ready to read, a message) and
  // handles it at once, as the program's loop does: sleeping between turns
  // let a large file served to a page come 8 KiB every few milliseconds.
  // A beat wakes the turn so that `done` is asked again.
  guint beat = g_timeout_add(
      2, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  bool held = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) {
      held = false;
      break;
    }
    g_main_context_iteration(nullptr, TRUE);
  }
  g_source_remove(beat);
  return held;
}

}  // namespace chorvale::testing
