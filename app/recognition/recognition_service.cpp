/*
 * Runs device recognitions one at a time on a worker thread and hands the result back to the
 * blocked caller. recognize() and prepare() queue their work through run(); inside a job, plan()
 * has the engine configured for a memory budget, a core count and a mode before any page is split.
 * The engine reports back through two static callbacks, which find their object through the
 * context pointer. The last plan and the staff report have their own locks, and fastModels carries
 * flags and timings from one job to the next.
 */
#include "recognition/recognition_service.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <utility>

#include "platform/log.hpp"

namespace chorvale::recognition {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kMiB = 1048576;
constexpr std::uint64_t kKeptForTheApp = 629145600;  // 600 MiB
constexpr int kDpi = 300;
constexpr const char* kUnknownError = "Unknown recognition error.";
constexpr const char* kCacheOff = R"({"run_options":{"inference_seam":{"cache":""}}})";

std::string formatted(const char* format, auto... values) {
  char line[256];
  std::snprintf(line, sizeof line, format, values...);
  return line;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The byte count of an unsigned decimal MiB count ("+" allowed) other than
// 0; nothing when the text is not one or its bytes do not fit in 64 bits.
std::optional<std::uint64_t> budgetOfText(std::string_view text) {
  // from_chars takes no plus sign, so it is stripped here; the digit test then refuses a second
  // sign, spaces and an empty rest. "+512" yields 536870912 bytes.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t mib = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), mib);
  if (ec != std::errc() || end != text.data() + text.size() || mib == 0) return std::nullopt;
  if (mib > std::numeric_limits<std::uint64_t>::max() / kMiB) return std::nullopt;
  return mib * kMiB;
}

}  // namespace

// State of one split, which the engine hands back as the context of onSplitPage: what to do when a
// page starts, and the seconds of the finished pages.
struct DeviceRecognitionService::SplitPages {
  std::function<void(int page, int total)> starting;
  std::vector<double> seconds;
};

DeviceRecognitionService::DeviceRecognitionService(Environment environment) : environment_(std::move(environment)) {
  if (!environment_.engine) environment_.engine = linkedKyvEngine();
  if (!environment_.fastModels) environment_.fastModels = std::make_shared<FastModels>();
  if (!environment_.native) environment_.native = std::make_shared<NativeCollection>();
  environment_.engine->setProgressCallback(&DeviceRecognitionService::onEngineProgress, this);
  // Started last, so the worker finds the environment complete and the callback in place.
  worker_ = std::thread([this] { work(); });
}

DeviceRecognitionService::~DeviceRecognitionService() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
  }
  queueReady_.notify_all();
  // Joined without the lock, which the worker needs to take the remaining jobs; those still run
  // before the destructor goes on.
  worker_.join();
  // The engine must not call back into a service that is gone.
  environment_.engine->setProgressCallback(nullptr, nullptr);
}

void DeviceRecognitionService::work() {
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock lock(queueMutex_);
      queueReady_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, and every queued job has run
      next = std::move(jobs_.front());
      jobs_.pop_front();
    }
    next();
  }
}

// Queues the job and blocks until the worker has run it; what the job throws is rethrown here. It
// must not be called from within a job: the worker would wait for itself.
std::string DeviceRecognitionService::run(std::function<std::string()> job) {
  // The answer crosses to the caller under a lock, and the queue keeps no
  // reference to a thrown error once it has handed it over.
  struct Answer {
    std::mutex mutex;
    std::condition_variable ready;
    bool done = false;
    std::string text;
    std::exception_ptr error;
  };
  // Shared by the caller and the queued job, so it outlives whichever lets go first: the worker
  // still notifies after the caller may have woken.
  auto answer = std::make_shared<Answer>();
  {
    std::lock_guard lock(queueMutex_);
    jobs_.push_back([job = std::move(job), answer] {
      std::string text;
      std::exception_ptr error;
      try {
        text = job();
      } catch (...) {
        error = std::current_exception();
      }
      {
        std::lock_guard lock(answer->mutex);
        answer->text = std::move(text);
        answer->error = std::move(error);
        answer->done = true;
      }
      answer->ready.notify_all();
    });
  }
  queueReady_.notify_one();
  std::unique_lock lock(answer->mutex);
  answer->ready.wait(lock, [&] { return answer->done; });
  if (answer->error) std::rethrow_exception(std::exchange(answer->error, nullptr));
  return std::move(answer->text);
}

