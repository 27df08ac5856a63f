#pragma once
// The engine the user wants recognition to use, whether the models are
// ready for the accelerated path, how fast a page reads on each engine, and
// the runs that prepare the accelerated models ahead of time.
//
// Linux has no accelerator for the engine's models yet: with
// `acceleratedPath` false (the application's setting) the readiness is
// always `notPrepared`, the device estimate is the CPU's in every mode, a
// preparation fails with `fastModelsUnavailable` and no background
// preparation is asked for. The stored mode stays as the user chose it.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/callback_list.hpp"
#include "platform/deferred_jobs.hpp"
#include "platform/main_actor.hpp"
#include "platform/settings_store.hpp"
#include "recognition/fast_models_enums.hpp"

namespace chorvale::recognition {

class FastModels {
 public:
  using Mode = ModelsMode;
  enum class Readiness { loaded, prepared, stale, notPrepared };

  // What the Settings screen shows of the preparation.
  struct State {
    enum class Case { preparing, failed, notPrepared, ready };
    Case kind = Case::notPrepared;
    // preparing: absent while the request waits for the recognition queue.
    std::optional<std::chrono::system_clock::time_point> since;
    double expected = 0;  // preparing: seconds
    std::string message;  // failed

    static State preparing(std::optional<std::chrono::system_clock::time_point> since, double expected);
    static State failed(std::string message);
    static State notPrepared() { return {}; }
    static State ready();
    bool operator==(const State& other) const;
  };

  static constexpr const char* kBackgroundTaskIdentifier = "chorvale.prepare-neural-engine";
  static constexpr const char* kKeyFileName = "coreml-keys.txt";
  static constexpr const char* kNotSaved = "The prepared models were not saved. Try again.";

  struct Environment {
    std::shared_ptr<platform::SettingsStore> settings;  // nothing is stored when empty
    // The application's resource folder, which holds "KYVModels".
    std::optional<std::filesystem::path> resourceFolder;
    // Where the accelerated path keeps its compiled models; none on Linux.
    std::optional<std::filesystem::path> cacheFolder;
    std::string installPath;  // the application's install folder
    int activeProcessors = 1;
    bool acceleratedPath = false;
    // The build updates itself (the information list's "ChorvaleDirect" is "YES").
    bool directDistribution = false;
    std::shared_ptr<platform::DeferredJobs> jobs;
    std::shared_ptr<platform::Executor> mainActor;
    // Runs a blocking job off the main actor; a thread of its own when empty.
    std::function<void(std::function<void()>)> background;
    // The device job's preparation entry: blocking, throws its errors.
    std::function<void(bool keepLoaded, std::function<void()> started)> prepareModels;
    std::function<std::chrono::system_clock::time_point()> now;  // the system clock when empty
  };

  // Completes one background task exactly once, whichever of expiration
  // and the end of the preparation comes first.
  class BackgroundCompletion {
   public:
    explicit BackgroundCompletion(std::shared_ptr<platform::DeferredTask> task) : task_(std::move(task)) {}
    void finish(bool success);

   private:
    std::shared_ptr<platform::DeferredTask> task_;
    std::mutex mutex_;
    bool finished_ = false;
  };

  // Nothing stored, nothing prepared: the defaults of a new machine.
  FastModels() : FastModels(Environment{}) {}
  explicit FastModels(Environment environment);
  virtual ~FastModels() = default;
  FastModels(const FastModels&) = delete;
  FastModels& operator=(const FastModels&) = delete;

  // Any thread.
  virtual Mode storedMode() const;
  virtual Readiness preparedStatus() const;
  // `units` absent: the decode units of the last CPU run.
  virtual double cpuSecondsPerPage(std::optional<int> units = std::nullopt) const;
  virtual double cpuScale() const;
  virtual double neuralSecondsPerPage() const;
  static double preparationOverhead(Readiness readiness);
  // The catalogue's estimate of a reading of `pages` pages on this machine.
  double deviceSeconds(std::int64_t pages) const;
  bool acceleratedPath() const { return environment_.acceleratedPath; }
  // The Settings screen's version line shows the self-updater's version then.
  bool directDistribution() const { return environment_.directDistribution; }
  // Sets the environment's preparation entry; before any preparation runs.
  void setPreparationEntry(std::function<void(bool keepLoaded, std::function<void()> started)> entry) {
    environment_.prepareModels = std::move(entry);
  }

  std::optional<std::filesystem::path> cacheDirectory() const { return environment_.cacheFolder; }
  // Read once.
  const std::set<std::string>& expectedKeys() const;
  bool cacheHoldsExpectedKeys() const;
  void markPrepared();
  void recordTimings(bool neural, int units, std::vector<double> pageSeconds);

  // Whether the accelerated sessions are loaded in this process; written by
  // the device job, read anywhere.
  bool modelsLive() const { return modelsLive_.load(); }
  void setModelsLive(bool live) { modelsLive_.store(live); }

  // Any thread.
  void removeStaleCaches();
  void scheduleBackgroundPreparation();
  void handleBackgroundTask(std::shared_ptr<platform::DeferredTask> task);
  void logCacheMismatch() const;

  // Main actor.
  Mode mode() const { return mode_; }
  const State& state() const { return state_; }
  void setState(State state);
  void setMode(Mode mode);
  void refreshState();
  void prepare();
  [[nodiscard]] platform::Subscription onChange(std::function<void()> f) { return changed_.add(std::move(f)); }

  // One key per line, split on every line break; nothing trimmed.
  static std::set<std::string> keysOfText(std::string_view text);

 private:
  std::optional<double> stored(std::string_view key) const;
  void blend(const std::string& key, double fallback, double sample);
  std::optional<std::vector<std::string>> cacheEntries() const;
  void inBackground(std::function<void()> job) const;
  std::chrono::system_clock::time_point now() const;

  Environment environment_;
  std::atomic<bool> modelsLive_{false};
  mutable std::once_flag keysOnce_;
  mutable std::set<std::string> keys_;
  Mode mode_ = Mode::automatic;
  State state_;
  platform::CallbackList<> changed_;
};

}  // namespace chorvale::recognition
