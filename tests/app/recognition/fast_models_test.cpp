// The engine choice: the key file and the cache check, the readiness, the
// speed estimates and their learning, and the preparation runs with the
// state the Settings screen shows.

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "platform/log.hpp"
#include "recognition/fast_models.hpp"
#include "recognition/recognition_run.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

namespace fs = std::filesystem;
using platform::fake::FakeDeferredJobs;
using platform::fake::FakeMainActor;
using platform::fake::FakeSettingsStore;
using Readiness = FastModels::Readiness;
using State = FastModels::State;

// Builds FastModels over fake settings, background jobs and main actor, with a real temporary
// folder for the key file and the cache. The prepared state is spread over the settings, the
// cache's file names and the live flag, so tests set these up and then ask for the readiness or
// start a preparation. Background work runs at once in the calling thread, while state changes
// posted to the main actor wait for runPending(). The preparation itself is a function that each
// test supplies, and it is looked up at call time, so it can be set after make().
struct ModelsFixture {
  testing::TempFolder root;
  std::shared_ptr<FakeSettingsStore> settings = std::make_shared<FakeSettingsStore>();
  std::shared_ptr<FakeDeferredJobs> jobs = std::make_shared<FakeDeferredJobs>();
  std::shared_ptr<FakeMainActor> main = std::make_shared<FakeMainActor>();
  std::function<void(bool, std::function<void()>)> prepareModels;

  ModelsFixture() {
    fs::create_directories(root / "resources" / "KYVModels");
    // The handler does nothing: tests deliver a task by calling handleBackgroundTask themselves.
    jobs->registerHandler(FastModels::kBackgroundTaskIdentifier, [](auto) {});
  }
  fs::path cache() const { return root / "cache"; }
  // Writes the list of expected cache entries, one name to a line. Tests that skip this run
  // without a key file, where the checks follow other rules.
  void keys(std::string_view text) { testing::writeFile(root / "resources" / "KYVModels" / "coreml-keys.txt", text); }
  // Adds to the cache, creating the folder on first use, and keeps entries from earlier calls.
  void entries(std::initializer_list<const char*> names) {
    fs::create_directories(cache());
    for (auto* n : names) testing::writeFile(cache() / n, "model");
  }
  // Several instances can be made over the same folders and settings. With accelerated false the
  // cache folder is left unset, as on Linux, even if entries() has put files there.
  std::unique_ptr<FastModels> make(bool accelerated = true, int processors = 6) {
    FastModels::Environment e;
    e.settings = settings;
    e.resourceFolder = root / "resources";
    if (accelerated) e.cacheFolder = cache();
    e.installPath = "/opt/chorvale";
    e.activeProcessors = processors;
    e.acceleratedPath = accelerated;
    e.jobs = jobs;
    e.mainActor = main;
    e.background = [](std::function<void()> job) { job(); };
    e.prepareModels = [this](bool keepLoaded, std::function<void()> started) {
      if (prepareModels) prepareModels(keepLoaded, std::move(started));
    };
    // A fixed clock, so that the start time shown in the preparing state can be compared exactly.
    e.now = [] { return std::chrono::system_clock::time_point(std::chrono::seconds(1000)); };
    return std::make_unique<FastModels>(std::move(e));
  }
};

// Empty lines give no key and spaces are kept, so "c " and " c" are two different keys. Besides CR
// and LF, the vertical tab, the form feed and the UTF-8 forms of U+0085, U+2028 and U+2029 end a
// line.
TEST(FastModelsTest, KeyFileLinesAreSplitOnEveryLineBreakAndNotTrimmed) {
  EXPECT_EQ(FastModels::keysOfText("a\r\nb\r\n\r\n\nc \n c\n"), (std::set<std::string>{"a", "b", "c ", " c"}));
  EXPECT_EQ(FastModels::keysOfText("x\vy\fz\xC2\x85w\xE2\x80\xA8v\xE2\x80\xA9u"),
            (std::set<std::string>{"x", "y", "z", "w", "v", "u"}));
  EXPECT_TRUE(FastModels::keysOfText("\n\r\n").empty());
}

