#pragma once
// Callbacks that several parties subscribe to, each until its Subscription
// ends. Safe to subscribe, end and call from any thread; a callback that
// ends its own subscription while being called is fine.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/main_actor.hpp"

namespace chorvale::platform {

template <class... Args>
class CallbackList {
 public:
  CallbackList() : state_(std::make_shared<State>()) {}

  [[nodiscard]] Subscription add(std::function<void(Args...)> callback) {
    std::lock_guard lock(state_->mutex);
    auto id = ++state_->next;
    state_->entries.emplace_back(id, std::make_shared<std::function<void(Args...)>>(std::move(callback)));
    return Subscription([weak = std::weak_ptr<State>(state_), id] {
      auto s = weak.lock();
      if (!s) return;
      std::lock_guard l(s->mutex);
      std::erase_if(s->entries, [id](const auto& e) { return e.first == id; });
    });
  }

  void call(Args... args) const {
    std::vector<std::shared_ptr<std::function<void(Args...)>>> now;
    {
      std::lock_guard lock(state_->mutex);
      for (const auto& e : state_->entries) now.push_back(e.second);
    }
    for (const auto& f : now) (*f)(args...);
  }

  bool empty() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.empty();
  }

 private:
  struct State {
    std::mutex mutex;
    std::uint64_t next = 0;
    std::vector<std::pair<std::uint64_t, std::shared_ptr<std::function<void(Args...)>>>> entries;
  };
  std::shared_ptr<State> state_;
};

}  // namespace chorvale::platform
