#pragma once
// The launch steps of the application and the orientations it allows.

#include <functional>
#include <memory>

#include "platform/build_information.hpp"
#include "platform/deferred_jobs.hpp"
#include "recognition/fast_models.hpp"

namespace chorvale::shell {

inline constexpr const char* kPrepareNeuralEngineJob = recognition::FastModels::kBackgroundTaskIdentifier;

// What launch starts of the model preparation (the engine choice's). Each
// that is missing does nothing (a task handed over is completed without
// success, so that the runner is not kept waiting).
struct ModelPreparation {
  std::function<void(std::shared_ptr<platform::DeferredTask>)> handleBackgroundTask;
  std::function<void()> removeStaleCaches;
  std::function<void()> scheduleBackgroundPreparation;
};

class AppDelegate {
 public:
  // Portrait only, the platform's mask value 2.
  static constexpr unsigned kPortrait = 2;

  // `runInBackground` runs a job off the main thread, at utility priority.
  AppDelegate(std::shared_ptr<platform::DeferredJobs> jobs, std::shared_ptr<platform::BuildInformation> build,
              ModelPreparation preparation, std::function<void(std::function<void()>)> runInBackground);

  // The launch steps; always true. Remote notifications have no
  // counterpart here, so an enabled sync registers for nothing.
  bool didFinishLaunching();

  unsigned supportedInterfaceOrientations() const { return orientationMask_; }
  // Stores the mask; window scenes and their rotation have no counterpart
  // on the desktop, so `rotateWindow` (when given) is only told.
  void lockOrientation(unsigned mask, unsigned rotateTo, bool withoutRotation);
  std::function<void(unsigned rotateTo, bool withoutRotation)> rotateWindow;

 private:
  std::shared_ptr<platform::DeferredJobs> jobs_;
  std::shared_ptr<platform::BuildInformation> build_;
  ModelPreparation preparation_;
  std::function<void(std::function<void()>)> runInBackground_;
  unsigned orientationMask_ = kPortrait;
};

}  // namespace chorvale::shell
