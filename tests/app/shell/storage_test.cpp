/*
 * Settles where the application keeps its files and what it does at launch. StorageValues::compute
 * works the folders out afresh from the platform's facts, while storage() keeps the first answer
 * for the rest of the process. The delegate's launch hands its clean-up to a background runner,
 * which the test replaces with a list so that it can choose when the job runs.
 */
#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "shell/app_delegate.hpp"
#include "shell/storage.hpp"

namespace chorvale::shell {
namespace {

TEST(Storage, SandboxOrHomeFolder) {
  platform::fake::FakePlatformFacts facts("/home/singer");
  auto plain = StorageValues::compute(facts);
  EXPECT_FALSE(plain.isSandboxed);
  EXPECT_EQ(plain.appHomeFolder, facts.applicationSupport / "chorvale");
  EXPECT_EQ(plain.storageRoot, facts.applicationSupport / "chorvale" / "Documents");

  facts.variables["APP_SANDBOX_CONTAINER_ID"] = "";  // an empty value counts
  auto boxed = StorageValues::compute(facts);
  EXPECT_TRUE(boxed.isSandboxed);
  EXPECT_EQ(boxed.appHomeFolder, facts.applicationSupport);
  EXPECT_EQ(boxed.storageRoot, facts.documents);

  // The process's values are settled by the first call.
  const auto& first = storage(facts);
  // Without the variables a fresh computation would give the home folder's values. The same
  // address and the same root show that the first answer is kept.
  facts.variables.clear();
  EXPECT_EQ(&storage(facts), &first);
  EXPECT_EQ(storage(facts).storageRoot, first.storageRoot);
}

TEST(AppDelegate, LaunchRegistersThePreparationAndStartsTheCleanUp) {
  auto jobs = std::make_shared<platform::fake::FakeDeferredJobs>();
  auto build = std::make_shared<platform::fake::FakeBuildInformation>();
  std::vector<std::string> calls;
  std::vector<std::function<void()>> background;
  // The first member, the preparation itself, is left empty; the other two only note their names,
  // so that their order can be checked.
  ModelPreparation preparation{{}, [&] { calls.push_back("remove"); }, [&] { calls.push_back("schedule"); }};
  AppDelegate delegate(jobs, build, preparation,
                       [&](std::function<void()> job) { background.push_back(std::move(job)); });
  EXPECT_EQ(delegate.supportedInterfaceOrientations(), AppDelegate::kPortrait);
  EXPECT_TRUE(delegate.didFinishLaunching());
  EXPECT_TRUE(calls.empty());  // launch does not wait for it
  ASSERT_EQ(background.size(), 1u);
  // Removing comes before scheduling, and both belong to the one background job.
  background[0]();
  EXPECT_EQ(calls, (std::vector<std::string>{"remove", "schedule"}));

  // Until the preparation exists, a launched job is completed without success.
  jobs->submit({kPrepareNeuralEngineJob, true, false, std::nullopt});
  auto task = jobs->launch(kPrepareNeuralEngineJob);
  ASSERT_TRUE(task);
  // False is a completion reported as unsuccessful, not the same as no completion at all, which
  // would leave the job open.
  EXPECT_EQ(task->completion(), false);

  std::vector<std::pair<unsigned, bool>> rotations;
  delegate.rotateWindow = [&](unsigned to, bool without) { rotations.emplace_back(to, without); };
  // The first number becomes the set of orientations allowed, replacing portrait; the second and
  // the flag go on to rotateWindow unchanged.
  delegate.lockOrientation(24, 8, true);
  EXPECT_EQ(delegate.supportedInterfaceOrientations(), 24u);
  EXPECT_EQ(rotations, (std::vector<std::pair<unsigned, bool>>{{8, true}}));
}

}  // namespace
}  // namespace chorvale::shell
