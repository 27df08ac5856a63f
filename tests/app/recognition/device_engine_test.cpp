// The device recognition job against the linked engine and the development
// models: the plan, the run options it accepts, and the split's own message
// while the collection split is not built.

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/log.hpp"
#include "recognition/recognition_service.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

namespace fs = std::filesystem;

TEST(DeviceEngineTest, JobPlansInstallsTheRunOptionsAndHandsBackTheEnginesMessage) {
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
  std::vector<fs::path> rendered;
  e.renderPages = [&rendered](const RecognitionRequest& r) {
    auto page = r.work / "page-001.png";
    fs::copy_file(CHORVALE_SAMPLE_PAGE, page, fs::copy_options::overwrite_existing);
    rendered.push_back(page);
    return rendered;
  };
  platform::LogCapture log;
  {
    DeviceRecognitionService service(std::move(e));
    RecognitionRequest request{root / "Catalog" / "hymn.png", true,       root / "Work" / "A",
                               root / "Work" / "A" / "out",   "hymn.png", nullptr};
    try {
      service.recognize(request);
      FAIL() << "the split is not built, yet it answered";
    } catch (const RecognitionError& e) {
      EXPECT_EQ(e.kind(), RecognitionError::Case::native);
      EXPECT_EQ(std::string(e.what()).rfind("the collection split is not built yet", 0), 0u) << e.what();
    }
    auto plan = service.lastPlan();
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->fits);
    EXPECT_FALSE(plan->coreML);
    EXPECT_EQ(plan->mode, 0);
    EXPECT_EQ(plan->budget, (4ull << 30) - 629145600);
    EXPECT_EQ(plan->floor, 859832320u);
    EXPECT_GE(plan->threads, 1);
  }
  EXPECT_TRUE(fs::exists(root / "Work" / "A" / "page-001.png"));
  // The engine took the run options: nothing was logged of them.
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("set_run_options"), std::string::npos) << line;
  // Nothing is learned from a failed split.
  EXPECT_FALSE(settings->values.count("cpuSecondsPerPage"));
}

}  // namespace
}  // namespace chorvale::recognition