std::optional<EnginePlan> DeviceRecognitionService::lastPlan() const {
  std::lock_guard lock(planMutex_);
  return lastPlan_;
}

fs::path DeviceRecognitionService::modelsFolder() const {
  if (!environment_.resourceFolder) throw RecognitionError::modelsMissing();
  auto models = *environment_.resourceFolder / "KYVModels";
  std::error_code ec;
  if (!fs::is_directory(models, ec)) throw RecognitionError::modelsMissing();
  return models;
}

CollectionFiling DeviceRecognitionService::recognize(const RecognitionRequest& request) {
  auto models = modelsFolder();
  int pageCount = 1;
  if (!request.picture) {
    auto document = environment_.pdf ? environment_.pdf->open(request.source) : nullptr;
    pageCount = document ? document->pageCount() : 0;
  }
  std::string manifest;
  try {
    // The references stay valid because run() returns after the job has ended.
    manifest = run([this, &request, &models, pageCount] { return job(request, models, pageCount); });
  } catch (const RecognitionError& e) {
    // The split's answer when no page held music: filed as nothing found,
    // so the piece shows the catalogue's own words for it.
    constexpr std::string_view kNoMusic = "no page yielded music";
    std::string_view text = e.what();
    if (e.kind() == RecognitionError::Case::native && text.size() >= kNoMusic.size() &&
        text.substr(text.size() - kNoMusic.size()) == kNoMusic)
      return CollectionFiling{};
    throw;
  }
  return environment_.native->collectionView(manifest);
}

std::vector<std::string> DeviceRecognitionService::renderPages(const fs::path& pdf, const fs::path& folder) {
  return environment_.renderCloudPages ? environment_.renderCloudPages(pdf, folder) : std::vector<std::string>{};
}

std::uint64_t DeviceRecognitionService::memoryBudget(const platform::PlatformFacts& facts) {
  // A usable override is taken as it is, with nothing held back for the app; text that does not
  // parse falls through to the measured memory.
  if (auto text = facts.environment("CHORVALE_KYV_BUDGET_MB"))
    if (auto bytes = budgetOfText(*text)) return *bytes;
  std::uint64_t amount = facts.availableMemoryBytes();
  // When the reading is 0, a quarter of the physical memory is assumed: 8 GiB gives 2048 MiB, and
  // less the 600 kept makes 1448 MiB. An amount below 600 MiB yields 0, since the unsigned
  // subtraction would wrap.
  if (amount < 1) amount = facts.physicalMemoryBytes() / 4;
  return amount < kKeptForTheApp ? 0 : amount - kKeptForTheApp;
}

// Returns 0 for the CPU or 2 for the accelerated path. A stored choice decides first; automatic
// compares estimated times for the pages still to read.
int DeviceRecognitionService::modeChoice(int pages) const {
  const auto& models = *environment_.fastModels;
  if (!models.acceleratedPath()) return 0;
  switch (models.storedMode()) {
    case FastModels::Mode::cpu:
      return 0;
    case FastModels::Mode::neuralEngine:
      return 2;
    case FastModels::Mode::automatic:
      break;
  }
  auto last = lastPlan();
  std::optional<int> units;
  if (last && !last->coreML) units = last->decodeUnits;
  double n = pages;
  double cpu = models.cpuSecondsPerPage(units);
  double neural = models.neuralSecondsPerPage();
  double overhead = FastModels::preparationOverhead(models.preparedStatus());
  // The accelerated path must earn back its preparation. With, say, 30 s of overhead and 5 s
  // against 8 s a page, 10 pages tie at 80 and stay on the CPU; 11 take 85 against 88 and give 2.
  return overhead + neural * n < cpu * n ? 2 : 0;
}

void DeviceRecognitionService::installRunOptions() {
  if (runOptionsInstalled_) return;
  // Set before the call, so a refusal is logged once and not tried again by later plans.
  runOptionsInstalled_ = true;
  if (environment_.facts->environment("KYV_COREML"))
    platform::log("[kyv] KYV_COREML is set in the environment and ignored");
  int rc = environment_.engine->setRunOptions(kCacheOff);
  // Every refusal is told, 4 and 5 too: a cache left on must not look like success.
  if (rc != 0) platform::log(formatted("[kyv] set_run_options(cache off) returned %d — continuing", rc));
}

