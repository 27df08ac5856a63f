/*
 * Checks the parts around a cloud read: the exact requests and the decoding of answers, the
 * accepted server addresses, the order in which keys are tried, the storage of keys, and the
 * estimate of reading time. The request, decoding and KeyStack tests call plain functions with
 * literal input. The CloudKey tests go through KeyFixture, whose fake stores outlive each
 * CloudKey, and they run the main actor's pending work by hand before looking at results. The
 * estimate tests share a settings store between the functions that learn and those that predict,
 * so values set earlier in a test affect later lines.
 */
#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "recognition/cloud_key.hpp"
#include "recognition/cloud_recognition.hpp"
#include "recognition/key_stack.hpp"

namespace chorvale::recognition {
namespace {

namespace CR = CloudRecognition;

// Quotes and line breaks in the name would end the quoted filename or the header line, so each
// becomes an underscore: the closing quote and the newline give the two before ".pdf". An empty
// file still gets the line break that precedes the closing boundary.
TEST(CloudWire, MultipartBodyOfAnEmptyFile) {
  EXPECT_EQ(CR::multipartBody("", "Ave \"Verum\"\n.pdf", "B-1"),
            "--B-1\r\n"
            "Content-Disposition: form-data; name=\"file\"; filename=\"Ave _Verum__.pdf\"\r\n"
            "Content-Type: application/pdf\r\n\r\n"
            "\r\n--B-1--\r\n");
  // The content holds a zero byte, so lengths are given explicitly: 7 bytes of file, and sizeof
  // less the literal's terminator. The file's own trailing line break is kept, and another is
  // added before the boundary.
  const char bytes[] =
      "--X\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.pdf\"\r\n"
      "Content-Type: application/pdf\r\n\r\n%PDF\0\r\n\r\n--X--\r\n";
  EXPECT_EQ(CR::multipartBody(std::string("%PDF\0\r\n", 7), "a.pdf", "X"), std::string(bytes, sizeof bytes - 1));
}

TEST(CloudWire, RequestsAndTheirQuery) {
  const std::string base = "https://cloud.example/";
  // A page count of 0 leaves page_count out of the query. The name is percent-encoded there, so
  // its quotes and newline survive, unlike in the multipart header.
  auto start = CR::startRequest(base, "cvk_1", "pdf", "Ave \"x\"\n.pdf", 0, "B");
  EXPECT_EQ(start.method, "POST");
  EXPECT_EQ(start.url, "https://cloud.example/v1/recognitions?mode=collection&wait=0&source=Ave%20%22x%22%0A.pdf");
  EXPECT_EQ(start.timeout, std::chrono::seconds(300));
  EXPECT_EQ(start.headers, (platform::HttpHeaders{{"Authorization", "Bearer cvk_1"},
                                                  {"Content-Type", "multipart/form-data; boundary=B"}}));
  // The source in the query is cut to 200 characters, while the filename in the body keeps all
  // 250.
  std::string longName(250, 'a');
  auto counted = CR::startRequest(base, "k", "", longName, 12, "B");
  EXPECT_EQ(counted.url,
            base + "v1/recognitions?mode=collection&wait=0&source=" + std::string(200, 'a') + "&page_count=12");
  EXPECT_NE(counted.body.find("filename=\"" + longName + "\""), std::string::npos);
  // The job id is encoded as part of the path, so a space cannot break the URL.
  EXPECT_EQ(CR::statusRequest(base, "k", "job 1").url, base + "v1/recognitions/job%201");
  EXPECT_EQ(CR::fileRequest(base, "k", "j", "001.musicxml").url, base + "v1/recognitions/j/files/001.musicxml");
  EXPECT_EQ(CR::usageRequest(base, "cvk_2").headers, (platform::HttpHeaders{{"Authorization", "Bearer cvk_2"}}));
  // The health request carries no key, so it can be made before there is one.
  EXPECT_TRUE(CR::healthRequest(base).headers.empty());
  EXPECT_EQ(CR::healthRequest(base).url, base + "health");
}

TEST(CloudWire, ResultNamesAndRecords) {
  // Only the first three names pass. The others fail for another ending, a leading dot, a folder
  // separator, an upper-case ending and a line break.
  auto job = CR::Job::decode(R"({"id": "j", "status": "completed", "error": null, "files": [
    {"name": "manifest.json"}, {"name": "001.musicxml"}, {"name": "001.ink.json"}, {"name": "notes.txt"},
    {"name": ".001.musicxml"}, {"name": "a/001.ink.json"}, {"name": "002.MUSICXML"}, {"name": "bad\n.musicxml"}]})");
  ASSERT_TRUE(job);
  EXPECT_FALSE(job->error);
  EXPECT_EQ(CR::resultFiles(*job), (std::vector<std::string>{"manifest.json", "001.musicxml", "001.ink.json"}));
  // A list that was not sent stays distinct from an empty one, yet both give no result files.
  auto bare = CR::Job::decode(R"({"id": "j", "status": "queued", "error": null})");
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->files);
  EXPECT_TRUE(CR::resultFiles(*bare).empty());
  // Refused as a whole: no status, a file without a name, an error without a code, and two texts
  // that are not complete JSON.
  for (const char* broken :
       {R"({"id": "j"})", R"({"id": "j", "status": "x", "files": [{}]})",
        R"({"id": "j", "status": "x", "error": {"message": "m"}})", "[", "{\"id\": \"j\", \"status\": "})
    EXPECT_FALSE(CR::Job::decode(broken)) << broken;

  EXPECT_EQ(CR::refusal(R"({"error": {"code": "quota", "pagesNeeded": 12}})"),
            (CR::Refusal{"quota", 12, std::nullopt}));
  // A number sent as text is no count, but 3.0 has a whole value and reads as 3.
  EXPECT_EQ(CR::refusal(R"({"error": {"code": "quota", "pagesNeeded": "12", "pagesLeft": 3.0}})"),
            (CR::Refusal{"quota", std::nullopt, 3}));
  EXPECT_FALSE(CR::refusal(R"({"error": "quota"})"));
  EXPECT_FALSE(CR::refusal("not json"));
  // Counts no 64-bit integer holds are no counts: never converted.
  const struct {
    // Inserted without quotes, so the parser meets the number exactly as written.
    // 9223372036854775807 is the largest value that fits and one more is refused; 4e3 is whole and
    // gives 4000, while 2.5 is not.
    const char* needed;
    std::optional<std::int64_t> count;
  } counts[] = {
      {"1e19", std::nullopt},
      {"-1e300", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"2.5", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"-9.223372036854775808e18", INT64_MIN},
      {"4e3", 4000},
  };
  for (const auto& c : counts)
    EXPECT_EQ(CR::refusal(std::string(R"({"error": {"code": "quota", "pagesNeeded": )") + c.needed +
                          R"(, "pagesLeft": )" + c.needed + "}}"),
              (CR::Refusal{"quota", c.count, c.count}))
        << c.needed;
  EXPECT_EQ(CR::engines(R"({"engines": 3})"), 3);
  EXPECT_FALSE(CR::engines(R"({"engines": "3"})"));
  // A null email and an absent field decode alike, as no value.
  EXPECT_EQ(CR::Usage::decode(R"({"pagesLeft": 7, "email": null})"), (CR::Usage{{}, {}, 7, {}, {}}));
}