TEST(FastModelsTest, CacheCheckAgainstTheExpectedKeys) {
  {
    ModelsFixture f;  // no key file: one entry of any name is enough
    auto m = f.make();
    EXPECT_FALSE(m->cacheHoldsExpectedKeys());  // the folder does not exist
    f.entries({"anything"});
    EXPECT_TRUE(m->cacheHoldsExpectedKeys());
  }
  {
    ModelsFixture f;
    f.keys("seg-1\r\ndec-2 \n");
    auto m = f.make();
    // An extra entry such as "old-0" does no harm to the check; what counts is that every expected
    // name is there.
    f.entries({"seg-1", "dec-2", "old-0"});
    EXPECT_FALSE(m->cacheHoldsExpectedKeys());  // "dec-2 " is another key
    f.entries({"dec-2 "});
    EXPECT_TRUE(m->cacheHoldsExpectedKeys());
  }
  {
    ModelsFixture f;  // Linux: no cache folder at all
    f.entries({"anything"});
    EXPECT_FALSE(f.make(false)->cacheHoldsExpectedKeys());
  }
}

// Live sessions win over everything else. Without them both the record and a complete cache are
// needed, and the install path then separates prepared from stale: a different path or none at all
// means stale.
TEST(FastModelsTest, ReadinessTable) {
  struct Case {
    bool live, prepared, complete;
    std::optional<std::string> install;
    Readiness readiness;
  };
  const Case cases[] = {
      {true, false, false, std::nullopt, Readiness::loaded},
      {false, true, true, "/opt/chorvale", Readiness::prepared},
      {false, true, true, "/usr/local/chorvale", Readiness::stale},
      {false, true, true, std::nullopt, Readiness::stale},
      {false, true, false, "/opt/chorvale", Readiness::notPrepared},
      {false, false, true, "/opt/chorvale", Readiness::notPrepared},
  };
  for (const auto& c : cases) {
    ModelsFixture f;
    f.keys("seg\ndec\n");
    if (c.complete)
      f.entries({"seg", "dec"});
    else
      f.entries({"seg"});
    if (c.prepared) f.settings->values.insert_or_assign("fastModelsPrepared", platform::Value(true));
    if (c.install) f.settings->values.insert_or_assign("neuralReadyInstall", platform::Value(*c.install));
    auto m = f.make();
    m->setModelsLive(c.live);
    EXPECT_EQ(m->preparedStatus(), c.readiness);
    // Linux has no accelerated path: never prepared, whatever is recorded.
    auto onLinux = f.make(false);
    onLinux->setModelsLive(c.live);
    EXPECT_EQ(onLinux->preparedStatus(), Readiness::notPrepared);
  }
  // The seconds to wait before the first page, rising as less of the preparation can be reused.
  // They are the fixed part of the accelerated estimate.
  EXPECT_EQ(FastModels::preparationOverhead(Readiness::loaded), 0);
  EXPECT_EQ(FastModels::preparationOverhead(Readiness::prepared), 20);
  EXPECT_EQ(FastModels::preparationOverhead(Readiness::stale), 45);
  EXPECT_EQ(FastModels::preparationOverhead(Readiness::notPrepared), 75);
}

// The comparison is case-sensitive, and an unknown or missing text falls back to automatic instead
// of failing.
TEST(FastModelsTest, StoredModeReadsOnlyTheExactTexts) {
  struct Case {
    std::optional<std::string> text;
    FastModels::Mode mode;
  };
  using M = FastModels::Mode;
  for (const auto& c : {Case{"cpu", M::cpu}, Case{"neuralEngine", M::neuralEngine}, Case{"auto", M::automatic},
                        Case{"CPU", M::automatic}, Case{"gpu", M::automatic}, Case{std::nullopt, M::automatic}}) {
    ModelsFixture f;
    if (c.text) f.settings->values.insert_or_assign("recognitionEngine", platform::Value(*c.text));
    EXPECT_EQ(f.make()->storedMode(), c.mode) << c.text.value_or("(none)");
  }
}