EnginePlan DeviceRecognitionService::measure(int mode) {
  int cores = std::max(environment_.facts->activeProcessorCount() - 2, 1);
  std::uint64_t budget = memoryBudget(*environment_.facts);
  chorvale_kyv_lane_plan out{};
  int rc = environment_.engine->configure(budget, cores, mode, out);
  std::uint64_t floor = environment_.engine->minBudgetBytes();
  if (rc != 0) {
    platform::log(formatted("[kyv] budget %" PRIu64 " MB is below the %" PRIu64 " MB floor — recognition unavailable",
                            budget / kMiB, floor / kMiB));
  } else {
    platform::log(formatted("[kyv] budget %" PRIu64 " MB of %d cores -> %d thread(s), segnet %d x batch %d, decode %d, "
                            "coreml=%s",
                            budget / kMiB, cores, out.threads, out.segnet_lanes, out.segnet_batch, out.decode_units,
                            out.accelerated != 0 ? "yes" : "no"));
  }
  EnginePlan plan;
  plan.fits = rc == 0;
  plan.threads = out.threads;
  plan.segnetLanes = out.segnet_lanes;
  plan.decodeUnits = out.decode_units;
  plan.segnetBatch = out.segnet_batch;
  plan.coreML = out.accelerated != 0;
  plan.mode = mode;
  plan.budget = budget;
  plan.floor = floor;
  return plan;
}

// Reuses the last plan when it fits and has the same mode; otherwise measures. The engine calls
// lie between the two locked blocks, so lastPlan() does not wait for them.
EnginePlan DeviceRecognitionService::plan(int mode) {
  {
    std::lock_guard lock(planMutex_);
    if (lastPlan_ && lastPlan_->fits && lastPlan_->mode == mode) return *lastPlan_;
  }
  installRunOptions();
  auto p = measure(mode);
  if (!p.fits) {
    platform::log("[kyv] the plan did not fit; measuring again with the old sessions released");
    p = measure(mode);
  }
  std::lock_guard lock(planMutex_);
  // A change between accelerated and CPU plans makes the loaded models count as gone, and so does
  // a first plan that is accelerated. A plan that did not fit is stored too, but the test at the
  // top will not reuse it.
  if (lastPlan_ ? lastPlan_->coreML != p.coreML : p.coreML) environment_.fastModels->setModelsLive(false);
  lastPlan_ = p;
  return p;
}

void DeviceRecognitionService::setStaffReport(std::function<void(int, int)> report) {
  std::lock_guard lock(staffLock_);
  staffReport_ = std::move(report);
}

void DeviceRecognitionService::onEngineProgress(int kind, int done, int total, void* context) {
  if (kind != 4 || !context) return;
  auto* service = static_cast<DeviceRecognitionService*>(context);
  std::function<void(int, int)> report;
  {
    // The report is copied under the lock and called without it, so setStaffReport() can be called
    // meanwhile, even from the report itself.
    std::lock_guard lock(service->staffLock_);
    report = service->staffReport_;
  }
  if (report) report(done, total);
}

void DeviceRecognitionService::onSplitPage(int page, int total, void* context, double seconds) {
  if (!context) return;
  auto* split = static_cast<SplitPages*>(context);
  // A negative duration marks a page that starts; zero or more is the time a finished page took.
  if (seconds < 0) {
    if (split->starting) split->starting(page, total);
    return;
  }
  split->seconds.push_back(seconds);
  platform::log(formatted("[kyv] collection page %d took %.2fs", page, seconds));
}

