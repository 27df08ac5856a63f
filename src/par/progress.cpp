#include "par/progress.hpp"

#include <mutex>

namespace kyv::progress {

std::atomic<ProgressFn>& callback_slot() {
  static std::atomic<ProgressFn> slot{nullptr};
  return slot;
}

bool& muted_slot() {
  thread_local bool muted = false;
  return muted;
}

void report(int kind, int done, int total) {
  if (muted_slot()) return;
  ProgressFn fn = callback_slot().load();
  if (fn == nullptr) return;
  // Lanes report from several threads: the callback is never entered twice at once.
  static std::mutex calling;
  std::lock_guard lock(calling);
  fn(kind, done, total);
}

}  // namespace kyv::progress
