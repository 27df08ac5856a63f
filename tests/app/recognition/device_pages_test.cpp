// The device job over the real page renderer, engine and development
// models: a dropped two-page PDF has its pages rendered into the work folder
// with their records, and a second reading renders nothing again.

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "recognition/page_render.hpp"
#include "recognition/recognition_service.hpp"
#include "support/page_fixtures.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

namespace fs = std::filesystem;

TEST(DevicePages, APdfIsRenderedOnceIntoTheWorkFolder) {
  if (!fs::exists(fs::path(CHORVALE_DEV_MODELS) / "segnet.onnx")) GTEST_SKIP() << "no development models";
  testing::TempFolder root;
  fs::create_directories(root / "resources");
  fs::create_directory_symlink(CHORVALE_DEV_MODELS, root / "resources" / "KYVModels");
  auto pdf = std::make_shared<platform::PopplerPdfService>();
  auto images = std::make_shared<platform::VipsImageService>();
  fs::create_directories(root / "Catalog");
  testing::writePdf(root / "Catalog/Two.pdf", {{612, 792}, {612, 792}}, *pdf, *images);

  auto facts = std::make_shared<platform::fake::FakePlatformFacts>();
  facts->processors = 2;
  facts->availableMemory = 4ull << 30;
  FastModels::Environment m;
  m.settings = std::make_shared<platform::fake::FakeSettingsStore>();
  DeviceRecognitionService::Environment e;
  e.fastModels = std::make_shared<FastModels>(std::move(m));
  e.facts = facts;
  e.pdf = pdf;
  e.resourceFolder = root / "resources";
  e.native = std::make_shared<NativeCollection>();
  e.renderPages = [pdf, images](const RecognitionRequest& r) {
    return r.picture ? renderPicturePage(r.source, r.work, r.progress, *images)
                     : renderPDFPages(r.source, r.work, r.progress, *pdf, *images);
  };
  std::vector<std::pair<int, int>> preparing;
  std::mutex mutex;
  auto work = root / "Work/6F9619FF-8B86-D011-B42D-00C04FC964FF";
  RecognitionRequest request{
      root / "Catalog/Two.pdf", false, work, work / "out", "Two.pdf", [&](const RecognitionUpdate& u) {
        std::lock_guard lock(mutex);
        if (auto* p = std::get_if<RecognitionUpdate::Preparing>(&u.value)) preparing.emplace_back(p->page, p->total);
      }};
  auto outcome = [&](DeviceRecognitionService& service) -> std::string {
    try {
      auto filing = service.recognize(request);
      return "filed " + std::to_string(filing.numbers.size());
    } catch (const std::exception& e) {
      return e.what();
    }
  };
  DeviceRecognitionService service(std::move(e));
  auto first = outcome(service);
  EXPECT_EQ(first, "filed 0");  // the engine found no music: nothing is filed
  for (const char* name : {"page-001.png", "page-001.source.json", "page-002.png", "page-002.source.json"})
    EXPECT_TRUE(fs::exists(work / name)) << name;
  EXPECT_EQ(images->pixelSize(work / "page-002.png"), (platform::PixelSize{2550, 3300}));
  EXPECT_EQ(preparing, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  // Pages without music: nothing filed, the same the second time,
  // which renders no page again and only writes the records.
  auto written = fs::last_write_time(work / "page-001.png");
  fs::remove(work / "page-001.source.json");
  preparing.clear();
  EXPECT_EQ(outcome(service), first);
  EXPECT_EQ(fs::last_write_time(work / "page-001.png"), written);
  EXPECT_TRUE(fs::exists(work / "page-001.source.json"));
  EXPECT_EQ(preparing, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
}

}  // namespace
}  // namespace chorvale::recognition
