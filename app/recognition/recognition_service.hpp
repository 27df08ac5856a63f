#pragma once
// What the catalogue asks of recognition on the device: the service that
// reads a piece through the engine (the engine's collection view and plate
// writer are in native_collection.hpp). Where none is given, the stand-in
// below answers: every read fails with the models missing.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "recognition/collection_filing.hpp"
#include "platform/pdf_service.hpp"
#include "platform/platform_facts.hpp"
#include "recognition/fast_models.hpp"
#include "recognition/kyv_engine.hpp"
#include "recognition/native_collection.hpp"
#include "recognition/recognition_run.hpp"

namespace chorvale::recognition {

struct RecognitionRequest {
  std::filesystem::path source;
  bool picture = false;  // a picture is one page; otherwise a PDF
  std::filesystem::path work, out;
  std::string fileName;
  std::function<void(const RecognitionUpdate&)> progress;  // any thread
};

// Blocking; callers run it off the main actor.
class RecognitionService {
 public:
  virtual ~RecognitionService() = default;
  // Throws RecognitionError or the collection view's failure.
  virtual CollectionFiling recognize(const RecognitionRequest& request) = 0;
  // Renders every page as "page-%03d.png" into the folder; the picture
  // names. Throws RecognitionError.
  virtual std::vector<std::string> renderPages(const std::filesystem::path& pdf,
                                               const std::filesystem::path& folder) = 0;
};

class UnavailableRecognitionService : public RecognitionService {
 public:
  CollectionFiling recognize(const RecognitionRequest&) override { throw RecognitionError::modelsMissing(); }
  std::vector<std::string> renderPages(const std::filesystem::path&, const std::filesystem::path&) override {
    throw RecognitionError::modelsMissing();
  }
};

// The application's copy of one engine plan.
struct EnginePlan {
  bool fits = false;
  int threads = 0, segnetLanes = 0, decodeUnits = 0, segnetBatch = 0;
  bool coreML = false;    // the models run on the accelerated path
  std::int32_t mode = 0;  // asked for: 0 the CPU, 2 the accelerated path
  std::uint64_t budget = 0, floor = 0;
  bool operator==(const EnginePlan&) const = default;
};

// Reads pieces on this machine through the engine, one at a time on its own
// recognition queue (one worker thread), which also runs every explicit
// preparation of the accelerated models. The application makes one and
// never destroys it: the engine keeps its progress registration with the
// service as context for the life of the process. A service that does go
// (in tests) ends that registration first.
class DeviceRecognitionService : public RecognitionService {
 public:
  // The device job's page renderer: renders the request's source (a PDF's
  // pages, or the one picture) into its work folder and gives the page
  // pictures in order; throws RecognitionError or the file system's error.
  using PageRenderer = std::function<std::vector<std::filesystem::path>(const RecognitionRequest&)>;
  // The renderer of a cloud read (every page of a PDF into a folder).
  using CloudPageRenderer =
      std::function<std::vector<std::string>(const std::filesystem::path& pdf, const std::filesystem::path& folder)>;

  struct Environment {
    std::shared_ptr<KyvEngine> engine;                    // the linked engine when empty
    std::shared_ptr<FastModels> fastModels;               // the defaults of a new machine when empty
    std::shared_ptr<platform::PlatformFacts> facts;       // required
    std::shared_ptr<platform::PdfService> pdf;            // page counts; none counts 0 pages
    std::optional<std::filesystem::path> resourceFolder;  // holds "KYVModels"
    std::shared_ptr<NativeCollection> native;             // the engine's when empty
    PageRenderer renderPages;                             // renders nothing when empty
    CloudPageRenderer renderCloudPages;                   // renders nothing when empty
  };

  explicit DeviceRecognitionService(Environment environment);
  ~DeviceRecognitionService() override;
  DeviceRecognitionService(const DeviceRecognitionService&) = delete;
  DeviceRecognitionService& operator=(const DeviceRecognitionService&) = delete;

  // Blocking: waits for the jobs queued before it.
  CollectionFiling recognize(const RecognitionRequest& request) override;
  std::vector<std::string> renderPages(const std::filesystem::path& pdf, const std::filesystem::path& folder) override;
  // Loads the accelerated sessions now, on the queue; `started` runs there
  // before the plan is made. Blocking; throws RecognitionError.
  void prepare(bool keepLoaded, const std::function<void()>& started);
  // Runs `job` on the queue and gives its text or throws its error.
  std::string run(std::function<std::string()> job);

  std::optional<EnginePlan> lastPlan() const;
  // The engine's memory budget in bytes: "CHORVALE_KYV_BUDGET_MB" when it is
  // a positive whole number of MiB, else what the system grants less 600 MiB.
  static std::uint64_t memoryBudget(const platform::PlatformFacts& facts);
  // 0 (the CPU) or 2 (the accelerated path) for a reading of `pages` pages.
  int modeChoice(int pages) const;

 private:
  struct SplitPages;
  static void onSplitPage(int page, int total, void* context, double seconds);
  static void onEngineProgress(int kind, int done, int total, void* context);

  std::filesystem::path modelsFolder() const;
  std::string job(const RecognitionRequest& request, const std::filesystem::path& models, int pageCount);
  EnginePlan plan(int mode);
  EnginePlan measure(int mode);
  void installRunOptions();
  void setStaffReport(std::function<void(int, int)> report);
  void work();

  Environment environment_;
  bool runOptionsInstalled_ = false;  // queue only
  mutable std::mutex planMutex_;
  std::optional<EnginePlan> lastPlan_;
  std::mutex staffLock_;
  std::function<void(int, int)> staffReport_;

  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread worker_;
};

}  // namespace chorvale::recognition