TEST(FastModelsTest, TimingsLearnTheUpperMedian) {
  ModelsFixture f;
  auto m = f.make(true, 2);
  EXPECT_DOUBLE_EQ(m->cpuSecondsPerPage(), 11);
  EXPECT_DOUBLE_EQ(m->neuralSecondsPerPage(), 8.5);
  EXPECT_DOUBLE_EQ(m->cpuScale(), 4.0);
  // Sorted, the samples are 3, 6, 9, 12, and the upper median is 9. The new estimate is 0.7 × 8.5
  // + 0.3 × 9 = 8.65; the lower median 6 would have given 7.75.
  m->recordTimings(true, 1, {9, 3, 6, 12});
  EXPECT_DOUBLE_EQ(*f.settings->number("neuralSecondsPerPage"), 8.65);
  EXPECT_FALSE(f.settings->values.count("cpuSecondsPerPage"));
  // A run without samples writes nothing, not even its decode units.
  m->recordTimings(false, 4, {});
  EXPECT_FALSE(f.settings->values.count("cpuDecodeUnits"));

  // A first CPU run of units 4 whose sample is 5.
  m->recordTimings(false, 4, {7, 5, 1});
  EXPECT_DOUBLE_EQ(*f.settings->number("cpuSecondsPerPage.4"), 9.2);
  EXPECT_DOUBLE_EQ(*f.settings->number("cpuSecondsPerPage"), 9.2);
  EXPECT_EQ(f.settings->integer("cpuDecodeUnits"), 4);
  // The scale was 4.0 on these 2 processors; once a run has been recorded with 4 decode units it
  // follows those instead.
  EXPECT_DOUBLE_EQ(m->cpuScale(), 1.0);

  // The units' own estimate when there is one, else the overall one.
  f.settings->values.insert_or_assign("cpuSecondsPerPage.2", platform::Value(3.0));
  EXPECT_DOUBLE_EQ(m->cpuSecondsPerPage(2), 3.0);
  EXPECT_DOUBLE_EQ(m->cpuSecondsPerPage(6), 9.2);
  EXPECT_DOUBLE_EQ(m->cpuSecondsPerPage(), 9.2);
  // A second run of other units starts from the previous estimate (that of units 4).
  m->recordTimings(false, 6, {2});
  EXPECT_DOUBLE_EQ(*f.settings->number("cpuSecondsPerPage.6"), 0.7 * 9.2 + 0.3 * 2);
  EXPECT_EQ(f.settings->integer("cpuDecodeUnits"), 6);
}

// With nothing learned, the values fit 4 divided by the processors less two, with a divisor of at
// least 1: 4 / 1, 4 / 4 and 4 / 10.
TEST(FastModelsTest, CpuScaleFollowsTheProcessors) {
  ModelsFixture f;
  EXPECT_DOUBLE_EQ(f.make(true, 2)->cpuScale(), 4.0);
  EXPECT_DOUBLE_EQ(f.make(true, 6)->cpuScale(), 1.0);
  EXPECT_DOUBLE_EQ(f.make(true, 12)->cpuScale(), 0.4);
}

// Without the accelerated path even a stored "neuralEngine" must give the CPU's time, since that
// is where the pages will be read.
TEST(FastModelsTest, DeviceEstimateIsTheCpusOnLinuxInEveryMode) {
  for (const char* mode : {"auto", "cpu", "neuralEngine"}) {
    ModelsFixture f;
    f.settings->values.insert_or_assign("recognitionEngine", platform::Value(mode));
    // 11 s a page on 10 processors: 11 × 12 × 0.5.
    EXPECT_DOUBLE_EQ(f.make(false, 10)->deviceSeconds(12), 66) << mode;
  }
  ModelsFixture f;  // with the accelerated path, automatic takes the smaller
  EXPECT_DOUBLE_EQ(f.make(true, 10)->deviceSeconds(12), 66);
  f.settings->values.insert_or_assign("recognitionEngine", platform::Value("neuralEngine"));
  // 75 + 102 = 177 s for 12 pages that have not been prepared for. Automatic chose the CPU's 66 s
  // above, but an explicit mode gives its own time even when it is the slower one.
  EXPECT_DOUBLE_EQ(f.make(true, 10)->deviceSeconds(12), 75 + 8.5 * 12);
}

// Deleting while an expected entry is missing could remove models still in use under an older key,
// so the whole cleanup waits until the set is complete.
TEST(FastModelsTest, StaleCacheEntriesGoOnlyWhenEveryExpectedKeyIsThere) {
  ModelsFixture f;
  f.keys("seg\ndec\n");
  f.entries({"seg", "old-1", "old-2"});
  auto m = f.make();
  platform::LogCapture log;
  m->removeStaleCaches();  // "dec" is missing: nothing goes
  EXPECT_TRUE(fs::exists(f.cache() / "old-1"));
  f.entries({"dec"});
  // A cache entry may be a folder with contents, so the removal has to be recursive.
  fs::create_directories(f.cache() / "old-3" / "inner");
  m->removeStaleCaches();
  std::set<std::string> left;
  for (const auto& e : fs::directory_iterator(f.cache())) left.insert(e.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"seg", "dec"}));
  auto lines = log.lines();
  // One line for each removed entry. The capture was already running during the first call, so the
  // count also shows that the call which deleted nothing logged nothing.
  EXPECT_EQ(lines.size(), 3u);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[kyv] removed stale CoreML cache entry old-3"), lines.end());

  // Without a key file, or on Linux without a cache folder, nothing is deleted.
  ModelsFixture g;
  // This entry passes the cache check, as any name does without a key file, yet it must stay: with
  // no list of expected keys nothing can be called stale.
  g.entries({"any"});
  g.make()->removeStaleCaches();
  g.make(false)->removeStaleCaches();
  EXPECT_TRUE(fs::exists(g.cache() / "any"));
}

