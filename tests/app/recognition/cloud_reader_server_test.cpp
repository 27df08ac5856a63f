/*
 * Tests cloud reading and key storage against real resources: a local HTTP server and a file on
 * disk. The first test runs CloudReader::read twice with the same settings: the first run is
 * stopped at its first wait, and the second picks up the job id left in the work folder. The
 * second test makes several CloudKey objects that share only the secrets file, so what a later one
 * knows must have come from disk.
 */
#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "platform/files.hpp"
#include "platform/linux/http_client_linux.hpp"
#include "recognition/cloud_reader.hpp"
#include "support/local_http_server.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

// The whole road over a real connection: upload, polling, a stop mid-poll,
// then a resume that downloads the results and files them.
TEST(CloudReaderOverHttp, ReadsAndResumesAfterAStop) {
  // Atomic, so the count holds whichever thread the server runs its handler on.
  std::atomic<int> polls{0};
  testing::LocalHttpServer server([&](const testing::ReceivedRequest& r, testing::Connection& c) {
    using S = testing::LocalHttpServer;
    // An upload that lacks any of these parts falls through to the 404 below, so a wrong request
    // makes the read fail.
    if (r.method == "POST" &&
        r.target.starts_with("/v1/recognitions?mode=collection&wait=0&source=Ave.pdf&page_count=2") &&
        r.headers.count("authorization") && r.headers.at("authorization") == "Bearer cvk_local" &&
        r.body.find("%PDF-1.4") != std::string::npos) {
      c.send(S::response(202, R"({"id": "job-7", "status": "queued"})"));
    } else if (r.target == "/v1/recognitions/job-7") {
      // The increment comes first, so poll 1 answers "working" and later polls answer "completed".
      c.send(S::response(200, ++polls == 1
                                  ? R"({"id": "job-7", "status": "working", "pagesRead": [1]})"
                                  : R"({"id": "job-7", "status": "completed", "files": [{"name": "manifest.json"}]})"));
    } else if (r.target == "/v1/recognitions/job-7/files/manifest.json") {
      c.send(S::response(
          200, R"({"filing": "folder", "numbers": [], "failed_pages": [2], "bar_number_disagreements": []})"));
    } else {
      c.send(S::response(404, "{}"));
    }
  });
  testing::TempFolder root;
  testing::writeFile(root / "Ave.pdf", "%PDF-1.4 two pages");
  std::filesystem::create_directories(root / "work");
  platform::LinuxHttpClient http;
  CloudReader::Read read;
  read.http = &http;
  read.base = server.url("/");
  ASSERT_TRUE(CloudReader::isAcceptableBase(read.base));
  read.file = root / "Ave.pdf";
  read.name = "Ave.pdf";
  read.pages = 2;
  read.keys = {"cvk_local"};
  read.work = root / "work";
  read.out = root / "work/out";
  read.collectionView = [](const std::string& m) { return CollectionFiling::decode(m); };
  std::vector<RecognitionUpdate::Cloud> reports;
  read.progress = [&](const RecognitionUpdate& u) { reports.push_back(std::get<RecognitionUpdate::Cloud>(u.value)); };
  read.wait = [](std::chrono::duration<double>) { return false; };  // stopped at the first wait

  // The task holds read by reference, so get() must finish before read.wait is replaced below. It
  // also rethrows the task's exception here.
  auto first = std::async(std::launch::async, [&] { CloudReader::read(read); });
  EXPECT_THROW(first.get(), CloudReader::Cancelled);
  // The stop leaves the job id behind, which the second read needs to avoid a new upload.
  EXPECT_EQ(platform::readWholeFile(root / "work/cloud-job.txt"), "job-7");

  read.wait = [](std::chrono::duration<double>) { return true; };
  auto second = std::async(std::launch::async, [&] { return CloudReader::read(read); });
  auto filing = second.get();
  EXPECT_EQ(filing.filing, CollectionFiling::Kind::folder);
  EXPECT_EQ(filing.failedPages, std::vector<std::int64_t>{2});
  EXPECT_FALSE(std::filesystem::exists(root / "work/cloud-job.txt"));
  EXPECT_TRUE(std::filesystem::exists(root / "work/out/manifest.json"));
  // The first run stops before polling; the resumed one polls at once, waits, then polls again.
  EXPECT_EQ(polls.load(), 2);
  ASSERT_GE(reports.size(), 2u);
  EXPECT_TRUE(reports[0].sending);
}

}  // namespace
}  // namespace chorvale::recognition

#include <sys/stat.h>

#include "platform/fake/fakes.hpp"
#include "platform/linux/secret_store_linux.hpp"
#include "recognition/cloud_key.hpp"

namespace chorvale::recognition {
namespace {

// The keys outlive a restart in the owner-only file, which holds no key
// for anyone else to read.
TEST(CloudKeyOnLinux, KeysComeBackFromTheOwnerOnlyFile) {
  testing::TempFolder dir;
  auto file = dir / "chorvale/secrets.json";
  // Each call builds new stores over the same path, which stands for a restart.
  auto make = [&] {
    CloudKey::Environment e;
    e.settings = std::make_shared<platform::fake::FakeSettingsStore>();
    e.secrets = std::make_shared<platform::OwnerOnlyFileSecretStore>(file);
    e.keyPrefix = "cvk_";
    return std::make_unique<CloudKey>(e);
  };
  {
    auto keys = make();
    ASSERT_TRUE(keys->saveManualKey(" cvk_pasted\n"));
  }
  auto again = make();
  EXPECT_EQ(again->manualKey(), "cvk_pasted");
  EXPECT_FALSE(again->signedIn());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Saving empty text removes the key from the file too, as a freshly made CloudKey confirms.
  ASSERT_TRUE(again->saveManualKey(""));
  EXPECT_FALSE(make()->manualKey());
}

}  // namespace
}  // namespace chorvale::recognition