// Runs on the worker: choose a mode, get a plan, render and load side by side, split, then record
// the timings, which a failed split never reaches.
std::string DeviceRecognitionService::job(const RecognitionRequest& request, const fs::path& models, int pageCount) {
  auto& engine = *environment_.engine;
  auto fastModels = environment_.fastModels;
  int left = pageCount;
  // Checkpointed pages do not count in the choice of mode: 10 pages with 7 done leave 3. The
  // maximum guards against more checkpoints than pages.
  if (pageCount > 0) left = std::max(pageCount - engine.checkpointedPages(request.work, pageCount), 0);

  int mode = modeChoice(left);
  auto p = plan(mode);
  if (!p.fits && mode != 0) p = plan(0);
  if (!p.fits) throw RecognitionError::notEnoughMemory(p.budget, p.floor);

  fs::create_directories(request.work);

  // The accelerated sessions load while the pages render; the split waits for them.
  std::thread load;
  if (p.coreML && !fastModels->modelsLive()) {
    // The thread holds its own references to the engine and fastModels and a copy of the path. A
    // failed load is logged and the split goes ahead.
    load = std::thread([engine = environment_.engine, fastModels, models] {
      auto start = std::chrono::steady_clock::now();
      std::optional<std::string> message;
      if (engine->prepare(models, message)) {
        fastModels->setModelsLive(true);
        platform::log(formatted("[kyv] Neural Engine loaded beside the render in %.1fs", secondsSince(start)));
      } else {
        platform::log("[kyv] Neural Engine load beside the render failed: " + message.value_or(kUnknownError));
      }
    });
  }
  std::vector<fs::path> pages;
  try {
    if (environment_.renderPages) pages = environment_.renderPages(request);
  } catch (...) {
    // The queue runs one job at a time: the load must end before the next job starts.
    if (load.joinable()) load.join();
    throw;
  }
  if (load.joinable()) load.join();

  SplitPages split;
  auto progress = request.progress;
  // A page start first sends a zero staff count, then replaces the staff report with one bound to
  // this page, because the engine's staff reports carry no page number.
  split.starting = [this, progress](int page, int total) {
    if (progress) progress({RecognitionUpdate::Progress{page, total, 0, 0}});
    setStaffReport([progress, page, total](int staff, int staffs) {
      if (progress) progress({RecognitionUpdate::Progress{page, total, staff, staffs}});
    });
  };
  std::optional<std::string> message;
  std::optional<std::string> manifest;
  try {
    manifest = engine.splitCollection(pages, models, request.work, request.out, request.fileName, kDpi,
                                      &DeviceRecognitionService::onSplitPage, &split, message);
  } catch (...) {
    // The report must go on this path too, or a later engine call could reach this request's
    // progress function.
    setStaffReport(nullptr);
    throw;
  }
  setStaffReport(nullptr);
  if (!manifest) throw RecognitionError::native(message.value_or(kUnknownError));
  if (p.coreML) {
    // After a successful accelerated split the models count as loaded even if the load beside the
    // render failed.
    fastModels->setModelsLive(true);
    fastModels->markPrepared();
  }
  fastModels->recordTimings(p.coreML, p.decodeUnits, split.seconds);
  return *manifest;
}

void DeviceRecognitionService::prepare(bool keepLoaded, const std::function<void()>& started) {
  // Checked on the caller's thread, so missing models are reported without waiting for the queue.
  auto models = modelsFolder();
  run([this, keepLoaded, &started, &models]() -> std::string {
    if (started) started();
    auto& fastModels = *environment_.fastModels;
    // Without an accelerator no plan is asked for: the engine could answer
    // "accelerated" while its sessions run on the CPU.
    if (!fastModels.acceleratedPath()) throw RecognitionError::fastModelsUnavailable();
    auto p = plan(2);
    if (!p.fits) throw RecognitionError::notEnoughMemory(p.budget, p.floor);
    if (!p.coreML) throw RecognitionError::fastModelsUnavailable();
    if (!fastModels.modelsLive()) {
      auto start = std::chrono::steady_clock::now();
      std::optional<std::string> message;
      if (!environment_.engine->prepare(models, message))
        throw RecognitionError::native(message.value_or(kUnknownError));
      platform::log(formatted("[kyv] Neural Engine prepared in %.1fs", secondsSince(start)));
      fastModels.setModelsLive(true);
    }
    fastModels.markPrepared();
    // Going back to mode 0 configures the engine anew and, through plan(), clears the live flag
    // when the new plan is not accelerated.
    if (!keepLoaded) plan(0);
    return {};
  });
}

}  // namespace chorvale::recognition
