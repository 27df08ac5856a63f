#pragma once
// Tasks: coroutines that run on an executor and hop between executors.
//
//   Task<int> count() { co_await resumeOn(worker); ...; co_return n; }
//   Task<void> refresh() { int n = co_await count(); co_await resumeOn(mainActor); show(n); }
//   detach(mainActor, refresh());
//
// A Task starts when it is awaited or detached and runs on whatever
// executor it was last resumed on. Executors must outlive the tasks that use
// them.

#include <atomic>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

#include "platform/main_actor.hpp"
#include "platform/threads.hpp"

namespace chorvale::platform {

// Thrown into a task whose wait was cancelled.
class TaskCancelled : public std::runtime_error {
 public:
  TaskCancelled() : std::runtime_error("The task was cancelled.") {}
};

template <class T = void>
class Task;

namespace task_detail {

struct FinalAwaiter {
  bool await_ready() const noexcept { return false; }
  template <class P>
  std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) const noexcept {
    auto next = h.promise().continuation;
    return next ? next : std::noop_coroutine();
  }
  void await_resume() const noexcept {}
};

struct PromiseBase {
  std::coroutine_handle<> continuation;
  std::exception_ptr error;
  std::suspend_always initial_suspend() const noexcept { return {}; }
  FinalAwaiter final_suspend() const noexcept { return {}; }
  void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  Task<T> get_return_object() noexcept;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
};

template <>
struct Promise<void> : PromiseBase {
  Task<void> get_return_object() noexcept;
  void return_void() const noexcept {}
};

// Logs what a detached task let escape; it has nobody else to tell.
void reportEscaped(std::exception_ptr error) noexcept;

}  // namespace task_detail

template <class T>
class [[nodiscard]] Task {
 public:
  using promise_type = task_detail::Promise<T>;
  using Handle = std::coroutine_handle<promise_type>;

  Task() = default;
  explicit Task(Handle h) : handle_(h) {}
  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~Task() {
    if (handle_) handle_.destroy();
  }

  auto operator co_await() && noexcept {
    struct Awaiter {
      Handle h;
      bool await_ready() const noexcept { return !h || h.done(); }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        h.promise().continuation = awaiting;
        return h;
      }
      T await_resume() {
        if (!h) throw std::logic_error("An empty task was awaited.");
        if (h.promise().error) std::rethrow_exception(h.promise().error);
        if constexpr (!std::is_void_v<T>) return std::move(*h.promise().value);
      }
    };
    return Awaiter{handle_};
  }

 private:
  Handle handle_;
};

namespace task_detail {

template <class T>
Task<T> Promise<T>::get_return_object() noexcept {
  return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() noexcept {
  return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}

struct Detached {
  struct promise_type {
    Detached get_return_object() const noexcept { return {}; }
    std::suspend_never initial_suspend() const noexcept { return {}; }
    std::suspend_never final_suspend() const noexcept { return {}; }
    void return_void() const noexcept {}
    void unhandled_exception() const noexcept { reportEscaped(std::current_exception()); }
  };
};

}  // namespace task_detail

// Continues the awaiting task on `executor` (always through a post, so the
// caller's current piece of work ends first).
inline auto resumeOn(Executor& executor) {
  struct Awaiter {
    Executor& executor;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) const {
      executor.post([h] { h.resume(); });
    }
    void await_resume() const noexcept {}
  };
  return Awaiter{executor};
}

// Starts `task` on `executor`; it owns itself until it ends. What it throws
// is logged.
inline void detach(Executor& executor, Task<void> task) {
  [](Executor& e, Task<void> t) -> task_detail::Detached {
    co_await resumeOn(e);
    co_await std::move(t);
  }(executor, std::move(task));
}

// The same for a task of an object's member: `owner` is kept alive until the
// task ends, so that it may be started from the object and outlive its last
// other owner.
inline void detach(Executor& executor, std::shared_ptr<const void> owner, Task<void> task) {
  [](Executor& e, std::shared_ptr<const void> keep, Task<void> t) -> task_detail::Detached {
    co_await resumeOn(e);
    co_await std::move(t);
    keep.reset();
  }(executor, std::move(owner), std::move(task));
}

// What a callback-style operation hands back to the task that awaits it:
// call it once, from any thread, with the value. Later calls do nothing.
// When every copy is dropped without a call, the task resumes with an error
// instead of waiting for ever.
template <class T>
class Resume {
 public:
  void operator()(T value) const { state_->finish(std::move(value), nullptr); }
  void fail(std::exception_ptr error) const { state_->finish(std::nullopt, error); }

  struct State {
    Executor& executor;
    std::coroutine_handle<> handle;
    std::mutex mutex;
    bool finished = false;
    std::optional<T> value;
    std::exception_ptr error;

    explicit State(Executor& e) : executor(e) {}
    void finish(std::optional<T> v, std::exception_ptr e) {
      {
        std::lock_guard lock(mutex);
        if (finished) return;
        finished = true;
        value = std::move(v);
        error = e;
      }
      auto h = handle;
      executor.post([h] { h.resume(); });
    }
  };

  struct Guard {
    std::shared_ptr<State> state;
    ~Guard() {
      state->finish(std::nullopt, std::make_exception_ptr(std::logic_error("An awaited operation never answered.")));
    }
  };

  explicit Resume(std::shared_ptr<Guard> guard) : guard_(std::move(guard)), state_(guard_->state.get()) {}

 private:
  std::shared_ptr<Guard> guard_;
  State* state_;
};

// Awaits an operation that answers through a callback: `start` is called
// at once with the Resume to call; the task then continues on `executor`
// with the value.
template <class T, class Start>
auto answerOf(Executor& executor, Start start) {
  struct Awaiter {
    Executor& executor;
    Start start;
    std::shared_ptr<typename Resume<T>::State> state;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h) {
      state = std::make_shared<typename Resume<T>::State>(executor);
      state->handle = h;
      auto guard = std::make_shared<typename Resume<T>::Guard>();
      guard->state = state;
      start(Resume<T>(std::move(guard)));
    }
    T await_resume() {
      if (state->error) std::rethrow_exception(state->error);
      return std::move(*state->value);
    }
  };
  return Awaiter{executor, std::move(start), nullptr};
}

// Waits `delay` on `executor`'s clock and continues there. A cancelled token
// ends the wait early with TaskCancelled.
inline auto sleepFor(Executor& executor, Seconds delay, std::optional<CancelToken> token = std::nullopt) {
  return answerOf<bool>(executor, [&executor, delay, token](Resume<bool> resume) {
    auto timer = executor.postAfter(delay, [resume] { resume(true); });
    if (token) {
      token->onCancel([resume, timer] {
        timer->cancel();
        resume.fail(std::make_exception_ptr(TaskCancelled()));
      });
    }
  });
}

}  // namespace chorvale::platform
