// The device recognition job against a scripted engine: the memory budget,
// the plan and its CPU retry, the split's answers, page and staff progress
// from the engine's threads, and one job at a time on the queue.

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <thread>

#include "platform/fake/fakes.hpp"
#include "platform/log.hpp"
#include "recognition/recognition_service.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

namespace fs = std::filesystem;
using platform::fake::FakePlatformFacts;
using platform::fake::FakeSettingsStore;

// Runs whole jobs through a real DeviceRecognitionService and FastModels while the engine,
// platform facts, settings and page list are scripted. A request goes to the fixture's page list,
// then to ScriptedEngine::configure for a plan, then to splitCollection, whose manifest comes back
// through EchoCollection as a file name the test can compare. Progress flows the other way: a
// split script calls the page callback or report(), and the service turns these into updates that
// Updates collects. Tests set scripts and fields before the job that needs them, because they are
// read when the job runs.
constexpr std::uint64_t kFloor = 859832320;

// Answers as the engine would, from a script; records what it was asked.
struct ScriptedEngine : KyvEngine {
  // Replaced by tests that need another plan. An answer of 0 with the first field 1 is a plan that
  // fits; -1 with that field 0 is one that does not.
  std::function<int(std::uint64_t budget, int mode, chorvale_kyv_lane_plan&)> plan = [](std::uint64_t, int mode,
                                                                                        chorvale_kyv_lane_plan& out) {
    // The field order can be read off the log line expected in the CPU retry test, where {1, 6, 3,
    // 2, 4, 0} prints 6 threads, segnet 3 x batch 4, decode 2 and no coreml. So this default is 4
    // threads, segnet 2 x batch 2 and decode 3, with the last field set for any mode but 0.
    out = {1, 4, 2, 3, 2, mode != 0 ? 1 : 0};
    return 0;
  };
  int checkpoints = 0;
  // The run options test sets 4 here to play a refusal, which the job must log and survive.
  int runOptionsAnswer = 0;
  // The split: begins every page, reads those without a checkpoint.
  std::function<std::optional<std::string>(ScriptedEngine&, int pages, chorvale_kyv_page_fn, void*,
                                           std::optional<std::string>&)>
      split;

  // Guards the recorded lists and the progress registration. The scripts and scripted answers are
  // outside it, so a test may change them only while no job is running.
  std::mutex mutex;
  std::vector<int> modesAsked;
  std::vector<std::string> runOptions;
  std::vector<std::vector<fs::path>> splits;
  chorvale_kyv_progress_fn progress = nullptr;
  void* progressContext = nullptr;
  // inSplit counts the calls now inside splitCollection and mostInSplit keeps its highest value. A
  // highest value of 1 after several jobs proves that no two splits overlapped.
  std::atomic<int> inSplit{0}, mostInSplit{0};

  int configure(std::uint64_t budget, int, int mode, chorvale_kyv_lane_plan& out) override {
    {
      // The lock covers just the record and is released before the plan script runs, so a script
      // is free to use the engine without deadlocking.
      std::lock_guard lock(mutex);
      modesAsked.push_back(mode);
    }
    return plan(budget, mode, out);
  }
  // The floor is 820 MiB exactly, 820 × 1048576 = 859832320, which is why the messages below speak
  // of 820 MB.
  std::uint64_t minBudgetBytes() override { return kFloor; }
  int setRunOptions(const std::string& json) override {
    std::lock_guard lock(mutex);
    runOptions.push_back(json);
    return runOptionsAnswer;
  }
  // Keeps one registration, replacing the one before. A null function ends it, and report() then
  // does nothing.
  void setProgressCallback(chorvale_kyv_progress_fn f, void* context) override {
    std::lock_guard lock(mutex);
    progress = f;
    progressContext = context;
  }
  // Calls the registered progress callback as the engine's threads do.
  void report(int kind, int a, int b) {
    // Function and context are copied together under the lock, so they belong to the same
    // registration, and the call happens after the lock is released. The service's callback thus
    // never runs with the engine's mutex held.
    chorvale_kyv_progress_fn f;
    void* context;
    {
      std::lock_guard lock(mutex);
      f = progress;
      context = progressContext;
    }
    if (f) f(kind, a, b, context);
  }
  int checkpointedPages(const fs::path&, int) override { return checkpoints; }
  bool prepare(const fs::path&, std::optional<std::string>&) override { return true; }
  // A returned string is the manifest of a finished split; an empty optional is a failure,
  // explained by the message if the script sets one. Without a script the split succeeds with "{}"
  // and calls onPage for no page.
  std::optional<std::string> splitCollection(const std::vector<fs::path>& pages, const fs::path&, const fs::path&,
                                             const fs::path&, const std::string&, int, chorvale_kyv_page_fn onPage,
                                             void* context, std::optional<std::string>& message) override {
    int now = ++inSplit;
    int most = mostInSplit.load();
    // Raises the maximum without a lock. When another thread changes mostInSplit first, or the
    // exchange fails by chance, compare_exchange_weak loads the current value into most and the
    // loop decides again; it ends once now is no longer above it.
    while (now > most && !mostInSplit.compare_exchange_weak(most, now)) {}
    {
      std::lock_guard lock(mutex);
      splits.push_back(pages);
    }
    auto answer = split ? split(*this, static_cast<int>(pages.size()), onPage, context, message)
                        : std::optional<std::string>("{}");
    --inSplit;
    return answer;
  }
};

