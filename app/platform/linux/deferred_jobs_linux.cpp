/*
 * Runs submitted jobs on one background thread, woken by a submission, a recheck, destruction or
 * the interval. A pass of `run` moves jobs whose conditions hold from `waiting_` to `running_`,
 * drops completed tasks and picks out those that lost their power, then calls expirations and
 * handlers with the lock released. A handler must be registered before its job is submitted.
 * `mutex_` guards the runner's maps and flags, while a task guards its own completion and
 * expiration state.
 */
#include "platform/linux/deferred_jobs_linux.hpp"

#include <fstream>
#include <system_error>

namespace chorvale::platform {

bool onExternalPower(const std::filesystem::path& powerSupplies) {
  std::error_code ec;
  bool battery = false;
  // A folder that cannot be opened gives an empty loop, so no battery is seen and the answer is
  // true.
  for (const auto& entry : std::filesystem::directory_iterator(powerSupplies, ec)) {
    std::string type, online;
    std::ifstream(entry.path() / "type") >> type;
    if (type == "Mains" || type == "USB") {
      std::ifstream(entry.path() / "online") >> online;
      if (online == "1") return true;
    } else if (type == "Battery") {
      battery = true;
    }
  }
  return !battery;
}

class ThreadDeferredJobs::Task : public DeferredTask {
 public:
  Task(std::string identifier, bool needsPower) : identifier_(std::move(identifier)), needsPower_(needsPower) {}

  const std::string& identifier() const override { return identifier_; }
  bool needsPower() const { return needsPower_; }

  void setExpirationHandler(std::function<void()> handler) override {
    std::lock_guard lock(mutex_);
    expiration_ = std::move(handler);
  }

  void setCompleted(bool success) override {
    std::lock_guard lock(mutex_);
    // The first result stands; later calls change nothing.
    if (!completion_) completion_ = success;
  }

  std::optional<bool> completion() const override {
    std::lock_guard lock(mutex_);
    return completion_;
  }

  // Calls the expiration handler once, unless the task has completed.
  void expire() {
    std::function<void()> handler;
    {
      std::lock_guard lock(mutex_);
      if (completion_ || expired_) return;
      expired_ = true;
      // Moved out so that the call happens without the lock: the handler may then call
      // `setCompleted` on this same task without deadlocking.
      handler = std::move(expiration_);
    }
    if (handler) handler();
  }

 private:
  std::string identifier_;
  bool needsPower_;
  mutable std::mutex mutex_;
  std::function<void()> expiration_;
  std::optional<bool> completion_;
  bool expired_ = false;
};

ThreadDeferredJobs::ThreadDeferredJobs()
    : ThreadDeferredJobs([] { return onExternalPower(); }, std::chrono::seconds(60)) {}

ThreadDeferredJobs::ThreadDeferredJobs(PowerProbe onPower, std::chrono::milliseconds checkInterval)
    : onPower_(std::move(onPower)), interval_(checkInterval) {
  // Started in the body, when the members `run` uses have been initialised.
  thread_ = std::thread([this] { run(); });
}

ThreadDeferredJobs::~ThreadDeferredJobs() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

bool ThreadDeferredJobs::registerHandler(std::string identifier, Handler handler) {
  std::lock_guard lock(mutex_);
  return handlers_.emplace(std::move(identifier), std::move(handler)).second;
}

void ThreadDeferredJobs::submit(DeferredJobRequest request) {
  {
    std::lock_guard lock(mutex_);
    if (!handlers_.count(request.identifier)) {
      throw DeferredJobError("No handler is registered for the deferred job " + request.identifier + ".");
    }
    auto id = request.identifier;
    // A second request under the same identifier replaces the one still waiting. The key is a
    // separate copy because the request itself is moved in this call.
    waiting_.insert_or_assign(std::move(id), std::move(request));
    recheck_ = true;
  }
  wake_.notify_all();
}

void ThreadDeferredJobs::cancel(std::string_view identifier) {
  std::lock_guard lock(mutex_);
  auto it = waiting_.find(identifier);
  // Only a waiting job is removed; one already started keeps running.
  if (it != waiting_.end()) waiting_.erase(it);
}

void ThreadDeferredJobs::recheck() {
  {
    std::lock_guard lock(mutex_);
    recheck_ = true;
  }
  wake_.notify_all();
}

void ThreadDeferredJobs::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A timeout falls through to the same checks, which is how a change of power or a reached
    // start time is noticed.
    wake_.wait_for(lock, interval_, [this] { return stopping_ || recheck_; });
    // Cleared before the pass, so a submission made while handlers run sets it again and the next
    // wait returns at once.
    recheck_ = false;
    if (stopping_) {
      auto running = std::move(running_);
      lock.unlock();
      for (auto& t : running) t->expire();
      return;
    }
    // The probe is called with the lock held, so it must not call back into this object.
    const bool power = onPower_();
    const auto now = std::chrono::system_clock::now();
    // Handlers and expirations run without the lock, so that they may submit.
    std::vector<std::pair<Handler, std::shared_ptr<Task>>> launch;
    for (auto it = waiting_.begin(); it != waiting_.end();) {
      const auto& r = it->second;
      if ((r.requiresExternalPower && !power) || (r.earliestBegin && *r.earliestBegin > now)) {
        ++it;
        continue;
      }
      auto task = std::make_shared<Task>(r.identifier, r.requiresExternalPower);
      // The lookup cannot fail: `submit` insists on a handler, and handlers are never removed.
      launch.emplace_back(handlers_.at(r.identifier), task);
      running_.push_back(task);
      it = waiting_.erase(it);
    }
    std::vector<std::shared_ptr<Task>> expire;
    for (auto it = running_.begin(); it != running_.end();) {
      if ((*it)->completion()) {
        it = running_.erase(it);
      } else if ((*it)->needsPower() && !power) {
        expire.push_back(*it);
        it = running_.erase(it);
      } else {
        ++it;
      }
    }
    lock.unlock();
    for (auto& t : expire) t->expire();
    // Handlers run on this thread, one after another, so a long one holds up later checks and the
    // destructor's join.
    for (auto& [handler, task] : launch) handler(task);
    lock.lock();
  }
}

}  // namespace chorvale::platform
