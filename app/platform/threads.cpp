/*
 * Keeps one thread's id for later comparison, and gives copies of a token one shared flag and
 * callback list behind a mutex.
 */
#include "platform/threads.hpp"

#include <thread>

namespace chorvale::platform {
namespace {

std::atomic<std::thread::id> mainThread{};

}  // namespace

void markMainThread() { mainThread = std::this_thread::get_id(); }

bool isMainThread() { return mainThread.load() == std::this_thread::get_id(); }

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const {
  std::vector<std::function<void()>> run;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->cancelled) return;
    state_->cancelled = true;
    run.swap(state_->callbacks);
  }
  // The lock is released by now, so a callback may call cancel or onCancel on the same token
  // without deadlocking.
  for (auto& f : run) f();
}

bool CancelToken::isCancelled() const { return state_->cancelled; }

void CancelToken::onCancel(std::function<void()> callback) const {
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->cancelled) {
      state_->callbacks.push_back(std::move(callback));
      return;
    }
  }
  callback();
}

}  // namespace chorvale::platform