TEST(CloudWire, OnlySafeBaseAddresses) {
  platform::fake::FakeBuildInformation build;
  // With no address in the build information there is no base at all.
  EXPECT_FALSE(CloudReader::base(build));
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"https://cloud.example", "https://cloud.example/"},
      {"https://cloud.example/api/", "https://cloud.example/api/"},
      {"http://cloud.example/", std::nullopt},
      {"http://127.0.0.1:8443/", "http://127.0.0.1:8443/"},
      {"ftp://cloud.example/", std::nullopt},
      {"https://", std::nullopt},
  };
  for (const auto& [address, base] : cases) {
    build.info.insert_or_assign("ChorvaleCloudURL", platform::Value(address));
    EXPECT_EQ(CloudReader::base(build), base) << address;
  }
}

TEST(KeyStack, OrderAndTotals) {
  using KeyStack::Entry;
  // Each entry is a key with its page count; an empty count means it is not known.
  std::vector<Entry> entries{{"P", 5}, {"Q", std::nullopt}, {"R", 20}};
  // For 10 pages P's 5 are too few, so P moves behind Q and R but is still offered. An unknown
  // count does not move Q back. For 5 pages P is enough and the order stays as given.
  EXPECT_EQ(KeyStack::keys(entries, 10), (std::vector<std::string>{"Q", "R", "P"}));
  EXPECT_EQ(KeyStack::keys(entries, 5), (std::vector<std::string>{"P", "Q", "R"}));
  EXPECT_TRUE(KeyStack::keys({}, 5).empty());
  // Without entries the largest allowance is 0, but the pages left are unknown.
  EXPECT_EQ(KeyStack::largestAllowance({}), 0);
  EXPECT_EQ(KeyStack::pagesLeft({}), std::nullopt);
  // One unknown count makes both totals unknown, since Q might hold more than the rest.
  EXPECT_EQ(KeyStack::largestAllowance(entries), std::nullopt);
  EXPECT_EQ(KeyStack::pagesLeft(entries), std::nullopt);
  // The allowance is the largest single count, 20, while the pages left are the sum, 5 + 20.
  EXPECT_EQ(KeyStack::largestAllowance({{"P", 5}, {"R", 20}}), 20);
  EXPECT_EQ(KeyStack::pagesLeft({{"P", 5}, {"R", 20}}), 25);
  // Missing and empty keys are dropped, and a repeated key keeps its first place.
  EXPECT_EQ(KeyStack::candidates({std::string("A"), std::nullopt, std::string(""), std::string("A"), std::string("B")}),
            (std::vector<std::string>{"A", "B"}));
}