// Hands out the updates a job sends, from whichever thread sends them.
struct Updates {
  std::mutex mutex;
  std::vector<std::array<int, 4>> progress;  // page, total, staff, staff total
  std::function<void(const RecognitionUpdate&)> callback() {
    // The callback captures this, so the Updates object must stay where it is and outlive each job
    // that holds the callback. The lock is needed because staff progress can arrive from an engine
    // thread while page progress comes from the job.
    return [this](const RecognitionUpdate& u) {
      std::lock_guard lock(mutex);
      if (auto* p = std::get_if<RecognitionUpdate::Progress>(&u.value))
        progress.push_back({p->page, p->total, p->staff, p->staffTotal});
    };
  }
};

// A filing of the manifest's text, so that the test sees what the job returned.
struct EchoCollection : NativeCollection {
  // Puts the manifest into the file field of a single number, which is where
  // JobFixture::recognize() reads it back.
  CollectionFiling collectionView(const std::string& manifest) override {
    CollectionFiling f;
    CollectionFiling::Number n;
    n.file = manifest;
    f.numbers.push_back(n);
    return f;
  }
};

// One service with its collaborators and a temporary folder. Members are destroyed in reverse
// order, so the service goes before the engine it is registered with and before the folder it
// works in. The page renderer captures this, so the fixture has to stay in place.
struct JobFixture {
  testing::TempFolder root;
  std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
  std::shared_ptr<FakePlatformFacts> facts = std::make_shared<FakePlatformFacts>();
  std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>();
  std::shared_ptr<FastModels> models;
  std::unique_ptr<DeviceRecognitionService> service;
  Updates updates;
  int pictures = 1;

  // With accelerated false this is the Linux setup, where every job runs in mode 0; true opens
  // mode 2 as well. The models folder is created empty, which is enough for the job's check that
  // it exists.
  explicit JobFixture(bool accelerated = false) {
    fs::create_directories(root / "resources" / "KYVModels");
    FastModels::Environment m;
    m.settings = settings;
    m.acceleratedPath = accelerated;
    m.activeProcessors = 8;
    models = std::make_shared<FastModels>(std::move(m));
    DeviceRecognitionService::Environment e;
    e.engine = engine;
    e.fastModels = models;
    e.facts = facts;
    e.resourceFolder = root / "resources";
    e.native = std::make_shared<EchoCollection>();
    // Gives paths without writing any image, since the scripted engine never opens them. The count
    // is read at each job, so a test can set pictures after construction. The fixed "page-00"
    // prefix gives three digits for up to 9 pages.
    e.renderPages = [this](const RecognitionRequest& r) {
      std::vector<fs::path> pages;
      for (int i = 1; i <= pictures; ++i) pages.push_back(r.work / ("page-00" + std::to_string(i) + ".png"));
      return pages;
    };
    service = std::make_unique<DeviceRecognitionService>(std::move(e));
  }