TEST(FastModelsTest, PrepareStateTable) {
  // While preparing, a second request changes nothing.
  {
    ModelsFixture f;
    std::function<void()> started;
    auto m = f.make();
    m->setModelsLive(true);
    f.prepareModels = [](bool, std::function<void()>) {};
    m->prepare();
    // Live sessions have an overhead of 0 s, but the display shows 5 s at least. There is no start
    // time because the run never called started, and the main actor's queue is left alone, so the
    // final state is not applied.
    EXPECT_EQ(m->state(), State::preparing(std::nullopt, 5));  // loaded: at least 5 s
  }
  {
    ModelsFixture f;
    auto m = f.make();
    // Puts the object in the middle of a preparation without running one, so that prepare() has to
    // notice it from the state alone.
    m->setState(State::preparing(std::nullopt, 75));
    int calls = 0;
    f.prepareModels = [&](bool, std::function<void()>) { ++calls; };
    m->prepare();
    EXPECT_EQ(calls, 0);
  }
  // A run that records the preparation and fills the cache: ready, and the
  // start time shown while it runs.
  {
    ModelsFixture f;
    f.keys("seg\n");
    auto m = f.make();
    f.prepareModels = [&](bool keepLoaded, std::function<void()> started) {
      EXPECT_TRUE(keepLoaded);
      // started posts the start time to the main actor, so the queue must be run here, inside the
      // preparation, before the new state can be seen.
      started();
      f.main->runPending();
      EXPECT_EQ(m->state(), State::preparing(std::chrono::system_clock::time_point(std::chrono::seconds(1000)), 75));
      f.settings->values.insert_or_assign("fastModelsPrepared", platform::Value(true));
      f.entries({"seg", "old"});
    };
    m->prepare();
    // The result of the run is posted too and shows only after this. Success also cleans the
    // cache, which is why "old" is gone.
    f.main->runPending();
    EXPECT_EQ(m->state(), State::ready());
    EXPECT_FALSE(fs::exists(f.cache() / "old"));
  }
  // A run that returns without saving what it prepared.
  {
    ModelsFixture f;
    f.keys("seg\ndec\n");
    f.entries({"seg"});
    auto m = f.make();
    f.prepareModels = [&](bool, std::function<void()>) {
      // The record alone is not trusted: "dec" is still missing from the cache, so the run counts
      // as failed although it returned normally.
      f.settings->values.insert_or_assign("fastModelsPrepared", platform::Value(true));
    };
    platform::LogCapture log;
    m->prepare();
    f.main->runPending();
    EXPECT_EQ(m->state(), State::failed("The prepared models were not saved. Try again."));
    // Both lists are printed in sorted order, and the comparison covers the whole log, so this
    // must be its only line.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"[kyv] CoreML cache " + f.cache().string() +
                                                     " holds [seg], expected [dec, seg]"}));
  }
  // A run that fails shows its error's text.
  {
    ModelsFixture f;
    auto m = f.make(false);
    // The exception must end in the failed state and not escape from prepare().
    f.prepareModels = [](bool, std::function<void()>) { throw RecognitionError::fastModelsUnavailable(); };
    m->prepare();
    f.main->runPending();
    EXPECT_EQ(m->state(), State::failed("The Neural Engine is not available on this device."));
  }
}

// A run in progress is left untouched and a failure keeps its text until the models really are
// prepared. Only a ready state falls back to notPrepared when the readiness is lost.
TEST(FastModelsTest, RefreshStateFollowsTheReadiness) {
  struct Case {
    State from;
    bool prepared;
    State to;
  };
  const Case cases[] = {
      {State::failed("x"), true, State::ready()},
      {State::failed("x"), false, State::failed("x")},
      {State::ready(), false, State::notPrepared()},
      {State::notPrepared(), false, State::notPrepared()},
      {State::preparing(std::nullopt, 20), true, State::preparing(std::nullopt, 20)},
  };
  for (const auto& c : cases) {
    ModelsFixture f;
    auto m = f.make();
    if (c.prepared) {
      f.entries({"seg"});
      f.settings->values.insert_or_assign("fastModelsPrepared", platform::Value(true));
      f.settings->values.insert_or_assign("neuralReadyInstall", platform::Value("/opt/chorvale"));
    }
    m->setState(c.from);
    m->refreshState();
    EXPECT_EQ(m->state(), c.to);
  }
  // At creation: ready when recorded and the cache holds the keys.
  ModelsFixture f;
  f.entries({"seg"});
  f.settings->values.insert_or_assign("fastModelsPrepared", platform::Value(true));
  // No install path is recorded here, so preparedStatus() would call this stale. The state at
  // creation asks only for the record and the cache and still says ready.
  EXPECT_EQ(f.make()->state(), State::ready());
}