// The fakes are shared with each CloudKey, so a test can inspect what was stored, and a second
// make() acts as a restart.
struct KeyFixture {
  std::shared_ptr<platform::fake::FakeSettingsStore> settings = std::make_shared<platform::fake::FakeSettingsStore>();
  std::shared_ptr<platform::fake::FakeSecretStore> secrets = std::make_shared<platform::fake::FakeSecretStore>();
  std::shared_ptr<platform::fake::FakeHttpClient> http = std::make_shared<platform::fake::FakeHttpClient>();
  std::shared_ptr<platform::fake::FakeMainActor> mainActor = std::make_shared<platform::fake::FakeMainActor>();
  // Read when signIn runs, so a test may change it after make(). Empty stands for a sign-in that
  // gave nothing.
  std::optional<AccountSignInResult> signInAnswer;
  const std::string base = "https://cloud.example/";

  std::unique_ptr<CloudKey> make() {
    return std::make_unique<CloudKey>(CloudKey::Environment{
        settings, secrets, http, mainActor, base, "cvk_",
        [this](std::function<void(std::optional<AccountSignInResult>)> done) { done(signInAnswer); }});
  }
  // Writes to the secret store directly, past CloudKey's own checks; the tests do this before
  // make().
  void store(const char* account, std::string key) {
    secrets->items[{kCloudKeychainService, account}] = platform::Bytes(key.begin(), key.end());
  }
  // The requests in order, with the key appended where one was sent, so a health request shows as
  // its bare path.
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const auto& r : http->requests()) {
      std::string who;
      for (const auto& [name, value] : r.headers)
        if (name == "Authorization") who = " " + value.substr(7);
      out.push_back(r.url.substr(base.size()) + who);
    }
    return out;
  }
};

TEST(CloudKey, NormalisedKeys) {
  KeyFixture f;
  auto keys = f.make();
  // Outer white space is trimmed, but a space inside, the bare prefix or another prefix makes the
  // text no key. Letters beyond ASCII are kept.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"  cvk_abc \n", "cvk_abc"}, {"cvk_a b", std::nullopt}, {"cvk_", std::nullopt},
      {"xyz_abc", std::nullopt},   {"", std::nullopt},        {"\tcvk_\u00e9t\u00e9", "cvk_\u00e9t\u00e9"},
  };
  for (const auto& [text, key] : cases) EXPECT_EQ(keys->normalizedKey(text), key) << text;
  EXPECT_FALSE(keys->saveManualKey("cvk_a b"));
  EXPECT_FALSE(keys->manualKey());
  EXPECT_TRUE(keys->saveManualKey("  cvk_manual\n"));
  EXPECT_EQ(keys->manualKey(), "cvk_manual");
  // Blank text is a request to remove the key, so it succeeds, whereas malformed text returns
  // false. The stored item is deleted, not left empty.
  EXPECT_TRUE(keys->saveManualKey("   "));
  EXPECT_FALSE(keys->manualKey());
  EXPECT_FALSE(f.secrets->items.count({kCloudKeychainService, "manual-key"}));
}

