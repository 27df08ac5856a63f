#include <future>

#include <gtest/gtest.h>

#include "platform/fake/fakes.hpp"

namespace chorvale::platform::fake {
namespace {

TEST(Fakes, TheHttpClientAnswersAsScripted) {
  FakeHttpClient http;
  http.answer("GET", "https://cloud.test/health", 200, "{\"engines\":2}", true);
  http.answer("POST", "https://cloud.test/v1/recognitions", 402, "{}");
  http.fail("GET", "https://cloud.test/v1/usage", HttpFailure::Kind::timedOut, "The request timed out.");
  auto run = [&](std::string method, std::string url) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    return std::async(std::launch::async, [&http, r] { return http.perform(r); }).get();
  };
  EXPECT_EQ(std::get<HttpResponse>(run("GET", "https://cloud.test/health")).body, "{\"engines\":2}");
  EXPECT_EQ(std::get<HttpResponse>(run("GET", "https://cloud.test/health")).status, 200) << "repeats";
  EXPECT_EQ(std::get<HttpResponse>(run("POST", "https://cloud.test/v1/recognitions")).status, 402);
  EXPECT_EQ(std::get<HttpFailure>(run("POST", "https://cloud.test/v1/recognitions")).kind,
            HttpFailure::Kind::cannotConnect)
      << "answered once";
  EXPECT_EQ(std::get<HttpFailure>(run("GET", "https://cloud.test/v1/usage")).kind, HttpFailure::Kind::timedOut);
  EXPECT_EQ(http.requests().size(), 5u);
}

TEST(Fakes, DeferredJobsRunWhenLaunchedAndCompleteOnce) {
  FakeDeferredJobs jobs;
  std::shared_ptr<DeferredTask> handed;
  jobs.registerHandler("chorvale.prepare-neural-engine", [&](std::shared_ptr<DeferredTask> t) {
    handed = t;
    t->setExpirationHandler([t] { t->setCompleted(false); });
  });
  jobs.submit({"chorvale.prepare-neural-engine", true, false, {}});
  EXPECT_TRUE(jobs.waiting.at("chorvale.prepare-neural-engine").requiresExternalPower);
  auto task = jobs.launch("chorvale.prepare-neural-engine");
  ASSERT_TRUE(task);
  EXPECT_EQ(handed, task);
  task->expire();
  task->setCompleted(true);
  EXPECT_EQ(task->completion(), false);
  EXPECT_EQ(task->completions(), 2);
  EXPECT_FALSE(jobs.launch("chorvale.prepare-neural-engine")) << "it ran already";
  jobs.refuseSubmissions = true;
  EXPECT_THROW(jobs.submit({"chorvale.prepare-neural-engine", false, false, {}}), DeferredJobError);
}

TEST(Fakes, ServicesTogether) {
  FakeServices fakes("/home/alto");
  fakes.settings->failSaves = true;
  fakes.random->script.push_back({1, 2, 3});
  auto s = fakes.services();
  EXPECT_FALSE(s.settings->set("openTab", "home"));
  EXPECT_EQ(s.settings->text("openTab"), "home");
  EXPECT_EQ(s.random->randomBytes(3), (Bytes{1, 2, 3}));
  EXPECT_EQ(s.random->randomBytes(2), (Bytes{0, 1}));
  EXPECT_EQ(s.facts->applicationSupportFolder(), "/home/alto/data");
  EXPECT_TRUE(s.contentTypes->conforms(*s.contentTypes->ofFile("/x/photo.png"), KnownType::image));
  EXPECT_FALSE(s.contentTypes->known(KnownType::musicXML));
}

}  // namespace
}  // namespace chorvale::platform::fake
