#include "par/progress.hpp"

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
  if (ProgressFn fn = callback_slot().load()) fn(kind, done, total);
}

}  // namespace kyv::progress
