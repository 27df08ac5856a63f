/*
 * Drives CloudReader::read through uploads, polls, downloads and failures with no network and no
 * real waiting. ReaderFixture builds a Read whose client gives scripted answers, whose clock moves
 * only when the reader waits, and whose progress reports are collected. A test queues answers by
 * method and URL in the order they are to be given, calls read, then checks the result, the
 * requests and the reports. Many also check work/cloud-job.txt, which holds the id of the job to
 * resume.
 */
#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "platform/files.hpp"
#include "platform/log.hpp"
#include "recognition/cloud_reader.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

namespace fs = std::filesystem;
using CloudReader::Failure;

// Ends in a slash because the paths below are appended to it directly.
constexpr const char* kBase = "https://cloud.example/";
constexpr const char* kManifest =
    R"({"filing": "single", "numbers": [], "failed_pages": [], "bar_number_disagreements": []})";

// The callbacks made by read() capture this, so the fixture must outlive the Read and stay where
// it is.
struct ReaderFixture {
  testing::TempFolder root;
  platform::fake::FakeHttpClient http;
  platform::fake::FakeSettingsStore settings;
  std::vector<RecognitionUpdate::Cloud> reports;
  int waits = 0;
  // The number of the wait that answers "stop". The count starts at 1, so -1 matches none and the
  // read runs to its end.
  int cancelAfterWaits = -1;
  std::chrono::steady_clock::time_point clock{};
  // Empty means the page pictures succeeded; a text is the reason they did not.
  std::optional<std::string> picturesError;

  ReaderFixture() {
    testing::writeFile(root / "Messe.pdf", "%PDF-1.4 pages");
    fs::create_directories(root / "work");
  }

  CloudReader::Read read(std::vector<std::string> keys = {"cvk_a"}) {
    CloudReader::Read r;
    r.http = &http;
    r.base = kBase;
    r.file = root / "Messe.pdf";
    r.name = "Messe.pdf";
    r.pages = 4;
    r.keys = std::move(keys);
    r.work = root / "work";
    r.out = root / "work/out";
    r.pictures = [this] { return picturesError; };
    r.progress = [this](const RecognitionUpdate& u) { reports.push_back(std::get<RecognitionUpdate::Cloud>(u.value)); };
    r.collectionView = [](const std::string& manifest) { return CollectionFiling::decode(manifest); };
    r.settings = &settings;
    // Moves the clock instead of sleeping, so three waits look like 9 seconds to the reader.
    // Returning false asks it to stop.
    r.wait = [this](std::chrono::duration<double> d) {
      EXPECT_EQ(d.count(), 3.0);
      clock += std::chrono::seconds(3);
      return ++waits != cancelAfterWaits;
    };
    r.now = [this] { return clock; };
    // A fixed boundary makes the upload body predictable.
    r.boundary = [] { return std::string("BOUNDARY"); };
    return r;
  }

  // The extra text goes in raw after the status, so it must begin with a comma and keep the object
  // valid JSON.
  std::string job(const std::string& status, const std::string& extra = "") {
    return R"({"id": "job-1", "status": ")" + status + "\"" + extra + "}";
  }
  // Queues the final status and both downloads. Call it after queuing any earlier polls, since
  // answers for the same URL are used in order.
  void completes(const std::string& key = "") {
    (void)key;
    http.answer("GET", std::string(kBase) + "v1/recognitions/job-1", 200,
                job("completed", R"(, "files": [{"name": "manifest.json"}, {"name": "001.musicxml"}])"));
    http.answer("GET", std::string(kBase) + "v1/recognitions/job-1/files/manifest.json", 200, kManifest);
    http.answer("GET", std::string(kBase) + "v1/recognitions/job-1/files/001.musicxml", 200, "<score-partwise/>");
  }
  // Must agree with the name and page count set in read(), or the scripted upload answer will not
  // match the request.
  std::string start() const {
    return std::string(kBase) + "v1/recognitions?mode=collection&wait=0&source=Messe.pdf&page_count=4";
  }
  // Lists each authorized request as its path and key, in order; substr(7) cuts off "Bearer ".
  std::vector<std::string> keysUsed() const {
    std::vector<std::string> out;
    for (const auto& r : http.requests())
      for (const auto& [n, v] : r.headers)
        if (n == "Authorization") out.push_back(r.url.substr(std::string(kBase).size()) + " " + v.substr(7));
    return out;
  }
  // Empty when the file does not exist, which is how the tests see that no job is left to resume.
  std::optional<std::string> resume() const { return platform::readWholeFile(root / "work/cloud-job.txt"); }
};

// A call that throws nothing yields "no failure", so a missing exception shows up as a text
// mismatch.
std::string failureOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no failure";
}

