// The device recognition job against the linked engine and the development
// models: the plan, the run options it accepts, a split of one page with its
// progress and time, and a resumed run that reads nothing again.

#include <gtest/gtest.h>

#include <array>
#include <mutex>

#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "recognition/recognition_service.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

namespace fs = std::filesystem;

// Hands back the manifest's text as the one number's file.
struct ManifestCollection : NativeCollection {
  CollectionFiling collectionView(const std::string& manifest) override {
    CollectionFiling f;
    CollectionFiling::Number n;
    n.file = manifest;
    f.numbers.push_back(n);
    return f;
  }
};

TEST(DeviceEngineTest, JobPlansSplitsLearnsItsTimeAndResumes) {
  if (!fs::exists(fs::path(CHORVALE_DEV_MODELS) / "segnet.onnx")) GTEST_SKIP() << "no development models";
  testing::TempFolder root;
  fs::create_directories(root / "resources");
  fs::create_directory_symlink(CHORVALE_DEV_MODELS, root / "resources" / "KYVModels");
  auto facts = std::make_shared<platform::fake::FakePlatformFacts>();
  facts->processors = 4;
  facts->availableMemory = 4ull << 30;
  auto settings = std::make_shared<platform::fake::FakeSettingsStore>();
  FastModels::Environment m;
  m.settings = settings;
  auto models = std::make_shared<FastModels>(std::move(m));
  DeviceRecognitionService::Environment e;
  e.fastModels = models;
  e.facts = facts;
  e.resourceFolder = root / "resources";
  e.native = std::make_shared<ManifestCollection>();
  int renders = 0;
  e.renderPages = [&renders](const RecognitionRequest& r) {
    auto page = r.work / "page-001.png";
    if (!fs::exists(page)) fs::copy_file(CHORVALE_SAMPLE_PAGE, page);
    ++renders;
    return std::vector<fs::path>{page};
  };
  std::mutex mutex;
  std::vector<std::array<int, 4>> updates;
  auto progress = [&](const RecognitionUpdate& u) {
    std::lock_guard lock(mutex);
    if (auto* p = std::get_if<RecognitionUpdate::Progress>(&u.value))
      updates.push_back({p->page, p->total, p->staff, p->staffTotal});
  };
  platform::LogCapture log;
  auto work = root / "Work" / "A";
  RecognitionRequest request{root / "Catalog" / "hymn.png", true, work, work / "out", "hymn.png", progress};
  {
    DeviceRecognitionService service(std::move(e));
    auto manifest = service.recognize(request).numbers.at(0).file;
    EXPECT_EQ(platform::readWholeFile(work / "out" / "manifest.json"), manifest);
    auto plan = service.lastPlan();
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->fits);
    EXPECT_FALSE(plan->coreML);
    EXPECT_EQ(plan->mode, 0);
    EXPECT_EQ(plan->budget, (4ull << 30) - 629145600);
    EXPECT_EQ(plan->floor, 859832320u);
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.front(), (std::array<int, 4>{1, 1, 0, 0}));
    // The page's time is learned: between the default and the page itself.
    auto learned = settings->number("cpuSecondsPerPage");
    ASSERT_TRUE(learned);
    EXPECT_EQ(settings->integer("cpuDecodeUnits"), plan->decodeUnits);
    EXPECT_EQ(settings->number("cpuSecondsPerPage." + std::to_string(plan->decodeUnits)), learned);

    // Again: the page's checkpoint is there, so nothing is read and nothing learned.
    updates.clear();
    EXPECT_EQ(service.recognize(request).numbers.at(0).file, manifest);
    EXPECT_EQ(updates, (std::vector<std::array<int, 4>>{{1, 1, 0, 0}}));
    EXPECT_EQ(settings->number("cpuSecondsPerPage"), learned);
    EXPECT_EQ(renders, 2);
  }
  // The engine took the run options: nothing was logged of them.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("set_run_options"), std::string::npos) << line;
}

}  // namespace
}  // namespace chorvale::recognition
