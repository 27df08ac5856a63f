/*
 * Runs the updater against canned HTTP answers and a hand-driven clock, from reading the release
 * feed to what the banner offers. Whether the running copy can be replaced decides the path: if
 * not, a newer build leads to the download page; if so, the image is fetched, checked against the
 * feed's digest and staged. Background jobs run at once, but results reach the main actor's queue,
 * so a test calls settle() before it looks at the state.
 */
#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"
#include "shell/mac_updater.hpp"
#include "support/temp_folder.hpp"

namespace chorvale::shell {
namespace {

// A printf template, so it may hold no other percent sign than the %s for the digest. Build 43 is
// one above the fixture's default of 42, and size 3 fits the three-byte bodies served below.
constexpr const char* kFeed =
    R"({"files": {"linux-x86_64": {"build": 43, "version": "1.0.43", "size": 3, "sha256": "%s"}}})";
// The SHA-256 digest of the three bytes "abc".
constexpr const char* kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string feed(const char* digest = kAbc) {
  char text[512];
  std::snprintf(text, sizeof text, kFeed, digest);
  return text;
}

struct UpdaterFixture {
  testing::TempFolder cache;
  std::shared_ptr<platform::fake::FakeMainActor> mainActor = std::make_shared<platform::fake::FakeMainActor>();
  std::shared_ptr<platform::fake::FakeHttpClient> http = std::make_shared<platform::fake::FakeHttpClient>();
  std::vector<std::string> opened;
  bool replaceable = false;
  std::unique_ptr<MacUpdater> updater;

  // The defaults describe a copy that can update. The lambdas capture this and read replaceable
  // when called, so the flag may also be changed after make().
  MacUpdater& make(std::optional<std::string> build = "42",
                   std::optional<std::string> url = "https://updates.example/chorvale") {
    MacUpdater::Environment e;
    e.http = http;
    e.mainActor = mainActor;
    e.buildNumber = std::move(build);
    e.updateURL = std::move(url);
    e.entry = "linux-x86_64";
    e.staging = {cache / "chorvale-update", "linux-x86_64"};
    e.canReplaceApp = [this] { return replaceable; };
    e.openURL = [this](const std::string& u) { opened.push_back(u); };
    // Runs the job inline, which keeps the tests free of threads.
    e.background = [](std::function<void()> job) { job(); };
    updater = std::make_unique<MacUpdater>(std::move(e));
    return *updater;
  }
  void settle() { mainActor->runPending(); }
};

TEST(MacUpdater, AManualCopyOffersTheDownloadPage) {
  UpdaterFixture f;
  auto& u = f.make();
  EXPECT_EQ(u.ownVersionText(), "1.0.42");
  EXPECT_FALSE(MacUpdater::canReplaceApp(false));
  f.http->answer("GET", "https://updates.example/chorvale/latest.json", 200, feed(), true);
  u.start();
  EXPECT_TRUE(f.http->requests().empty()) << "the first check waits 5 s";
  // Moves the fake clock to the end of the first delay; settle() then runs what has been queued.
  f.mainActor->advance(platform::Seconds(5));
  f.settle();
  ASSERT_EQ(f.http->requests().size(), 1u);
  // A locally cached feed could hide a new release, so the request has to bypass the cache.
  EXPECT_EQ(f.http->requests()[0].cachePolicy, platform::CachePolicy::reloadIgnoringLocalCache);
  EXPECT_EQ(u.state(), (MacUpdater::State{MacUpdater::State::Case::manual, {}}));
  auto banner = UpdateBanner::of(u);
  EXPECT_TRUE(banner.shown);
  EXPECT_EQ(banner.message, "Chorvale 1.0.43 is out");
  EXPECT_EQ(banner.action, "Download");
  UpdateBanner::primaryAction(u);
  EXPECT_EQ(f.opened, std::vector<std::string>{"https://updates.example/chorvale/linux"});
  // Opening the page does not put the banner away; that takes dismiss().
  EXPECT_TRUE(UpdateBanner::of(u).shown);
  u.dismiss();
  EXPECT_FALSE(UpdateBanner::of(u).shown);
  // Six hours on, the same release changes nothing; the banner stays away.
  f.mainActor->advance(platform::Seconds(21600));
  f.settle();
  EXPECT_EQ(f.http->requests().size(), 2u);
  EXPECT_FALSE(UpdateBanner::of(u).shown);
}

TEST(MacUpdater, AReplaceableCopyStagesAVerifiedImage) {
  UpdaterFixture f;
  f.replaceable = true;
  auto& u = f.make();
  f.http->answer("GET", "https://updates.example/chorvale/latest.json", 200, feed(), true);
  // A download whose digest differs is removed, and the state stays.
  f.http->answer("GET", "https://updates.example/chorvale/linux-x86_64", 200, "abd");
  u.check();
  f.settle();
  EXPECT_EQ(u.state().value, MacUpdater::State::Case::idle);
  // The feed itself was read properly, so the release is known although its download was thrown
  // away.
  EXPECT_TRUE(u.release());
  EXPECT_FALSE(UpdateBanner::of(u).shown) << "a release while idle shows nothing";
  EXPECT_TRUE(std::filesystem::is_empty(f.cache / "chorvale-update"));
  // Replaces the answer for the same address, so a later check can succeed after a failed one.
  f.http->answer("GET", "https://updates.example/chorvale/linux-x86_64", 200, "abc");
  u.check();
  f.settle();
  EXPECT_EQ(u.state().value, MacUpdater::State::Case::ready);
  EXPECT_EQ(UpdateBanner::of(u).message, "Chorvale 1.0.43 is ready");
  // Nothing here can swap the running copy.
  UpdateBanner::primaryAction(u);
  EXPECT_EQ(u.state(), (MacUpdater::State{MacUpdater::State::Case::failed, "Could not start the update"}));
  auto banner = UpdateBanner::of(u);
  // The banner builds its message from the text kept in the failed state.
  EXPECT_EQ(banner.message, "Could not start the update. Try again?");
  EXPECT_EQ(banner.action, "Update");
}

TEST(MacUpdater, NothingWithoutAnAddressOrABuild) {
  struct Row {
    std::optional<std::string> build, url;
    std::string version;
  };
  // The third and fourth rows have a good address but no plain build number: they make no request
  // and show the local build text, yet can still open the download page. The last row is turned
  // down for using http.
  for (const auto& r : std::vector<Row>{{"42", std::nullopt, "1.0.42"},
                                        {"42", "", "1.0.42"},
                                        {"1.0.5", "https://updates.example/", "1.0 (local build)"},
                                        {std::nullopt, "https://updates.example/", "1.0 (local build)"},
                                        {"42", "http://updates.example/chorvale", "1.0.42"}}) {
    UpdaterFixture f;
    auto& u = f.make(r.build, r.url);
    u.start();
    // Well past the 5 s of the first check, so an empty request list does not just mean that it is
    // too early.
    f.mainActor->advance(platform::Seconds(30));
    f.settle();
    EXPECT_TRUE(f.http->requests().empty());
    u.openDownloadPage();
    bool secure = r.url && r.url->starts_with("https://");
    EXPECT_EQ(u.base().has_value(), secure);
    EXPECT_EQ(f.opened.size(), secure ? 1u : 0u);
    EXPECT_EQ(u.ownVersionText(), r.version);
    EXPECT_FALSE(UpdateBanner::of(u).shown);
  }
}

}  // namespace
}  // namespace chorvale::shell