  RecognitionRequest request() {
    return {root / "Catalog" / "hymn.png", true,       root / "Work" / "A",
            root / "Work" / "A" / "out",   "hymn.png", updates.callback()};
  }
  // Returns the manifest text of a successful job; at(0) throws if the filing is empty, and a
  // RecognitionError passes through to the test.
  std::string recognize() { return service->recognize(request()).numbers.at(0).file; }
};

// The variable counts in MiB and replaces the system's figure only if it is a whole positive
// number that fits. Otherwise the budget is the available memory less a reserve of 629145600
// bytes, 600 MiB, and is held at 0 rather than wrapping when less than that is available.
TEST(DeviceRecognitionTest, MemoryBudgetFromTheEnvironmentOrWhatTheSystemGrants) {
  struct Case {
    std::optional<std::string> variable;
    std::uint64_t available, physical, budget;
  };
  const std::uint64_t gib = 1ull << 30;
  // "+1024" is accepted and gives 1024 × 1048576 = 1073741824, while "12 " is refused for its
  // trailing space. The two large values sit on the edge: 17592186044416 is 2^44, and times 2^20
  // it reaches 2^64, so one less is the largest that fits.
  const Case cases[] = {
      {"+1024", 8 * gib, 16 * gib, 1073741824},
      {"1", 8 * gib, 16 * gib, 1048576},
      {"0", 8 * gib, 16 * gib, 8 * gib - 629145600},
      {"", 8 * gib, 16 * gib, 8 * gib - 629145600},
      {"-5", 8 * gib, 16 * gib, 8 * gib - 629145600},
      {"12 ", 8 * gib, 16 * gib, 8 * gib - 629145600},
      // Its bytes do not fit in 64 bits: never a wrapped number.
      {"17592186044416", 8 * gib, 16 * gib, 8 * gib - 629145600},
      {"17592186044415", 8 * gib, 16 * gib, 18446744073708503040ull},
      {std::nullopt, 600 * (1ull << 20) - 1, 16 * gib, 0},
      {std::nullopt, 629145600, 16 * gib, 0},
      // Nothing granted: a quarter of the memory.
      {std::nullopt, 0, 16 * gib, 4 * gib - 629145600},
  };
  for (const auto& c : cases) {
    FakePlatformFacts facts;
    if (c.variable) facts.variables["CHORVALE_KYV_BUDGET_MB"] = *c.variable;
    facts.availableMemory = c.available;
    facts.physicalMemory = c.physical;
    EXPECT_EQ(DeviceRecognitionService::memoryBudget(facts), c.budget) << c.variable.value_or("(none)");
  }
}

// Mode 2 is asked for, asked for again after the old sessions are released, and only then given up
// for mode 0, hence {2, 2, 0}. The script makes just mode 0 fit.
TEST(DeviceRecognitionTest, AcceleratedPlanThatDoesNotFitIsRetriedOnTheCpu) {
  JobFixture f(true);
  f.settings->values.insert_or_assign("recognitionEngine", platform::Value("neuralEngine"));
  f.engine->plan = [](std::uint64_t, int mode, chorvale_kyv_lane_plan& out) {
    out = {mode == 0 ? 1 : 0, 6, 3, 2, 4, 0};
    return mode == 0 ? 0 : -1;
  };
  platform::LogCapture log;
  EXPECT_EQ(f.recognize(), "{}");
  EXPECT_EQ(f.engine->modesAsked, (std::vector<int>{2, 2, 0}));
  auto plan = f.service->lastPlan();
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->fits);
  EXPECT_EQ(plan->mode, 0);
  EXPECT_EQ(plan->decodeUnits, 2);
  EXPECT_EQ(plan->floor, kFloor);
  // The budget in the log is what is left after the 600 MiB reserve: 7592 MB comes from 8192 MB.
  auto lines = log.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[kyv] the plan did not fit; measuring again with the old sessions released"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "[kyv] budget 7592 MB of 6 cores -> 6 thread(s), segnet 3 x batch 4, decode 2, coreml=no"),
            1);
}

