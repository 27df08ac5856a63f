#pragma once
// Deferred jobs: work that waits until the machine allows it (on external
// power, say), runs once, can be cancelled while it waits, and is told when
// its time runs out.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace chorvale::platform {

struct DeferredJobRequest {
  std::string identifier;
  bool requiresExternalPower = false;
  bool requiresNetwork = false;
  std::optional<std::chrono::system_clock::time_point> earliestBegin;
};

// One launched job, handed to the handler registered for its identifier.
class DeferredTask {
 public:
  virtual ~DeferredTask() = default;
  virtual const std::string& identifier() const = 0;
  // The handler to call when the job must stop (the machine went off power,
  // or the runner is shutting down); it should end the work and complete the
  // task. Called at most once, and never after completion.
  virtual void setExpirationHandler(std::function<void()> handler) = 0;
  // Only the first completion counts.
  virtual void setCompleted(bool success) = 0;
  // The first completion's success, or nothing while it runs.
  virtual std::optional<bool> completion() const = 0;
};

class DeferredJobError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class DeferredJobs {
 public:
  using Handler = std::function<void(std::shared_ptr<DeferredTask>)>;
  virtual ~DeferredJobs() = default;

  // The handler of an identifier, called on the runner's own thread; false
  // when the identifier has one already.
  virtual bool registerHandler(std::string identifier, Handler handler) = 0;
  // Queues the job, replacing a waiting one of the same identifier. Throws
  // DeferredJobError when no handler is registered for it.
  virtual void submit(DeferredJobRequest request) = 0;
  // Drops a waiting job of the identifier; one already running goes on.
  virtual void cancel(std::string_view identifier) = 0;
};

}  // namespace chorvale::platform
