/*
 * Exercises what happens between the command line and the first window: reading the arguments,
 * opening the catalogue and preparing the device's recognition. Fake services over a temporary
 * folder stand in for the platform, and a test swaps in a real service where its outcome depends
 * on one. Work that would run in the background is either run at once or pumped by the test, so
 * the outcome is settled before it is checked.
 */
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "catalogue/scan_pages.hpp"
#include "platform/fake/fakes.hpp"
#include "platform/fake/fakes_window.hpp"
#include "platform/linux/image_service_linux.hpp"
#include "platform/linux/pdf_service_linux.hpp"
#include "shell/app_delegate.hpp"
#include "shell/start.hpp"
#include "shell/storage.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::shell {
namespace {

TEST(Start, TheCommandLine) {
  platform::fake::FakeBuildInformation build;
  // These two values make up the version line: "1.0" and "42" give "chorvale 1.0 (42)".
  build.info = {{"CFBundleShortVersionString", platform::Value("1.0")}, {"CFBundleVersion", platform::Value("42")}};
  // A status means the program should end with it, while nullopt means it goes on to start. After
  // "--" everything is something to open, even "--version". Before it, -playerQuery takes the next
  // argument with it, and is harmless as the last one.
  const struct {
    std::vector<std::string> arguments;
    std::optional<int> status;
    std::vector<std::string> toOpen;
    const char* out;
    const char* err;
  } cases[] = {
      {{"--version"}, 0, {}, "chorvale 1.0 (42)\n", ""},
      {{"--bogus"}, 2, {}, "", "chorvale: unknown option --bogus (try --help)\n"},
      {{}, std::nullopt, {}, "", ""},
      {{"a.pdf", "chorvale-signin:/oauth?code=1"}, std::nullopt, {"a.pdf", "chorvale-signin:/oauth?code=1"}, "", ""},
      {{"--", "--version", "-"}, std::nullopt, {"--version", "-"}, "", ""},
      // The player's switches are no file to open.
      {{"-playerQuery", "debug&tempo=0.5", "a.pdf"}, std::nullopt, {"a.pdf"}, "", ""},
      {{"a.pdf", "-playerQuery"}, std::nullopt, {"a.pdf"}, "", ""},
      {{"--", "-playerQuery", "x"}, std::nullopt, {"-playerQuery", "x"}, "", ""},
  };
  for (const auto& c : cases) {
    // New streams for every case, so that text written for one cannot satisfy or spoil the next.
    std::ostringstream out, err;
    auto line = readCommandLine(c.arguments, build, out, err);
    EXPECT_EQ(line.exitStatus, c.status);
    EXPECT_EQ(line.toOpen, c.toOpen);
    EXPECT_EQ(out.str(), c.out);
    EXPECT_EQ(err.str(), c.err);
  }
  std::ostringstream out, err;
  // Only the opening words of the help are checked, so its list of options can grow without
  // touching this test.
  EXPECT_EQ(readCommandLine({"--help"}, build, out, err).exitStatus, 0);
  EXPECT_NE(out.str().find("usage: chorvale"), std::string::npos);
}

// The application's catalogue writes a new scanned piece with the scan PDF
// writer: a camera shot and a page of a PDF become one two-page file, and
// the shot's page file goes.
TEST(Start, TheCatalogueWritesScannedPagesAsOnePdf) {
  testing::TempFolder root;
  platform::fake::FakeServices fakes(root.path());
  auto services = fakes.services();
  // The image and PDF services are the real ones, because the test reads back the PDF that was
  // written. They have to be in place before the catalogue is opened with these services.
  auto images = std::make_shared<platform::VipsImageService>();
  auto pdf = std::make_shared<platform::PopplerPdfService>();
  services.images = images;
  services.pdf = pdf;
  auto store = openCatalogue(services, nullptr, DeviceRecognition{});
  // A 2 by 2 image at four bytes a pixel needs 16 bytes. It is laid on a page of 612 by 792, the
  // size looked for again in the finished file.
  auto page =
      pdf->imagePage(platform::Image{2, 2, std::vector<std::uint8_t>(16, 200)}, 612, 792, std::nullopt, nullptr);
  ASSERT_TRUE(page);
  testing::writeFile(root / "Letter.pdf", std::string(page->begin(), page->end()));
  // 40 x 30 x 4 = 4800 bytes, again four a pixel. Making the page also writes the shot to a file
  // of its own, which the last check expects to be gone.
  auto shot = capture::ScanPage::fromCamera({platform::Image{40, 30, std::vector<std::uint8_t>(4800, 90)}, 6}, *images);
  ASSERT_TRUE(shot);
  // The order here is the order in the finished file: the shot becomes page 0 and the page from
  // Letter.pdf page 1.
  std::vector<capture::ScanPage> pages{*shot,
                                       capture::ScanPage(capture::ScanPage::Source::pdfPage(root / "Letter.pdf", 0))};
  EXPECT_TRUE(store->addScannedPiece(pages, "Ave verum"));
  ASSERT_EQ(store->items().size(), 1u);
  // The item knows only its file name; the folder is put together from the storage root and
  // "Catalog". The name comes from the title given above.
  auto file = storage(*services.facts).storageRoot / "Catalog" / store->items()[0].fileName;
  EXPECT_EQ(file.filename(), "Ave verum.pdf");
  auto written = pdf->open(file, nullptr);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->pageCount(), 2);
  // Pages count from 0, so this is the second one, and it has kept the size of the PDF page it
  // came from.
  EXPECT_EQ(written->box(1, platform::PdfBoxKind::media), (platform::PdfBox{0, 0, 612, 792}));
  EXPECT_FALSE(std::filesystem::exists(shot->source.file));
}