TEST(DeviceRecognitionTest, NoPlanFitsGivesNotEnoughMemoryWithTheFloor) {
  JobFixture f;
  // 500 MiB is below the 600 MiB reserve, so the budget is 0 and not a huge wrapped number.
  f.facts->availableMemory = 500ull << 20;
  f.engine->plan = [](std::uint64_t budget, int, chorvale_kyv_lane_plan& out) {
    EXPECT_EQ(budget, 0u);
    out = {};
    return -1;
  };
  platform::LogCapture log;
  try {
    f.recognize();
    FAIL() << "the job did not fail";
  } catch (const RecognitionError& e) {
    EXPECT_EQ(e.kind(), RecognitionError::Case::notEnoughMemory);
    EXPECT_STREQ(e.what(),
                 "Not enough free memory to recognize a page: 820 MB needed, 0 MB available. Close other apps and try "
                 "again.");
  }
  EXPECT_TRUE(f.engine->splits.empty());
  // The job was already on the CPU, so the second measurement is the last: there is no further
  // mode to fall back to.
  EXPECT_EQ(f.engine->modesAsked, (std::vector<int>{0, 0}));
  auto lines = log.lines();
  EXPECT_NE(
      std::find(lines.begin(), lines.end(), "[kyv] budget 0 MB is below the 820 MB floor — recognition unavailable"),
      lines.end());
}

TEST(DeviceRecognitionTest, OnLinuxEveryModeRunsOnTheCpu) {
  for (const char* mode : {"auto", "cpu", "neuralEngine"}) {
    JobFixture f;
    f.settings->values.insert_or_assign("recognitionEngine", platform::Value(mode));
    f.recognize();
    // A fitting plan for the same mode is kept: the second job measures nothing.
    f.recognize();
    EXPECT_EQ(f.engine->modesAsked, (std::vector<int>{0})) << mode;
    EXPECT_FALSE(f.models->modelsLive());
  }
}

// At 7 pages the accelerated path costs 75 + 59.5 = 134.5 s against 140 s on the CPU; at 6 it is
// 126 s against 120 s, so the CPU stays. The stored 20 s enter as they are, without the processor
// scale that deviceSeconds applies.
TEST(DeviceRecognitionTest, AutomaticModeWeighsPreparationAgainstThePagesLeft) {
  JobFixture f(true);  // nothing prepared: 75 s before the first page
  f.settings->values.insert_or_assign("cpuSecondsPerPage", platform::Value(20.0));
  // 75 + 8.5 n < 20 n from n = 7 on.
  EXPECT_EQ(f.service->modeChoice(0), 0);
  EXPECT_EQ(f.service->modeChoice(6), 0);
  EXPECT_EQ(f.service->modeChoice(7), 2);
  // An explicit choice of the CPU skips the comparison, which 100 pages would otherwise win easily
  // for mode 2.
  f.settings->values.insert_or_assign("recognitionEngine", platform::Value("cpu"));
  EXPECT_EQ(f.service->modeChoice(100), 0);
}

TEST(DeviceRecognitionTest, RunOptionsAreInstalledOnceAndEveryRefusalIsLogged) {
  JobFixture f;
  f.facts->variables["KYV_COREML"] = "1";
  f.engine->runOptionsAnswer = 4;
  platform::LogCapture log;
  // Keeps the default script so that the second job can have a fitting plan again after the first
  // has failed.
  auto fits = f.engine->plan;
  f.engine->plan = [](std::uint64_t, int, chorvale_kyv_lane_plan& out) {
    out = {};
    return -1;
  };
  EXPECT_THROW(f.recognize(), RecognitionError);
  // The plan that did not fit is measured again; nothing more is installed.
  f.engine->plan = fits;
  f.recognize();
  EXPECT_EQ(f.engine->runOptions, (std::vector<std::string>{R"({"run_options":{"inference_seam":{"cache":""}}})"}));
  auto lines = log.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[kyv] KYV_COREML is set in the environment and ignored"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[kyv] set_run_options(cache off) returned 4 — continuing"),
            lines.end());
}