TEST(CloudReader, UploadsPollsDownloadsAndFiles) {
  ReaderFixture f;
  // Queued, working, working with pages, completed: a wait precedes each of the three polls,
  // giving 9 seconds on the clock.
  f.http.answer("POST", f.start(), 202, f.job("queued"));
  f.http.answer("GET", std::string(kBase) + "v1/recognitions/job-1", 200, f.job("working"));
  f.http.answer("GET", std::string(kBase) + "v1/recognitions/job-1", 200,
                f.job("working", R"(, "pagesRead": [1], "pagesReading": [2])"));
  f.completes();
  auto filing = CloudReader::read(f.read());
  EXPECT_EQ(filing.filing, CollectionFiling::Kind::single);
  EXPECT_EQ(platform::readWholeFile(f.root / "work/out/001.musicxml"), "<score-partwise/>");
  EXPECT_FALSE(f.resume());
  // Sending, the first answer, then only the poll that carried pages.
  ASSERT_EQ(f.reports.size(), 3u);
  EXPECT_TRUE(f.reports[0].sending);
  EXPECT_FALSE(f.reports[1].sending);
  EXPECT_EQ(f.reports[2].read, std::vector<int>{1});
  EXPECT_EQ(f.reports[2].reading, std::vector<int>{2});
  EXPECT_EQ(f.reports[2].total, 4);
  // 9 seconds for 4 pages (2 turns): the spread is 1 second, half a second a turn.
  EXPECT_EQ(f.settings.number("cloud.secondsPerTurnPage"), 0.5);
  auto upload = f.http.requests().front();
  EXPECT_EQ(upload.body.substr(0, 10), "--BOUNDARY");
}

TEST(CloudReader, A404OnResumeStartsANewJob) {
  ReaderFixture f;
  platform::writeFileAtomically(f.root / "work/cloud-job.txt", "old-job");
  // A 404 under one key does not settle it: the old job is asked for with both keys before a new
  // upload starts.
  for (int i = 0; i < 2; ++i) f.http.answer("GET", std::string(kBase) + "v1/recognitions/old-job", 404);
  // The 402 moves the upload on to the second key. That key then stays with the job for its polls
  // and downloads, as the list below shows.
  f.http.answer("POST", f.start(), 402, R"({"error": {"code": "quota_exceeded", "pagesLeft": 0}})");
  f.http.answer("POST", f.start(), 202, f.job("queued"));
  f.completes();
  CloudReader::read(f.read({"cvk_a", "cvk_b"}));
  EXPECT_EQ(f.keysUsed(),
            (std::vector<std::string>{"v1/recognitions/old-job cvk_a", "v1/recognitions/old-job cvk_b",
                                      "v1/recognitions?mode=collection&wait=0&source=Messe.pdf&page_count=4 cvk_a",
                                      "v1/recognitions?mode=collection&wait=0&source=Messe.pdf&page_count=4 cvk_b",
                                      "v1/recognitions/job-1 cvk_b", "v1/recognitions/job-1/files/manifest.json cvk_b",
                                      "v1/recognitions/job-1/files/001.musicxml cvk_b"}));
  EXPECT_FALSE(f.reports[0].sending);  // waiting on the old job
  EXPECT_TRUE(f.reports[1].sending);
}

TEST(CloudReader, AResumedCompletedJobTeachesNothing) {
  ReaderFixture f;
  platform::writeFileAtomically(f.root / "work/cloud-job.txt", "job-1");
  f.completes();
  // Only a second poll would take this answer, and its text is no job, so a reader that polled
  // again would not pass unnoticed.
  f.http.answer("GET", std::string(kBase) + "v1/recognitions/job-1", 200, "unused");
  CloudReader::read(f.read());
  EXPECT_EQ(f.waits, 0);
  // The reader saw only the end of this job, so it has no reading time to store.
  EXPECT_FALSE(f.settings.number("cloud.secondsPerTurnPage"));
  EXPECT_FALSE(f.resume());
}