TEST(FastModelsTest, BackgroundTaskCompletesOnceWhenExpirationComesFirst) {
  ModelsFixture f;
  auto m = f.make();
  auto task = std::make_shared<FakeDeferredJobs::Task>(FastModels::kBackgroundTaskIdentifier);
  // Expiration arrives while the run is under way and completes the task with failure. The run
  // then returns normally, and its own completion must be dropped, or the task would be completed
  // twice. Background runs do not keep the sessions loaded.
  f.prepareModels = [&](bool keepLoaded, std::function<void()>) {
    EXPECT_FALSE(keepLoaded);
    task->expire();
  };
  m->handleBackgroundTask(task);
  EXPECT_EQ(task->completion(), false);
  EXPECT_EQ(task->completions(), 1);

  // Another job's task is completed with failure at once.
  auto other = std::make_shared<FakeDeferredJobs::Task>("chorvale.other");
  int runs = 0;
  f.prepareModels = [&](bool, std::function<void()>) { ++runs; };
  m->handleBackgroundTask(other);
  EXPECT_EQ(other->completion(), false);
  EXPECT_EQ(runs, 0);

  // A failed run asks for another.
  auto failing = std::make_shared<FakeDeferredJobs::Task>(FastModels::kBackgroundTaskIdentifier);
  f.prepareModels = [](bool, std::function<void()>) { throw RecognitionError::native("no"); };
  platform::LogCapture log;
  m->handleBackgroundTask(failing);
  EXPECT_EQ(failing->completion(), false);
  EXPECT_EQ(log.lines().at(0), "[kyv] background Neural Engine preparation failed: no");
  // The list holds a single request after all three tasks. The new request asks for external power
  // but not for the network.
  ASSERT_EQ(f.jobs->submitted.size(), 1u);
  EXPECT_TRUE(f.jobs->submitted[0].requiresExternalPower);
  EXPECT_FALSE(f.jobs->submitted[0].requiresNetwork);
}

// A background run is requested when the mode may use the accelerated path and the models are not
// ready for it. Choosing the CPU withdraws the request.
TEST(FastModelsTest, BackgroundPreparationIsAskedForOnlyWithTheAcceleratedPath) {
  {
    ModelsFixture f;  // Linux: nothing, in every mode
    auto m = f.make(false);
    m->setMode(FastModels::Mode::neuralEngine);
    m->setMode(FastModels::Mode::automatic);
    EXPECT_TRUE(f.jobs->submitted.empty());
    EXPECT_EQ(f.settings->text("recognitionEngine"), "auto");
    EXPECT_EQ(m->mode(), FastModels::Mode::automatic);
  }
  {
    ModelsFixture f;  // stale: asked for; the CPU cancels it
    // Without a key file one entry makes the cache complete, and with the record but no install
    // path the models are stale.
    f.entries({"seg"});
    f.settings->values.insert_or_assign("fastModelsPrepared", platform::Value(true));
    auto m = f.make();
    m->setMode(FastModels::Mode::neuralEngine);
    ASSERT_EQ(f.jobs->submitted.size(), 1u);
    EXPECT_EQ(f.jobs->submitted[0].identifier, FastModels::kBackgroundTaskIdentifier);
    m->setMode(FastModels::Mode::cpu);
    EXPECT_EQ(f.jobs->cancelled, (std::vector<std::string>{FastModels::kBackgroundTaskIdentifier}));
    f.settings->values.insert_or_assign("neuralReadyInstall",
                                        platform::Value("/opt/chorvale"));  // prepared: nothing more
    m->setMode(FastModels::Mode::automatic);
    // The count is still 1 from the first change of mode, as the recorded path now matches and
    // there is nothing left to prepare.
    EXPECT_EQ(f.jobs->submitted.size(), 1u);
  }
}

}  // namespace
}  // namespace chorvale::recognition