// Linux has no accelerated path: launch asks for no background preparation,
// and a preparation on request says why.
TEST(Start, TheDeviceRecognitionPreparesNothingOnLinux) {
  testing::TempFolder root;
  // The models folder, the build's values and the settings are all laid out before the recognition
  // is opened, so that it finds them when it reads them.
  std::filesystem::create_directories(root / "share" / "KYVModels");
  platform::fake::FakeServices fakes(root.path());
  fakes.build->resources = root / "share";
  fakes.build->info.insert_or_assign("ChorvaleDirect", platform::Value("YES"));
  fakes.settings->values.insert_or_assign("recognitionEngine", platform::Value("neuralEngine"));
  // The settings claim that the models were prepared once. The status checked below must still be
  // notPrepared: the stored flag alone is not enough.
  fakes.settings->values.insert_or_assign("fastModelsPrepared", platform::Value(true));
  auto device = openDeviceRecognition(fakes.services());
  // Jobs run at once on this thread, so everything launch hands over is finished when
  // didFinishLaunching returns, and an empty list of submitted jobs really means that none was
  // asked for.
  AppDelegate delegate(fakes.deferredJobs, fakes.build, modelPreparation(device.fastModels),
                       [](std::function<void()> job) { job(); });
  delegate.didFinishLaunching();
  EXPECT_TRUE(fakes.deferredJobs->submitted.empty());
  EXPECT_EQ(device.fastModels->preparedStatus(), recognition::FastModels::Readiness::notPrepared);
  EXPECT_EQ(device.fastModels->mode(), recognition::FastModels::Mode::neuralEngine);
  EXPECT_TRUE(device.fastModels->directDistribution());

  device.fastModels->prepare();
  // The preparation may finish on another thread and report through the main actor, so its pending
  // calls are run here between short sleeps. The count bounds the wait: 2000 rounds of at least 1
  // ms, about two seconds, after which the comparison below fails instead of hanging.
  for (int i = 0; i < 2000 && device.fastModels->state().kind == recognition::FastModels::State::Case::preparing; ++i) {
    fakes.mainActor->runPending();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(device.fastModels->state(),
            recognition::FastModels::State::failed("The Neural Engine is not available on this device."));
}

}  // namespace
}  // namespace chorvale::shell
