#pragma once
// The main thread, on which the interface and the stores run, and the
// cancellation of work that runs off it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace chorvale::platform {

// Called once by the program's entry point; until then no thread counts as
// the main thread.
void markMainThread();
bool isMainThread();

// A cancellation flag shared between the one who asks and the work, with
// callbacks run once when it is cancelled (at once when added afterwards).
class CancelToken {
 public:
  CancelToken();
  void cancel() const;
  bool isCancelled() const;
  // The callback runs on the thread that cancels; keep it short.
  void onCancel(std::function<void()> callback) const;

 private:
  struct State {
    std::mutex mutex;
    std::atomic<bool> cancelled{false};
    std::vector<std::function<void()>> callbacks;
  };
  std::shared_ptr<State> state_;
};

}  // namespace chorvale::platform