TEST(DeviceRecognitionTest, FailedSplitGivesTheEnginesMessageOrAnUnknownError) {
  struct Case {
    std::optional<std::string> message;
    const char* text;
  };
  for (const auto& c : {Case{"the collection split is not built yet", "the collection split is not built yet"},
                        Case{std::nullopt, "Unknown recognition error."}}) {
    JobFixture f;
    // An empty optional marks the failure. The message is passed on word for word when there is
    // one and replaced by a general text when there is none.
    f.engine->split = [&c](ScriptedEngine&, int, chorvale_kyv_page_fn, void*, std::optional<std::string>& message) {
      message = c.message;
      return std::optional<std::string>();
    };
    try {
      f.recognize();
      FAIL() << "the job did not fail";
    } catch (const RecognitionError& e) {
      EXPECT_EQ(e.kind(), RecognitionError::Case::native);
      EXPECT_STREQ(e.what(), c.text);
    }
    // Nothing is learned from a failed split.
    EXPECT_FALSE(f.settings->values.count("cpuSecondsPerPage"));
  }
}

// The split's answer for a file without music is the filing of nothing, which
// the catalogue tells in its own words.
TEST(DeviceRecognitionTest, ASplitThatFindsNoMusicFilesNothing) {
  JobFixture f;
  // This also returns no manifest, as a failed split does, yet the job must not throw: the
  // engine's message about no music turns it into a filing of kind nothing.
  f.engine->split = [](ScriptedEngine&, int, chorvale_kyv_page_fn, void*, std::optional<std::string>& message) {
    message = "chorvale_kyv_split_collection: no page yielded music";
    return std::optional<std::string>();
  };
  EXPECT_EQ(f.service->recognize(f.request()).filing, CollectionFiling::Kind::nothing);
}

TEST(DeviceRecognitionTest, ResumedRunReportsEveryPageBeginAtStaffZero) {
  JobFixture f;
  f.pictures = 3;
  // Two of the three pages count as already read, so the split gets all three but only page 3
  // reports a reading time.
  f.engine->checkpoints = 2;
  f.engine->split = [](ScriptedEngine&, int pages, chorvale_kyv_page_fn onPage, void* context,
                       std::optional<std::string>&) {
    // Seconds of -1 mark the beginning of a page, and a value from 0 up marks its end with the
    // time it took.
    for (int p = 1; p <= pages; ++p) onPage(p, pages, context, -1);
    onPage(3, pages, context, 12.5);
    return std::optional<std::string>("manifest");
  };
  f.service->recognize({f.root / "Catalog" / "hymn.png", true, f.root / "Work" / "A", f.root / "Work" / "A" / "out",
                        "hymn.png", f.updates.callback()});
  using P = std::array<int, 4>;
  // The end of page 3 adds no row: it feeds the timing estimate, not the progress display.
  EXPECT_EQ(f.updates.progress, (std::vector<P>{{1, 3, 0, 0}, {2, 3, 0, 0}, {3, 3, 0, 0}}));
  ASSERT_EQ(f.engine->splits.size(), 1u);
  EXPECT_EQ(f.engine->splits[0].size(), 3u);
  // Neither the fixture nor its page renderer creates the work folder, so it exists because the
  // job made it.
  EXPECT_TRUE(fs::is_directory(f.root / "Work" / "A"));
  // The one page read in this split is the CPU's sample: 0.7 × 11 + 0.3 × 12.5.
  EXPECT_DOUBLE_EQ(*f.settings->number("cpuSecondsPerPage"), 11.45);
  EXPECT_EQ(f.settings->integer("cpuDecodeUnits"), 3);
}

TEST(DeviceRecognitionTest, StaffProgressFromAnotherThreadGoesToThePageBeingRead) {
  JobFixture f;
  f.pictures = 2;
  f.engine->split = [](ScriptedEngine& engine, int pages, chorvale_kyv_page_fn onPage, void* context,
                       std::optional<std::string>&) {
    for (int p = 1; p <= pages; ++p) {
      onPage(p, pages, context, -1);
      // The staff report carries no page number, so the service has to add the page last begun.
      // Joining the worker before the page ends keeps the order of the updates fixed.
      std::thread worker([&engine, p] {
        engine.report(3, 9, 0);  // other kinds are not staff progress
        engine.report(4, p, 9);
      });
      worker.join();
      onPage(p, pages, context, 1.0);
    }
    return std::optional<std::string>("{}");
  };
  f.recognize();
  // Between splits no staff report goes anywhere.
  std::thread late([&] { f.engine->report(4, 5, 9); });
  late.join();
  using P = std::array<int, 4>;
  EXPECT_EQ(f.updates.progress, (std::vector<P>{{1, 2, 0, 0}, {1, 2, 1, 9}, {2, 2, 0, 0}, {2, 2, 2, 9}}));
}