TEST(CloudKey, KeysComeBackAfterARestart) {
  KeyFixture f;
  f.store("signed-in", "cvk_same");
  f.settings->values.insert_or_assign("cloud.always", platform::Value("yes"));  // not a Boolean
  {
    auto keys = f.make();
    // The same key in both places is offered once, yet each place keeps its own copy, as the
    // restart below shows.
    EXPECT_TRUE(keys->saveManualKey("cvk_same"));
    EXPECT_EQ(keys->keys(), std::vector<std::string>{"cvk_same"});
    EXPECT_EQ(keys->keyEntries().size(), 1u);
    EXPECT_FALSE(keys->alwaysChoice());
  }
  auto again = f.make();
  EXPECT_EQ(again->manualKey(), "cvk_same");
  EXPECT_EQ(again->signedIn(), "cvk_same");
}

TEST(CloudKey, CombinedUsage) {
  KeyFixture f;
  f.store("signed-in", "cvk_one");
  f.store("manual-key", "cvk_two");
  f.http->answer("GET", f.base + "health", 200, R"({"engines": 0})");
  // The signed-in key is asked first, so it takes this answer and the manual key takes the next.
  f.http->answer("GET", f.base + "v1/usage", 200,
                 R"({"pagesUsed": 3, "pagesLimit": 10, "pagesLeft": 7, "maxPages": 40})");
  f.http->answer("GET", f.base + "v1/usage", 200, R"({"pagesUsed": 1, "pagesLeft": 2, "maxPages": 60})");
  auto keys = f.make();
  EXPECT_FALSE(keys->combinedUsage());
  bool done = false;
  keys->refreshUsage([&] { done = true; });
  // The callback's result is checked only after the main actor's pending work has run.
  f.mainActor->runPending();
  EXPECT_TRUE(done);
  EXPECT_EQ(f.asked(), (std::vector<std::string>{"health", "v1/usage cvk_one", "v1/usage cvk_two"}));
  // Used and left pages add up: 3 + 1 and 7 + 2. The second key sent no limit, so the total limit
  // is unknown. The largest document is the greater of 40 and 60, not their sum.
  EXPECT_EQ(keys->combinedUsage(), (CR::Usage{4, std::nullopt, 9, 60, std::nullopt}));
  EXPECT_FALSE(f.settings->values.count("cloud.engines"));  // 0 engines is no count
}

TEST(CloudKey, A401SignsOutOnlyTheSignedInKey) {
  KeyFixture f;
  f.store("signed-in", "cvk_one");
  f.store("manual-key", "cvk_two");
  f.settings->values.insert_or_assign("cloud-signed-in-email", platform::Value("singer@example.org"));
  f.http->answer("GET", f.base + "health", 200, R"({"engines": 2})", true);
  f.http->answer("GET", f.base + "v1/usage", 401);
  f.http->answer("GET", f.base + "v1/usage", 401);
  auto keys = f.make();
  keys->refreshUsage();
  f.mainActor->runPending();  // also runs the refresh the sign-out starts
  EXPECT_FALSE(keys->signedIn());
  EXPECT_FALSE(keys->signedInEmail());
  EXPECT_FALSE(f.settings->values.count("cloud-signed-in-email"));
  EXPECT_FALSE(f.secrets->items.count({kCloudKeychainService, "signed-in"}));
  EXPECT_EQ(keys->manualKey(), "cvk_two");  // a 401 never drops it
  // The first refresh ends at the signed-in key's 401. Signing out starts another, which begins
  // again with health and asks with the manual key alone.
  EXPECT_EQ(f.asked(), (std::vector<std::string>{"health", "v1/usage cvk_one", "health", "v1/usage cvk_two"}));
  EXPECT_EQ(*f.settings->values.at("cloud.engines").integer(), 2);
}

TEST(CloudKey, SignInKeepsTheKeyAndAddress) {
  KeyFixture f;
  auto keys = f.make();
  // Starts as true so that the false below can only have come from the callback.
  bool result = true;
  keys->signIn([&](bool ok) { result = ok; });
  EXPECT_FALSE(result);  // the sign-in answered nothing
  f.signInAnswer = AccountSignInResult{"cvk_web", "singer@example.org"};
  keys->signIn([&](bool ok) { result = ok; });
  f.mainActor->runPending();
  EXPECT_TRUE(result);
  EXPECT_EQ(keys->signedIn(), "cvk_web");
  EXPECT_EQ(*f.settings->values.at("cloud-signed-in-email").text(), "singer@example.org");
  // The key is stored as its bare bytes, with no terminator or quoting.
  EXPECT_EQ(f.secrets->items.at({kCloudKeychainService, "signed-in"}),
            platform::Bytes({'c', 'v', 'k', '_', 'w', 'e', 'b'}));
}

}  // namespace
}  // namespace chorvale::recognition

#include <limits>