TEST(CloudReader, FailuresAndWhatStaysOfTheResumeFile) {
  // One row: the answers to queue, the keys to offer, the exact exception text expected, and
  // whether the job id must survive.
  struct Case {
    const char* what;
    std::function<void(ReaderFixture&)> script;
    std::vector<std::string> keys;
    std::string failure;
    bool resumeStays;
  };
  // The scripts capture this by reference, so it has to live as long as the table.
  const std::string status = std::string(kBase) + "v1/recognitions/job-1";
  const Case cases[] = {
      {"no key", [](ReaderFixture&) {}, {}, "no key", false},
      {"500 stops",
       [](ReaderFixture& f) { f.http.answer("POST", f.start(), 500); },
       {"cvk_a", "cvk_b"},
       "the cloud answered 500",
       false},
      {"truncated 200",
       [](ReaderFixture& f) { f.http.answer("POST", f.start(), 200, R"({"id": "job-1", "sta)"); },
       {"cvk_a"},
       "the cloud answered 200",
       false},
      {"all refused",
       [](ReaderFixture& f) {
         // A refusal that is not JSON carries no code but still passes the job to the next key;
         // the message shows the code from the second answer.
         f.http.answer("POST", f.start(), 402, "not json");
         f.http.answer("POST", f.start(), 402, R"({"error": {"code": "over"}})");
       },
       {"cvk_a", "cvk_b"},
       "the cloud refused the job (over)",
       false},
      {"failed job",
       [&](ReaderFixture& f) {
         // A job the cloud itself reports as failed cannot be resumed, so its id is dropped and
         // the cloud's own message becomes the error.
         f.http.answer("POST", f.start(), 202, f.job("queued"));
         f.http.answer("GET", status, 200,
                       f.job("failed", R"(, "error": {"code": "x", "message": "No staves found."})"));
       },
       {"cvk_a"},
       "No staves found.",
       false},
      {"failed without message",
       [&](ReaderFixture& f) { f.http.answer("POST", f.start(), 202, f.job("failed", R"(, "error": {"code": "x"})")); },
       {"cvk_a"},
       "the cloud could not read it",
       false},
      {"no files",
       [&](ReaderFixture& f) { f.http.answer("POST", f.start(), 202, f.job("completed")); },
       {"cvk_a"},
       "the cloud sent no manifest",
       true},
      {"six failed polls",
       [&](ReaderFixture& f) {
         f.http.answer("POST", f.start(), 202, f.job("queued"));
         // The sixth failed poll in a row ends the read. The job may still finish in the cloud, so
         // its id is kept.
         for (int i = 0; i < 6; ++i) f.http.answer("GET", status, 503);
       },
       {"cvk_a"},
       "the cloud answered 503 about the job",
       true},
      {"a file refused",
       [&](ReaderFixture& f) {
         // The upload's answer is already "completed", so the reader goes straight to the
         // downloads. When one fails the id stays, and a later read can ask for the files again.
         f.http.answer("POST", f.start(), 202, f.job("completed", R"(, "files": [{"name": "manifest.json"}])"));
         f.http.answer("GET", status + "/files/manifest.json", 404);
       },
       {"cvk_a"},
       "the cloud answered 404 for a file",
       true},
  };
  for (const auto& c : cases) {
    ReaderFixture f;
    // With no keys the read must fail before it sends a request or touches an existing resume
    // file. This row is checked apart, and its resumeStays value is not used.
    if (std::string(c.what) == "no key") platform::writeFileAtomically(f.root / "work/cloud-job.txt", "kept");
    c.script(f);
    EXPECT_EQ(failureOf([&] { CloudReader::read(f.read(c.keys)); }), c.failure) << c.what;
    if (std::string(c.what) == "no key") {
      EXPECT_EQ(f.resume(), "kept");
      EXPECT_TRUE(f.http.requests().empty());
    } else {
      EXPECT_EQ(f.resume().has_value(), c.resumeStays) << c.what;
    }
    // Unlike a 402, a 500 is not a refusal of the key, so the second key is not tried.
    if (std::string(c.what) == "500 stops") {
      EXPECT_EQ(f.http.requests().size(), 1u);
    }
  }
}

TEST(CloudReader, FiveFailedPollsAreBorne) {
  ReaderFixture f;
  f.http.answer("POST", f.start(), 202, f.job("queued"));
  // One fewer than the number that ends a read.
  for (int i = 0; i < 5; ++i) f.http.answer("GET", std::string(kBase) + "v1/recognitions/job-1", 500);
  f.completes();
  // Failed pictures cost only a log line; the read itself still succeeds.
  f.picturesError = "The PDF has no pages.";
  platform::LogCapture log;
  EXPECT_NO_THROW(CloudReader::read(f.read()));
  // One wait before each of the five failed polls and one before the poll that completes.
  EXPECT_EQ(f.waits, 6);
  EXPECT_EQ(log.lines(),
            std::vector<std::string>{"[cloud] page pictures not rendered, so no plate: The PDF has no pages."});
}

TEST(CloudReader, CancelledDuringAWait) {
  ReaderFixture f;
  f.http.answer("POST", f.start(), 202, f.job("queued"));
  f.http.answer("GET", std::string(kBase) + "v1/recognitions/job-1", 200, f.job("working"));
  // The first wait leads to the "working" poll; the second one stops the read.
  f.cancelAfterWaits = 2;
  EXPECT_THROW(CloudReader::read(f.read()), CloudReader::Cancelled);
  EXPECT_EQ(f.resume(), "job-1");  // the next attempt resumes it
}

}  // namespace
}  // namespace chorvale::recognition