// Both jobs share one service and one engine, and the first split is held until release is set.
// Whichever thread gets there first, the other must wait for it, so two splits are recorded but at
// most one is inside at a time.
TEST(DeviceRecognitionTest, TwoRecognitionsRunOneAfterTheOther) {
  JobFixture f;
  std::atomic<bool> release{false};
  f.engine->split = [&release](ScriptedEngine&, int, chorvale_kyv_page_fn, void*, std::optional<std::string>&) {
    while (!release) std::this_thread::yield();
    return std::optional<std::string>("{}");
  };
  std::vector<std::string> answers(2);
  std::thread first([&] { answers[0] = f.recognize(); });
  std::thread second([&] { answers[1] = f.recognize(); });
  while (f.engine->inSplit.load() == 0) std::this_thread::yield();
  release = true;
  first.join();
  second.join();
  EXPECT_EQ(answers, (std::vector<std::string>{"{}", "{}"}));
  EXPECT_EQ(f.engine->splits.size(), 2u);
  EXPECT_EQ(f.engine->mostInSplit.load(), 1);
}

TEST(DeviceRecognitionTest, MissingModelsFolderFailsBeforeTheQueue) {
  JobFixture f;
  // fs::remove deletes the folder because the fixture left it empty; with files inside it would
  // throw.
  fs::remove(f.root / "resources" / "KYVModels");
  try {
    f.recognize();
    FAIL() << "the job did not fail";
  } catch (const RecognitionError& e) {
    EXPECT_EQ(e.kind(), RecognitionError::Case::modelsMissing);
  }
  EXPECT_TRUE(f.engine->modesAsked.empty());
}

// The engine holds the service's raw address as its context. Unless the destructor clears the
// registration, a later report from an engine thread would call into a destroyed object.
TEST(DeviceRecognitionTest, TheServiceEndsItsProgressRegistrationWhenItGoes) {
  JobFixture f;
  EXPECT_EQ(f.engine->progressContext, f.service.get());
  f.service.reset();
  EXPECT_EQ(f.engine->progress, nullptr);
  EXPECT_EQ(f.engine->progressContext, nullptr);
}

TEST(DeviceRecognitionTest, ExplicitPreparationOnLinuxIsUnavailableAndPlansNothing) {
  JobFixture f;
  int started = 0;
  try {
    f.service->prepare(true, [&] { ++started; });
    FAIL() << "the preparation did not fail";
  } catch (const RecognitionError& e) {
    EXPECT_EQ(e.kind(), RecognitionError::Case::fastModelsUnavailable);
  }
  // The started callback runs before the job finds that there is no accelerated path, so it is
  // called once even though the preparation fails.
  EXPECT_EQ(started, 1);
  EXPECT_TRUE(f.engine->modesAsked.empty());
  EXPECT_FALSE(f.service->lastPlan());
}

TEST(DeviceRecognitionTest, ExplicitPreparationLoadsTheAcceleratedSessionsAndReturnsToTheCpu) {
  JobFixture f(true);
  f.service->prepare(false, {});
  // Without keepLoaded the accelerated plan is followed by a CPU plan in mode 0, which leaves no
  // accelerated session in memory, although the preparation stays recorded in the settings.
  EXPECT_EQ(f.engine->modesAsked, (std::vector<int>{2, 0}));
  EXPECT_EQ(f.settings->boolean("fastModelsPrepared"), true);
  // The CPU plan drops the accelerated sessions.
  EXPECT_FALSE(f.models->modelsLive());
  f.service->prepare(true, {});
  EXPECT_TRUE(f.models->modelsLive());
  EXPECT_EQ(f.models->preparedStatus(), FastModels::Readiness::loaded);
}

}  // namespace
}  // namespace chorvale::recognition