#include "recognition/cloud_estimate.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::recognition {
namespace {

TEST(CloudEstimate, EstimatesTable) {
  platform::fake::FakeSettingsStore settings;
  // These values fit 30 seconds plus 20 for each turn, where a turn covers up to 25 pages but no
  // more than half the document, and at least one. So 49 pages take three turns of up to 24, or 90
  // seconds, while 50 take two turns of 25, or 70. No pages take no time.
  const std::pair<int, double> plain[] = {{0, 0},   {1, 50},  {2, 70},  {3, 90},    {4, 70},   {10, 70},
                                          {49, 90}, {50, 70}, {60, 90}, {100, 110}, {101, 130}};
  for (const auto& [pages, seconds] : plain)
    EXPECT_EQ(CloudRecognition::estimatedSeconds(pages, settings), seconds) << pages;
  // Four engines narrow a turn to 4 pages: 10 pages need 3 turns, 30 + 60 seconds, and 100 need
  // 25, 30 + 500.
  settings.values.insert_or_assign("cloud.engines", platform::Value(std::int64_t{4}));
  EXPECT_EQ(CloudRecognition::estimatedSeconds(10, settings), 90);
  EXPECT_EQ(CloudRecognition::estimatedSeconds(100, settings), 530);
  settings.values.insert_or_assign("cloud.engines", platform::Value(std::int64_t{40}));
  // Half the document still caps the width, so 40 engines give 15 for 30 pages.
  EXPECT_EQ(CloudRecognition::turnWidth(30, settings), 15);
  // A count below one is ignored and the usual 25 pages a turn apply: 60 pages make 3 turns.
  settings.values.insert_or_assign("cloud.engines", platform::Value(std::int64_t{-2}));
  EXPECT_EQ(CloudRecognition::turns(60, settings), 3);
  // A stored speed that is not a number falls back to 20 seconds a turn.
  settings.values.insert_or_assign("cloud.secondsPerTurnPage", platform::Value("fast"));
  EXPECT_EQ(CloudRecognition::estimatedSeconds(1, settings), 50);
}

TEST(CloudEstimate, Learning) {
  platform::fake::FakeSettingsStore settings;
  auto speed = [&] { return settings.values.at("cloud.secondsPerTurnPage").number(); };
  // Ten pages are two turns, so (90 - 30) / 2 gives 30, stored as it is when no speed was known.
  CloudRecognition::noteReadingTime(10, 90, settings);
  EXPECT_EQ(speed(), 30);
  // A known speed is averaged with the new one: (20 + 30) / 2.
  settings.values.insert_or_assign("cloud.secondsPerTurnPage", platform::Value(20.0));
  CloudRecognition::noteReadingTime(10, 90, settings);
  EXPECT_EQ(speed(), 25);
  settings.values.clear();
  // 25 seconds is below the fixed 30, so the remainder counts as 1 second instead of going
  // negative.
  CloudRecognition::noteReadingTime(1, 25, settings);
  EXPECT_EQ(speed(), 1);
  settings.values.clear();
  // Times that are zero, negative or not finite, and a read of no pages, must leave the settings
  // untouched, or they would spoil later estimates.
  for (double bad : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    CloudRecognition::noteReadingTime(4, bad, settings);
  CloudRecognition::noteReadingTime(0, 90, settings);
  EXPECT_TRUE(settings.values.empty());
}

TEST(CloudEstimate, ReadScanMemory) {
  platform::fake::FakeSettingsStore settings;
  // Fills the list to its limit of 500, oldest first.
  for (int i = 0; i < 500; ++i) CloudRecognition::noteScanRead("d" + std::to_string(i), settings);
  CloudRecognition::noteScanRead("d0", settings);  // moves to the end
  auto list = *settings.values.at("cloud.readScans").list();
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(*list.front().text(), "d1");
  EXPECT_EQ(*list.back().text(), "d0");
  // d1 became the oldest when d0 moved to the end, so it is the one dropped.
  CloudRecognition::noteScanRead("d500", settings);  // the 501st drops the oldest
  list = *settings.values.at("cloud.readScans").list();
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(*list.front().text(), "d2");

  testing::TempFolder dir;
  // An empty file still has a digest; only a file that is not there gives none.
  testing::writeFile(dir / "empty.pdf", "");
  EXPECT_EQ(CloudRecognition::fileDigest(dir / "empty.pdf"),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_FALSE(CloudRecognition::fileDigest(dir / "missing.pdf"));
}

}  // namespace
}  // namespace chorvale::recognition
