/*
 * Registers the handler for the deferred preparation job, then sends cache removal and scheduling
 * to the background. It also keeps the orientation mask.
 */
#include "shell/app_delegate.hpp"

namespace chorvale::shell {

AppDelegate::AppDelegate(std::shared_ptr<platform::DeferredJobs> jobs,
                         std::shared_ptr<platform::BuildInformation> build, ModelPreparation preparation,
                         std::function<void(std::function<void()>)> runInBackground)
    : jobs_(std::move(jobs)),
      build_(std::move(build)),
      preparation_(std::move(preparation)),
      runInBackground_(std::move(runInBackground)) {}

bool AppDelegate::didFinishLaunching() {
  if (jobs_) {
    // The closure holds a copy of the handler, not this, so it does not depend on the delegate's
    // lifetime.
    jobs_->registerHandler(kPrepareNeuralEngineJob, [handle = preparation_.handleBackgroundTask](auto task) {
      if (handle)
        handle(std::move(task));
      else
        task->setCompleted(false);
    });
  }
  if (runInBackground_) {
    // Stale caches go first, before new preparation is scheduled, within one background job.
    runInBackground_([remove = preparation_.removeStaleCaches, schedule = preparation_.scheduleBackgroundPreparation] {
      if (remove) remove();
      if (schedule) schedule();
    });
  }
  return true;
}

void AppDelegate::lockOrientation(unsigned mask, unsigned rotateTo, bool withoutRotation) {
  // Stored before the call, so rotateWindow already sees the new mask.
  orientationMask_ = mask;
  if (rotateWindow) rotateWindow(rotateTo, withoutRotation);
}

}  // namespace chorvale::shell
